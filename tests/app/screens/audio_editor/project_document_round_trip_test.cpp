#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/project_document_reader.h"
#include "tests/app/screens/audio_editor/random_project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tramelo
{
namespace
{

using test_fixtures::RandomProject;

std::string documentText(const ProjectModel& project)
{
    AudioEditorScreenState2 state({ [] { return std::int64_t { 1700000000123456 }; }, {}, {} });
    state.project() = project;
    return writeJsonText(state.buildProjectJsonSnapshot());
}

TEST(ProjectDocumentRoundTripTest, RandomProjectsSurviveDocumentRecordsDocumentByteForByte)
{
    RandomProject generator(20260101);
    ProjectReadContext context;
    context.projectFolder = "/projects/random";
    context.nowMicros = 1700000000123456;

    for (int iteration = 0; iteration < 300; ++iteration)
    {
        const auto first = documentText(generator.make());
        const auto loaded = readProjectDocumentText(first, context);
        ASSERT_TRUE(loaded.ok()) << loaded.error() << "\n" << first;
        const auto second = documentText(loaded.value().project);
        const auto diverges = std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first - first.begin();
        ASSERT_EQ(second, first) << "iteration " << iteration << ", first difference near: "
                                 << first.substr(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, diverges - 100)), 200)
                                 << "\nsecond: "
                                 << second.substr(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, diverges - 100)), 200);
    }
}

} // namespace
} // namespace tramelo
