#pragma once

#include "embedding/async/completer.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace tramelo
{

// One exclusive section per project folder and the registry of saves that go on
// after the editor was left. A section is a task: sections of one folder run one
// after another in the order they were requested, and nothing ever blocks a
// thread waiting for one; sections of different folders never wait for each
// other. Message thread only.
//
// Not re-entrant: an action that starts another section on its own folder and
// awaits it awaits itself. Inside a section use the "InSection" building blocks
// (ProjectManager::writeProjectJsonInSection), never the operations that take a
// section of their own.
class ProjectFileOperations
{
public:
    // Calls action (on the message thread; it returns a Task) once every earlier
    // section of the folder has ended. Gives the action's result or failure; a
    // failure ends only this section, the next queued one starts normally. The
    // action is kept alive until its task ends, so it may be a coroutine lambda.
    template <typename Action>
    static auto exclusive(const std::filesystem::path& folder, Action action)
    {
        using Result = typename std::invoke_result_t<Action&>;
        std::function<Result()> start = std::move(action);
        return runSection(keyFor(folder), std::move(start));
    }

    // A section whose whole body is a job on a worker thread: file work and JSON
    // encoding never hold up the loop.
    template <typename Job>
    static auto exclusiveOnWorker(const std::filesystem::path& folder, std::string label, Job job)
    {
        // Called once: the job moves on to the worker.
        auto start = [label = std::move(label), job = std::move(job)]() mutable { return async::runOnWorker(label, std::move(job)); };
        return exclusive(folder, std::move(start));
    }

    // Registers the save as the folder's background save until it completes
    // (replacing an earlier one). The save is expected not to fail.
    static void retainBackgroundSave(const std::filesystem::path& folder, async::Task<> save);

    // Finishes once no background save is registered for the folder, awaiting
    // one registered meanwhile too. A failed save counts as over.
    static async::Task<> waitForBackgroundSave(std::filesystem::path folder);
    // Whether a background save is registered for the folder and not yet over.
    static bool hasBackgroundSave(const std::filesystem::path& folder);

    // The key of a folder: absolute and normalised, links and letter case untouched.
    static std::string keyFor(const std::filesystem::path& folder);

    // Sections requested and not yet ended for the folder (running or waiting).
    static int pendingCount(const std::filesystem::path& folder);

    // Forgets every section and background save (tests only).
    static void resetForTesting();

private:
    struct Section
    {
        std::uint64_t id = 0;
        async::Completer<> ended;
        async::Task<> previous; // empty when the folder was idle
    };

    static Section enter(const std::string& key);
    static void leave(const std::string& key, const Section& section);

    // Finishes when the task does, whether it succeeded or failed.
    template <typename T>
    static async::Task<> endOf(const async::Task<T>& task)
    {
        async::Completer<> ended;
        task.onComplete([ended](const async::Outcome<T>&) { ended.complete(); });
        return ended.task();
    }

    template <typename T>
    static async::Task<T> runSection(std::string key, std::function<async::Task<T>()> action)
    {
        const auto section = enter(key);
        if (section.previous.isValid())
        {
            // Signals never fail: an error of an earlier section stays there.
            auto previous = section.previous;
            co_await previous;
        }
        auto running = startGuarded(action);
        auto finished = endOf(running);
        co_await finished;
        leave(key, section);
        co_return co_await running;
    }

    template <typename T>
    static async::Task<T> startGuarded(const std::function<async::Task<T>()>& action)
    {
        try
        {
            auto task = action();
            // An empty handle would never finish and hold the folder for good.
            if (! task.isValid())
                throw std::logic_error("an exclusive section's action gave no task");
            return task;
        }
        catch (...)
        {
            return async::Task<T>::failed(std::current_exception());
        }
    }
};

} // namespace tramelo
