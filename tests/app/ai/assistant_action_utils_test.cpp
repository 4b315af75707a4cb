/*
 * Runs table cases through the helpers that pull tempo numbers and sample roles out of free text,
 * checking what is matched, what is dropped and the order of the results.
 */
#include "app/ai/assistant_action_utils.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace AssistantActionUtils;

TEST(AssistantActionUtils, TempoHintsAreTheTwoAndThreeDigitNumbersInRange)
{
    // Results come ascending without duplicates: 128 then 90 gives 90, 128. In the fourth row 59
    // and 250 fall just outside the range, 60 and 249 just inside.
    const std::pair<const char*, std::vector<std::int64_t>> cases[] = {
        { "a 128 bpm loop at 90", { 90, 128 } },
        { "90bpm 90 BPM", { 90 } },
        { "Drums 2024", { 202 } },             // a longer run gives its first three digits
        { "59 60 249 250 1000bpm", { 60, 100, 249 } },
        { "track7 8 ", {} },
        { "   ", {} },
    };
    for (const auto& [text, tempos] : cases)
        EXPECT_EQ(tempoHintsFromText(text), tempos) << text;
}

TEST(AssistantActionUtils, ThePrimaryRoleFollowsThePriorityNotTheListing)
{
    // Matching ignores case and splits at underscores and hyphens, so Kick_808_Loop.wav holds the
    // token kick.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "Clap Snare Layer", "snare" },
        { "Perc Crash", "perc" },
        { "Vocal Bass", "bass" },
        { "Kick_808_Loop.wav", "kick" },
        { "a drum loop at 90", "loop" },
        { "Open-Hat processed", "hat" },
        { "rimshot", "snare" },
        { "kicks", std::nullopt },              // whole tokens only
        { "", std::nullopt },
    };
    for (const auto& [text, role] : cases)
        EXPECT_EQ(primarySampleRoleFromText(text), role) << text;
    // "808" names the bass only without a kick.
    EXPECT_EQ(sampleRoleHintsFromText("kick 808"), (std::vector<std::string> { "kick" }));
    EXPECT_EQ(sampleRoleHintsFromText("808 sub"), (std::vector<std::string> { "bass" }));
}

} // namespace
} // namespace tramelo
