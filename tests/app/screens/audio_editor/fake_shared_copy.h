/*
 * Lets a test steer the two cloud collaborators of the editor by hand: a cached shared copy that
 * is asked about local changes, and a schedule that says when the next autosave is due. The record
 * logs each question and answers at once or when the test says so. The schedule derives its delay
 * from two flags that the test may also set directly, and keeps what was reported to it.
 */
#pragma once

#include "app/screens/audio_editor/editor_cloud_autosave.h"
#include "embedding/async/completer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::testing
{

// The record of a shared copy, answering what the test sets. With holdAnswers
// each question waits until the test answers it.
class FakeSharedCopyRecord : public SharedCloudCacheRecord
{
public:
    FakeSharedCopyRecord() = default;
    // The fields belong to the base class, so they are assigned in the body; a member initializer
    // list cannot name them.
    FakeSharedCopyRecord(std::string recordKey, std::filesystem::path folder, std::string account, std::string recordRole,
                         std::string downloadRole)
    {
        key = std::move(recordKey);
        cacheFolder = std::move(folder);
        accountId = std::move(account);
        role = std::move(recordRole);
        verifiedDownloadRole = std::move(downloadRole);
    }

    // The question is logged before the choice to hold it, so the log also covers held ones. An
    // immediate answer uses localChanges as it stands at the time of the call.
    async::Task<bool> hasLocalChanges(bool verifyAssetContents) override
    {
        asked.push_back(verifyAssetContents);
        if (! holdAnswers)
            return async::Task<bool>::completed(localChanges);
        pending.emplace_back();
        return pending.back().task();
    }

    // Gives every waiting question the same answer. The list is emptied first, so a question asked
    // while these complete waits for the next call and does not disturb the loop.
    void answer(bool changes)
    {
        auto waiting = std::move(pending);
        pending.clear();
        for (auto& completer : waiting)
            completer.complete(changes);
    }

    long verifyingQuestions() const { return std::count(asked.begin(), asked.end(), true); }

    bool localChanges = false;
    bool holdAnswers = false;
    std::vector<bool> asked;
    std::vector<async::Completer<bool>> pending;
};

// The cloud autosave's schedule: a fixed delay while it holds changes, and
// a count of the changes reported to it.
class FakeCloudAutoSaveSchedule : public EditorCloudAutoSaveSchedule
{
public:
    std::optional<std::chrono::milliseconds> delay() const override
    {
        // A pause wins over unsaved changes, so nothing is due until the test clears the flag.
        if (! unsaved || paused)
            return std::nullopt;
        return dueIn;
    }
    void changed() override
    {
        ++changes;
        unsaved = true;
    }
    bool musicHasUnsavedChanges() const override { return unsaved; }
    bool isPaused() const override { return paused; }
    void pause(const std::string& code) override
    {
        // Pausing also marks the music unsaved, even when no change was reported before.
        unsaved = true;
        paused = true;
        pauseCodes.push_back(code);
    }

    std::chrono::milliseconds dueIn { 60000 };
    bool unsaved = false;
    bool paused = false;
    int changes = 0;
    std::vector<std::string> pauseCodes;
};

} // namespace tramelo::testing
