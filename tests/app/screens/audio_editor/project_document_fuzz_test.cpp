#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/project_document_reader.h"
#include "tests/app/screens/audio_editor/project_document_of.h"
#include "tests/app/screens/audio_editor/random_project.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <random>

namespace tramelo
{
namespace
{

using test_fixtures::collectPointers;

// A bounded random-mutation run over the document reader: byte-level damage
// to whole documents and type swaps of single values. Every outcome must be
// a value (a project or a failure message), and whatever loads must save.

const char* const fragments[] = {
    "[", "]", "{", "}", "\"", ",", ":", "null", "true", "-", "1e309", "-1e400", "0.5", "18446744073709551616",
    "\xff", "\xc3", "\\u0000", "\\ud800", "[[[[[[[[", "{\"a\":", "\"tracks\":", "\"rowIndex\":1e18",
};

Json replacementValue(std::mt19937& random)
{
    switch (random() % 10)
    {
        case 0: return nullptr;
        case 1: return true;
        case 2: return -1;
        case 3: return 1e308;
        case 4: return "text";
        case 5: return Json::array();
        case 6: return Json::object();
        case 7: return Json::array({ 1, "x", nullptr });
        case 8: return std::numeric_limits<std::int64_t>::min();
        default:
        {
            Json deep = Json::array();
            for (int i = 0; i < 100; ++i)
                deep = Json::array({ deep });
            return deep;
        }
    }
}

std::string mutateText(std::string text, std::mt19937& random)
{
    for (unsigned edits = 1 + random() % 4; edits > 0 && ! text.empty(); --edits)
    {
        const auto at = random() % text.size();
        switch (random() % 4)
        {
            case 0: text[at] = static_cast<char>(random() % 256); break;
            case 1: text.insert(at, fragments[random() % std::size(fragments)]); break;
            case 2: text.erase(at, random() % 16); break;
            default: text.insert(at, text.substr(at, random() % 64)); break;
        }
    }
    return text;
}

std::string mutateValue(const std::string& text, std::mt19937& random)
{
    auto document = Json::parse(text);
    std::vector<Json::json_pointer> pointers;
    collectPointers(document, Json::json_pointer(), pointers);
    const auto& target = pointers[random() % pointers.size()];
    if (target.empty())
        return writeJsonText(replacementValue(random));
    document[target] = replacementValue(random);
    return writeJsonText(document);
}

TEST(ProjectDocumentFuzzTest, DamagedDocumentsNeverEscapeTheReader)
{
    std::mt19937 random(8675309);
    test_fixtures::RandomProject projects(4242);
    ProjectReadContext context;
    context.projectFolder = "/projects/fuzz";
    context.nowMicros = 1700000000000000;
    context.audioFileExists = [](const std::filesystem::path& file) { return file.filename().string().size() % 2 == 0; };

    AudioEditorScreenState2 writer(testing::editorServiceDoubles([] { return std::int64_t { 1700000000000000 }; }), testing::unansweredDialogs());
    std::vector<std::string> seeds;
    for (int i = 0; i < 8; ++i)
    {
        writer.project() = projects.make();
        seeds.push_back(writeJsonText(testing::projectDocumentOf(writer)));
    }

    int loaded = 0;
    for (int iteration = 0; iteration < 2500; ++iteration)
    {
        const auto& seed = seeds[random() % seeds.size()];
        const auto text = random() % 2 == 0 ? mutateText(seed, random) : mutateValue(seed, random);

        JsonResult<LoadedProjectDocument> result = JsonResult<LoadedProjectDocument>::failure("not run");
        ASSERT_NO_THROW(result = readProjectDocumentText(text, context)) << text;
        if (! result.ok())
        {
            EXPECT_TRUE(result.error().starts_with("Project load failed: ")) << result.error();
            continue;
        }
        ++loaded;
        writer.project() = result.value().project;
        std::string saved;
        ASSERT_NO_THROW(saved = writeJsonText(testing::projectDocumentOf(writer))) << text;
        ASSERT_TRUE(readProjectDocumentText(saved, context).ok()) << saved;
    }
    EXPECT_GT(loaded, 100);   // the run must reach past the parser, not only into it
}

} // namespace
} // namespace tramelo
