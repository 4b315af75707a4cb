/*
 * Checks the text and colour given for a held peak, and the pan and gain texts, against tables of
 * inputs placed on or just beside the boundaries, with NaN and out-of-range values among them.
 */
#include "app/screens/audio_editor/meters/mix_value_texts.h"
#include "app/widgets/meters/technical_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(TechnicalLevel, LabelsAHeldPeak)
{
    // From -0.1 up the text is 0.0, while -0.11 gives -0.1. At the other end -120 already reads as
    // silence, but -119.96 is still a level and rounds to -120.0.
    const std::pair<double, const char*> cases[] = {
        { -0.05, "0.0 dBFS" },   { -0.1, "0.0 dBFS" },     { -0.11, "-0.1 dBFS" },  { -12.345, "-12.3 dBFS" },
        { -120, "-∞ dBFS" },     { -119.96, "-120.0 dBFS" }, { -inf, "-∞ dBFS" },  { std::nan(""), "-∞ dBFS" },
        { inf, "0.0 dBFS" },     { 3, "0.0 dBFS" },
    };
    for (const auto& [db, text] : cases)
        EXPECT_EQ(technicalLevelLabel(db), text) << db;
}

TEST(TechnicalLevel, ColoursAHeldPeak)
{
    // A boundary belongs to the band above it: -3 and -3.01 differ in colour, as do -18 and -18.5.
    const std::pair<double, juce::uint32> cases[] = {
        { -3, 0xFFF39A3A },   { -3.01, 0xFFF5D24D }, { -10, 0xFFF5D24D }, { -18, 0xFF7FD96B },
        { -18.5, 0xFF58BE84 }, { -0.1, 0xFFE55A5A }, { inf, 0xFFE55A5A }, { -119.9, 0xFF58BE84 },
    };
    for (const auto& [db, argb] : cases)
        EXPECT_EQ(technicalLevelColor(db).getARGB(), argb) << db;
    const auto grey = juce::Colours::white.withAlpha(0.5f);
    for (const double silent : { -inf, -120.0, std::nan("") })
        EXPECT_EQ(technicalLevelColor(silent), grey) << silent;
}

TEST(MixValueTexts, PanAndGainTexts)
{
    const L10nContext en { Locale { "en", {} }, nullptr };
    // Pan runs from 0 to 1 with 0.5 in the middle, and the percentage is the distance from there
    // times 200: 0.2 gives 60 to the left. 0.509 would be 1.8% and still reads Center; 7 is held
    // to 1.
    const std::pair<double, const char*> pans[] = {
        { 0.5, "Center" },  { 0.509, "Center" }, { 0.491, "Center" }, { 0.51, "Right 2%" }, { 0, "Left 100%" },
        { 0.75, "Right 50%" }, { 0.2, "Left 60%" }, { 7, "Right 100%" }, { std::nan(""), "Center" },
    };
    for (const auto& [pan, text] : pans)
        EXPECT_EQ(panToText(en, pan), text) << pan;
    EXPECT_EQ(panToText(L10nContext { Locale { "ko", {} }, nullptr }, 0.0), "왼쪽 100%");
    EXPECT_EQ(panToText(L10nContext { Locale { "ja", {} }, nullptr }, 0.5), "センター");

    // The scale bends at 2, which is 0 dB: 30 dB per unit below it, 6 dB per unit above. So 1
    // gives -30 and 2.5 gives +3; inputs are held to 0 to 3, and NaN reads as the bottom.
    const std::pair<double, const char*> gains[] = {
        { 2.5, "+3.0 dB" }, { 4, "+6.0 dB" }, { -1, "-60.0 dB" }, { 3, "+6.0 dB" },
        { 2, "0.0 dB" },    { 1, "-30.0 dB" }, { 0, "-60.0 dB" }, { std::nan(""), "-60.0 dB" },
    };
    for (const auto& [gain, text] : gains)
        EXPECT_EQ(gainToDb(gain), text) << gain;
}

} // namespace
} // namespace tramelo
