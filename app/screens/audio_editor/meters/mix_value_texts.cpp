/*
 * Formats the mixer's pan and gain values as short display texts.
 */
#include "app/screens/audio_editor/meters/mix_value_texts.h"

#include "app/l10n/l10n.h"
#include "app/models/gain_ui_scale.h"
#include "embedding/common/checked_clamp.h"
#include "embedding/common/gain_scale.h"

#include <cmath>
#include <cstdio>

namespace tramelo
{

std::string panToText(const L10nContext& context, double pan)
{
    // Maps 0..1 to -1..1: a pan of 0.75 gives 0.5 and reads "Right 50%", while 0.25 gives -0.5 and
    // reads "Left 50%".
    const double p = clampedPanUi(pan) * 2.0 - 1.0;
    if (std::abs(p) < 0.02)
        return L10n::translate(context, "Center");
    const auto percent = std::to_string(static_cast<int>(std::lround(std::abs(p) * 100.0)));
    return L10n::translateWithParams(context, p > 0 ? "Right {percent}%" : "Left {percent}%",
                                     { { "percent", percent } });
}

std::string gainToDb(double gain)
{
    const double db = gainUiToDecibels(gain);
    char text[32];
    // The forced sign is kept for values above zero, so 0 prints without a plus.
    std::snprintf(text, sizeof text, db > 0.0 ? "%+.1f dB" : "%.1f dB", db);
    return text;
}

} // namespace tramelo
