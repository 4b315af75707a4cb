#pragma once

#include <string>
#include <string_view>

namespace tramelo
{

// The label rules both export progress views share. Pure.
struct ExportProgressUi
{
    // Clamped to 0..1, as a whole percentage rounded half away from zero: "42%".
    static std::string progressPercentLabel(double progress);
    // ".", ".." or "..." by the phase modulo 3 (taken non-negative).
    static std::string animatedDots(int phase);
    // The label without its trailing dots, ellipses and white space; "Exporting" when nothing is left.
    static std::string normalizedExportingLabel(std::string_view label);
};

} // namespace tramelo
