#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/project_document_reader.h"
#include "tests/app/screens/audio_editor/project_document_of.h"
#include "tests/app/screens/audio_editor/random_project.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

namespace tramelo
{
namespace
{

using test_fixtures::RandomProject;
using test_fixtures::collectPointers;

std::string documentText(const ProjectModel& project)
{
    AudioEditorScreenState2 state(testing::editorServiceDoubles([] { return std::int64_t { 1700000000123456 }; }), testing::unansweredDialogs());
    state.project() = project;
    return writeJsonText(testing::projectDocumentOf(state));
}

ProjectReadContext readContext()
{
    // The random clips' files are never written: every one counts as there.
    ProjectReadContext context([](const std::filesystem::path&) { return true; });
    context.projectFolder = "/projects/random";
    context.nowMicros = 1700000000123456;
    return context;
}

// Both texts around their first difference, for a readable failure.
std::string firstDifference(const std::string& first, const std::string& second)
{
    const auto diverges = std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first - first.begin();
    const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, diverges - 100));
    return "first difference near: " + first.substr(from, 200) + "\nsecond: " + second.substr(from, 200);
}

// save(load(text)), or nothing when the reader refuses the text.
std::optional<std::string> savedAfterLoading(const std::string& text)
{
    const auto loaded = readProjectDocumentText(text, readContext());
    if (! loaded.ok())
        return std::nullopt;
    return documentText(loaded.value().project);
}

TEST(ProjectDocumentRoundTripTest, RandomProjectsSurviveDocumentRecordsDocumentByteForByte)
{
    RandomProject generator(20260101);
    for (int iteration = 0; iteration < 300; ++iteration)
    {
        const auto first = documentText(generator.make());
        const auto loaded = readProjectDocumentText(first, readContext());
        ASSERT_TRUE(loaded.ok()) << loaded.error() << "\n" << first;
        const auto second = documentText(loaded.value().project);
        ASSERT_EQ(second, first) << "iteration " << iteration << ", " << firstDifference(first, second);
    }
}

// Shapes a writer never produces but the reader may accept: keys left out,
// nulls, emptied and reordered lists, repeated entries.
std::string hostileShape(const std::string& text, std::mt19937& random)
{
    auto document = parseJsonText(text).value();
    for (unsigned edits = 1 + random() % 3; edits > 0; --edits)
    {
        std::vector<Json::json_pointer> pointers;
        collectPointers(document, Json::json_pointer(), pointers);
        const auto at = pointers[1 + random() % (pointers.size() - 1)];
        auto& parent = document[at.parent_pointer()];
        auto& value = document[at];
        switch (random() % 5)
        {
            case 0:
                if (parent.is_object())
                    parent.erase(at.back());
                else
                    parent.erase(static_cast<std::size_t>(std::stoul(at.back())));
                break;
            case 1: value = nullptr; break;
            case 2:
                if (value.is_array() || value.is_object())
                    value.clear();
                break;
            case 3:
                if (value.is_array())
                    std::reverse(value.begin(), value.end());
                break;
            default:
                if (value.is_array() && ! value.empty())
                    value.push_back(value.front());
                break;
        }
    }
    return writeJsonText(document);
}

// The producer capture switch is shown off to a user it may not be offered
// to, but the project's stored choice is not theirs to change: their save
// writes it back as it was, while one offered the switch saves what it shows.
TEST(ProjectDocumentRoundTripTest, AChoiceShownOffToThisUserIsSavedAsItWasStored)
{
    struct Case
    {
        const char* stored;
        bool offered;
        bool shown;
        bool saved;
    };
    const Case cases[] = {
        { R"("showProducerCaptureUi":true)", false, false, true },
        { R"("showProducerCaptureUi":false)", false, false, false },
        { "", false, false, false },
        { R"("showProducerCaptureUi":true)", true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.stored) + (c.offered ? " offered" : " not offered"));
        auto context = readContext();
        context.producerCaptureOffered = c.offered;
        const auto loaded = readProjectDocumentText(std::string(R"({"ui":{)") + c.stored + "}}", context);
        ASSERT_TRUE(loaded.ok());
        const auto& project = loaded.value().project;
        EXPECT_EQ(project.settings.showProducerCaptureUi, c.shown);
        const auto saved = Json::parse(documentText(project));
        EXPECT_EQ(saved.at("ui").at("showProducerCaptureUi"), c.saved);
    }
}

TEST(ProjectDocumentRoundTripTest, DocumentsSettleAfterOneSave)
{
    struct Fixed
    {
        const char* text;
        const char* firstSaveHolds;   // what the first save writes for it
    };
    const Fixed fixed[] = {
        // A row without a row state has no selected target.
        { "{}", R"("selectedAutomationTargetId":null)" },
        // A row state without volume points keeps none; its lane shows the default.
        { R"({"rows":[{"rowId":1,"kind":"audio"}],"rowStates":[{"row":0}]})",
          R"("volumeAutomation":[],"automationLanes":[{"targetId":"volume","label":"Volume","effectIndex":-1,)"
          R"("paramId":"volume","type":"float","unit":"dB","min":0.0,"max":1.0,"points":[{"x":0.0,"volume":0.75}]}])" },
        { R"({"rows":[{"rowId":1,"kind":"audio"}],"rowStates":[{"row":0,"volumeAutomation":)"
          R"([{"x":5,"volume":0.2},{"x":-1,"volume":2}]}]})",
          R"("volumeAutomation":[{"x":5.0,"volume":0.2},{"x":-1.0,"volume":2.0}])" },
        { R"({"rows":[{"rowId":1,"kind":"audio"}],"rowStates":[{"row":0,"automationLanes":[{"points":[]}],)"
          R"("selectedAutomationTargetId":" mix:pan "}]})",
          R"("selectedAutomationTargetId":"volume")" },
        { R"({"rows":[{"rowId":1,"kind":"audio"},{"rowId":2,"kind":"audio"}],"rowStates":[{"row":1,)"
          R"("selectedAutomationTargetId":null,"volumeAutomation":[{"x":0,"volume":0.75}]}]})",
          R"("selectedAutomationTargetId":null)" },
    };
    for (const auto& c : fixed)
    {
        const auto first = savedAfterLoading(c.text);
        ASSERT_TRUE(first.has_value()) << c.text;
        EXPECT_NE(first->find(c.firstSaveHolds), std::string::npos) << c.text << "\n" << *first;
        const auto second = savedAfterLoading(*first);
        ASSERT_TRUE(second.has_value()) << *first;
        EXPECT_EQ(*second, *first) << c.text << "\n" << firstDifference(*first, *second);
    }

    RandomProject generator(31337);
    std::mt19937 random(2718);
    int settled = 0;
    for (int iteration = 0; iteration < 400; ++iteration)
    {
        const auto generated = documentText(generator.make());
        const auto input = iteration % 4 == 0 ? generated : hostileShape(generated, random);
        const auto first = savedAfterLoading(input);
        if (! first.has_value())
            continue;   // a shape the reader refuses
        ++settled;
        const auto second = savedAfterLoading(*first);
        ASSERT_TRUE(second.has_value()) << *first;
        ASSERT_EQ(*second, *first) << "iteration " << iteration << "\ninput: " << input << "\n"
                                   << firstDifference(*first, *second);
    }
    EXPECT_GT(settled, 200);   // most shapes must reach the writer, not only the reader
}

} // namespace
} // namespace tramelo
