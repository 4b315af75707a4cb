#pragma once

#include "app/screens/audio_editor/editor_undo_action.h"
#include "embedding/async/async_error.h"
#include "embedding/async/waits.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo::testing
{

// An undo step whose behaviour a test sets: it writes "redo <name>" and
// "undo <name>" into a shared log, takes a turn of the loop (as real steps
// await the engine), and fails when told to.
class ScriptedUndoAction : public EditorUndoAction
{
public:
    using Log = std::shared_ptr<std::vector<std::string>>;

    explicit ScriptedUndoAction(std::string stepName, Log sharedLog = std::make_shared<std::vector<std::string>>())
        : name(std::move(stepName)), log(std::move(sharedLog))
    {
    }

    async::Task<> redo() override { return run("redo", failRedo); }
    async::Task<> undo() override { return run("undo", failUndo, cancelUndo); }
    std::string description() const override { return name; }
    bool didChange() const override { return changes; }
    std::optional<Json> toPersistedUndoCommand() const override { return command; }
    bool commandFollowsRedo() const override { return followsRedo; }
    std::vector<std::string> restorableAudioFileNames() const override { return audioFiles; }

    std::string name;
    Log log;
    bool changes = true;
    bool failRedo = false;
    bool failUndo = false;
    // Its undo ends Cancelled, as when the editor closes during its engine wait.
    bool cancelUndo = false;
    std::optional<Json> command;
    bool followsRedo = false;
    std::vector<std::string> audioFiles;
    // When set, each run waits for it instead of one turn of the loop.
    async::Task<> hold;

private:
    async::Task<> run(std::string what, bool fail, bool cancel = false)
    {
        auto entry = what + " " + name;
        auto sink = log;
        auto wait = hold.isValid() ? hold : async::yieldToLoop();
        co_await wait;
        if (cancel)
            throw async::Cancelled();
        sink->push_back(entry);
        if (fail)
            throw std::runtime_error(entry + " failed");
    }
};

inline std::shared_ptr<ScriptedUndoAction> scriptedStep(const std::string& name, const ScriptedUndoAction::Log& log,
                                                        std::optional<Json> command = std::nullopt)
{
    auto step = std::make_shared<ScriptedUndoAction>(name, log);
    step->command = std::move(command);
    return step;
}

} // namespace tramelo::testing
