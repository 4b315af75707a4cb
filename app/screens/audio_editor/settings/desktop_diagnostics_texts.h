#pragma once

#include "app/l10n/l10n_context.h"
#include "tramelo_engine/juce_engine_diagnostics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tramelo
{

struct DesktopDiagnosticsLine
{
    std::string label;
    std::string value;

    friend bool operator==(const DesktopDiagnosticsLine&, const DesktopDiagnosticsLine&) = default;
};

// What the diagnostics dialog shows of one engine snapshot, translated.
struct DesktopDiagnosticsTexts
{
    static constexpr std::size_t maxFailureLines = 6;

    std::vector<DesktopDiagnosticsLine> statCards;
    std::vector<DesktopDiagnosticsLine> callbackLines; // callbacks and graph rebuilds
    std::vector<DesktopDiagnosticsLine> deviceLines;   // after a gap: device, counts, scan, notices
    std::vector<DesktopDiagnosticsLine> failureLines;  // none hides the failures heading
};

DesktopDiagnosticsTexts desktopDiagnosticsTexts(const JuceEngineDiagnostics& snapshot, std::int64_t recoveryNoticeCount,
                                                const L10nContext& context);

} // namespace tramelo
