#pragma once

// The project's time base as pure rules over the open project: the tempo's
// one bound, its display and wheel forms, the metre label, the key options,
// and the tempo change that keeps everything timed on the same beat.

#include "app/screens/audio_editor/persisted_undo_snapshots.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

struct ProjectModel;

namespace project_tempo
{
constexpr double minBpm = 20.0;
constexpr double maxBpm = 999.0;
// Tempos closer than this are the same tempo: no change, no push, no step.
constexpr double sameTempoTolerance = 0.0001;
// Wheel item i stands for 999 - i BPM.
constexpr int pickerItemCount = 980;
} // namespace project_tempo

// 20..999 BPM inclusive; a value that is not a number gives 999. The bound
// of the project tempo (clip tempos keep clip_timing's clampTempo).
double clampProjectTempo(double bpm) noexcept;
bool sameProjectTempo(double a, double b) noexcept;

// One decimal when the tempo is at least 0.0001 from a whole number:
// 120 -> "120", 120.5 -> "120.5", 120.04 -> "120.0".
std::string formatTempoBpm(double bpm);
std::string timeSignatureLabel(std::int64_t numerator, std::int64_t denominator);

// 999 - round(clamped tempo), halves away from zero.
int tempoPickerItemFor(double bpm) noexcept;
// 999 - item, the item limited to the wheel.
double tempoPickerBpmForItem(int item) noexcept;

// One beat (the tempo limited to 1..400) in ms, within 1..60000; a bar here
// is always four beats.
double beatDurationMsForTempo(double bpm) noexcept;
double barDurationMsForTempo(double bpm) noexcept;

// The empty key, then each root in order with "major" and then "minor".
const std::vector<std::string>& projectKeyOptions();
// "C# Minor"; "No key" for no key (the caller translates it).
std::string projectKeyDisplayLabel(std::string_view key);
// "C# Min"; "Key --" for no key.
std::string projectKeyShortLabel(std::string_view key);

// The loop bounds a tempo change left before they were rounded to whole
// milliseconds, with the tempo and the rounded bounds they stand for.
struct UnroundedLoop
{
    double tempo = 0.0;
    double startMs = 0.0, endMs = 0.0;
    std::int64_t roundedStartMs = 0, roundedEndMs = 0;
};

// Moves every clip start and clip, row and automation-clip time by old / new,
// the saved start and curve of the clips the load kept aside too, and the
// loop bounds when the loop is on (an end before the start ends at the
// start). Sets the tempo to newBpm. While the loop still stands where the
// previous change left it, at the old tempo, the bounds are scaled from that
// change's unrounded ones, so a run of changes (a wheel drag) does not add
// up its roundings; answers the new ones, none with the loop off.
std::optional<UnroundedLoop> rescaleProjectForTempoChange(ProjectModel& project, double newBpm, double oldBpm,
                                                          const std::optional<UnroundedLoop>& previous = std::nullopt);

// The tempo, metre, clip starts and automation and loop as they are now; the
// lists are copies.
ProjectTempoSnapshot captureProjectTempoSnapshot(const ProjectModel& project);
// Writes the snapshot back. Clips are matched by their id first; a clip
// without one, or a snapshot that kept none, goes by position. Clips the
// snapshot does not know keep their values; the clips the load kept aside
// move by the ratio of the tempos.
void applyProjectTempoSnapshotValues(ProjectModel& project, const ProjectTempoSnapshot& snapshot);

} // namespace tramelo
