#pragma once

#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "tests/support/repeated_text.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace tramelo::testing
{

// A three-hour session as a timeline shows it: 200 rows named at length in
// English, Korean and Japanese, 24 clips on each (4,800) spread over the
// three hours with long source file names, every fifth row's clips MIDI, the
// last clip of every row ending at the project's very end. Starts and
// lengths are in whole milliseconds, held as seconds in the clip as the
// editor holds them.
struct LargeTimelineProject
{
    static constexpr int rows = 200;
    static constexpr int clipsPerRow = 24;
    static constexpr double lengthMs = 3.0 * 60.0 * 60.0 * 1000.0;

    static double clipStartMs(int row, int k) { return k == clipsPerRow - 1 ? lengthMs - 5000.0 - row : k * 450'000.0 + row * 1013.0; }
    static double clipLengthMs(int row, int k) { return k == clipsPerRow - 1 ? 5000.0 + row : 30'000.0 + (k * row % 7) * 1000.0; }
    static std::size_t clipIndex(int row, int k) { return static_cast<std::size_t>(row * clipsPerRow + k); }

    static std::string rowName(int row)
    {
        switch (row % 3)
        {
        case 0: return "Overhead room microphones, left and right, second take " + std::to_string(row);
        case 1: return repeatedText("\xeb\x93\x9c\xeb\x9f\xbc \xea\xb7\xb8\xeb\xa3\xb9 ", 8) + std::to_string(row);  // "드럼 그룹 "
        default: return repeatedText("\xe3\x83\x89\xe3\x83\xa9\xe3\x83\xa0 ", 12) + std::to_string(row); // "ドラム "
        }
    }

    static std::shared_ptr<AudioCanvasTimeline> description()
    {
        auto view = std::make_shared<AudioCanvasTimeline>();
        view->projectDuration = std::chrono::milliseconds(static_cast<std::int64_t>(lengthMs));
        for (int r = 0; r < rows; ++r)
        {
            TimelineRow row;
            row.rowId = r + 1;
            row.name = rowName(r);
            row.color = r % 4 == 0 ? 0xFF3A8F6B : 0;
            view->rows.push_back(row);
            view->rowGains.push_back(1.0);
            view->rowPans.push_back(0.5);
            view->rowMuted.push_back(false);
            view->rowSoloed.push_back(false);
        }
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < clipsPerRow; ++k)
            {
                AudioTrack clip;
                clip.rowIndex = r;
                clip.rowId = r + 1;
                clip.clipId = "clip_" + std::to_string(clipIndex(r, k));
                clip.file = "/projects/large/audio/" + repeatedText("Overhead room take ", 10) + std::to_string(clipIndex(r, k)) + ".wav";
                clip.label = rowName(r) + " " + std::to_string(k);
                clip.offset = clipStartMs(r, k) / 1000.0;
                clip.trimEndRequested = std::chrono::milliseconds(static_cast<std::int64_t>(clipLengthMs(r, k)));
                if (r % 5 == 0)
                {
                    clip.clipKind = ClipKind::midi;
                    for (int n = 0; n < 16; ++n)
                        clip.midiNotes.push_back(MidiNote { "n" + std::to_string(n), 48 + (n * 5) % 36, n * 0.25, 0.25, 0.7 });
                }
                view->clips.emplace_back(std::move(clip));
            }
        auto& c = view->callbacks;
        c.clipStartMs = [](const EditorClip& clip) { return clip->offset * 1000.0; };
        c.clipTimelineDurationMs = [](const EditorClip& clip) { return static_cast<double>(clip->trimEndRequested.count()) / 1000.0; };
        c.clipDurationMs = c.clipTimelineDurationMs;
        c.clipTrimStartMs = [](const EditorClip&) { return 0.0; };
        c.clipTrimEndMs = c.clipTimelineDurationMs;
        return view;
    }
};

} // namespace tramelo::testing
