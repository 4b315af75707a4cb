/*
 * Builds a project model in memory whose content depends only on the arguments, so runs can be
 * compared. Rows come first, each with its mix state pushed in the same step, so that both lists
 * share an index. Clips are then dealt to the rows in turn; their paths are only names, and no
 * file is created.
 */
#pragma once

#include "app/screens/audio_editor/project_model.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace tramelo
{

// A large session: 64 rows, the given number of clips with automation and,
// on instrument rows (every fourth unless audioOnly), MIDI notes.
inline ProjectModel largeEditorProject(std::int64_t clipCount, bool audioOnly = false)
{
    ProjectModel project;
    project.projectFolder = "/projects/large";
    project.projectId = "1";
    for (std::int64_t r = 0; r < 64; ++r)
    {
        TimelineRow row;
        row.rowId = r;
        row.name = "Track " + std::to_string(r + 1);
        // Rows 0, 4, 8 and so on to 60 are instruments: 16 of the 64.
        row.kind = r % 4 == 0 && ! audioOnly ? TimelineRowKind::instrument : TimelineRowKind::audio;
        row.instrumentId = row.isInstrumentLane() ? "tramelo.velvet_ep" : "";
        project.rows.push_back(row);
        RowMixState mix;
        for (int p = 0; p < 64; ++p)
            mix.volumeAutomation.push_back({ p * 250.0, (p % 10) / 10.0 });
        project.rowStates.push_back(mix);
    }
    for (std::int64_t i = 0; i < clipCount; ++i)
    {
        AudioTrack clip;
        clip.rowIndex = i % 64;
        // Holds because row ids here equal row indexes; clip 130 lands on row 2.
        clip.rowId = clip.rowIndex;
        // Must match the rule for row kinds above, so that MIDI clips sit on instrument rows.
        clip.clipKind = clip.rowIndex % 4 == 0 && ! audioOnly ? ClipKind::midi : ClipKind::audio;
        clip.clipId = "clip_" + std::to_string(i);
        clip.file = "/projects/large/audio/take_" + std::to_string(i) + ".wav";
        clip.label = "Take " + std::to_string(i);
        // Neighbours on one row are 64 clips apart, so their offsets differ by 23.68.
        clip.offset = static_cast<double>(i) * 0.37;
        clip.trimEndRequested = std::chrono::microseconds(4000000);
        if (clip.isMidi())
            for (int n = 0; n < 32; ++n)
                clip.midiNotes.push_back({ "n" + std::to_string(n), 48 + n % 24, n * 0.25, 0.25, 0.8 });
        project.clips.push_back(clip);
    }
    return project;
}

} // namespace tramelo
