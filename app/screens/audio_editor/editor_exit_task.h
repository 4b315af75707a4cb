#pragma once

// The work of leaving an editor in the background, run until one attempt
// succeeds, and the route the editor leaves through.

#include "app/screens/projects/project_editor_route.h"
#include "embedding/async/completer.h"
#include "embedding/async/task.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tramelo
{

// Each attempt starts after the current frame, so the screen change is drawn
// first. A failed attempt hands its error and a retry to the error step and
// leaves the task unfinished; the task completes once, on the first success.
class EditorExitTask : public std::enable_shared_from_this<EditorExitTask>
{
public:
    using Run = std::function<async::Task<>()>;
    using Retry = std::function<void()>;
    using OnError = std::function<void(std::exception_ptr error, Retry retry)>;

    static std::shared_ptr<EditorExitTask> create(Run run, OnError onError);

    // Starts an attempt unless one runs or the task has already succeeded.
    void retry();
    bool isRunning() const noexcept { return running; }
    bool isDone() const noexcept { return done.isSettled(); }
    // Completes when an attempt has succeeded.
    async::Task<> completion() const { return done.task(); }

private:
    EditorExitTask(Run run, OnError onError);
    void attempt();

    Run run;
    OnError onError;
    async::Completer<> done { "editor exit task" };
    bool running = false;
};

// A route the editor can leave in the background: it disappears at once and
// is removed only when the exit task has succeeded.
class EditorBackgroundLeave
{
public:
    virtual ~EditorBackgroundLeave() = default;

    // Only the first call counts: it pops with the exit action and starts the
    // task. The answer completes once the route has been removed for good.
    virtual async::Task<> leave(std::shared_ptr<EditorExitTask> task, std::optional<AudioEditorExitAction> exitAction) = 0;
    // Closes the newest inner overlay of the route's local history; false
    // when none is open.
    virtual bool popLocalHistoryEntry() = 0;
};

} // namespace tramelo
