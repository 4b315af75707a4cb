/*
 * Turns stored export settings into a copy the sheet can open on: the general normalisation runs
 * first, then values outside the offered lists are replaced.
 */
#include "app/screens/audio_editor/export/export_settings_sheet.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
bool isOfferedExportValue(int value, std::initializer_list<int> offered)
{
    return std::find(offered.begin(), offered.end(), value) != offered.end();
}
} // namespace

AudioExportSettings exportSheetCopies(const AudioExportSettings& stored)
{
    auto copies = normalizeAudioExportSettings(stored);
    if (! isOfferedExportValue(copies.wavBitDepth, { 16, 24 }))
        copies.wavBitDepth = 16;
    if (! isOfferedExportValue(copies.mp3BitrateKbps, { 128, 192, 256, 320 }))
        copies.mp3BitrateKbps = 128;
    if (! isOfferedExportValue(copies.mp3VbrQuality, { 0, 2, 4, 6 }))
        copies.mp3VbrQuality = 0;
    // std::clamp hands NaN back unchanged, so it is caught first. A ceiling of -6.0 becomes -2.0,
    // and 0.0 becomes -0.3.
    copies.normalizeTargetDb = std::isnan(copies.normalizeTargetDb) ? -2.0 : std::clamp(copies.normalizeTargetDb, -2.0, -0.3);
    return copies;
}

} // namespace tramelo
