#pragma once

#include "app/l10n/l10n_context.h"

#include <string>

namespace tramelo
{

// "Center" within 2 % of the middle, else "Left n%" / "Right n%" (pan 0..1,
// clamped; NaN reads as the centre).
std::string panToText(const L10nContext& context, double pan);

// A gain on the UI scale 0..3 in dB with one decimal: "+3.0 dB", "0.0 dB", "-60.0 dB".
std::string gainToDb(double gain);

} // namespace tramelo
