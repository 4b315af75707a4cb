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

// A bounded random-mutation run over the document reader: byte-level damage
// to whole documents and type swaps of single values. Every outcome must be
// a value (a project or a failure message), and whatever loads must save.

TEST(ProjectDocumentFuzzTest, DamagedDocumentsNeverEscapeTheReader)
{
    std::mt19937 random(8675309);
    test_fixtures::RandomProject projects(4242);
    ProjectReadContext context([](const std::filesystem::path& file) { return file.filename().string().size() % 2 == 0; });
    context.projectFolder = "/projects/fuzz";
    context.nowMicros = 1700000000000000;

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
        const auto text = test_fixtures::mutateJson(seed, random);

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
