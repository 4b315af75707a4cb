#include "app/screens/audio_editor/editor_undo_manager.h"

#include <benchmark/benchmark.h>

namespace tramelo
{
namespace
{

// A MIDI edit whose persisted command is about 250 KB of notes, near the
// record limit: the largest command an editor records in practice.
class LargeCommandStep : public EditorUndoAction
{
public:
    LargeCommandStep()
    {
        command = { { "type", "midiEdit" }, { "clipIndex", 0 }, { "clipId", "clip_1" }, { "newNotes", Json::array() } };
        for (int n = 0; writeJsonText(command).size() < 250000; ++n)
            command["newNotes"].push_back({ { "id", "note_" + std::to_string(n) }, { "pitch", 36 + n % 48 },
                                            { "start", n * 0.125 }, { "duration", 0.25 }, { "velocity", 0.8 } });
    }

    async::Task<> redo() override { return async::Task<>::completed(); }
    async::Task<> undo() override { return async::Task<>::completed(); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    std::string description() const override { return "Edit MIDI clip"; }
    std::optional<Json> toPersistedUndoCommand() const override { return command; }

    Json command;
};

// Recording one step after the fact: the command is asked for, encoded and
// measured against the record limit, and the record is pushed. The goal is
// well inside one frame (16 ms).
void recordStepWithLargeCommand(benchmark::State& state)
{
    EditorUndoManager manager;
    const auto step = std::make_shared<LargeCommandStep>();
    for (auto _ : state)
    {
        const auto recording = manager.addWithoutExecute(step);
        benchmark::DoNotOptimize(recording.isDone());
    }
    state.counters["command_bytes"] = static_cast<double>(writeJsonText(step->command).size());
    state.counters["persisted"] = manager.undoHistoryNewestFirst().front().command.has_value() ? 1 : 0;
}
BENCHMARK(recordStepWithLargeCommand)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo
