/*
 * Checks that stored profile identifiers map to display labels, ignoring case and outer blanks,
 * and that unknown, empty or absent ones give an empty label.
 */
#include "app/models/music_profile_options.h"

#include <gtest/gtest.h>


namespace tramelo
{
namespace
{

TEST(MusicProfileOptionsTest, LabelsOfStoredIdentifiers)
{
    const struct
    {
        std::optional<std::string> id;
        const char* label;
    } cases[] = {
        { "  producer ", "Producer" },
        { "AUDIO_ENGINEER", "Audio engineer" },
        { "music_for_work", "Make music for work" },
        { "dj", "" },
        { "", "" },
        { std::nullopt, "" },
    };
    // value_or supplies text for the failure message when the id is absent.
    for (const auto& c : cases)
        EXPECT_EQ(musicProfileLabel(c.id), c.label) << c.id.value_or("<none>");
}

} // namespace
} // namespace tramelo
