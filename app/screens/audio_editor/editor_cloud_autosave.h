#pragma once

// What the editor's side of a shared project's cloud autosave asks of the
// cloud save, which lives elsewhere: the schedule of the next automatic save
// and the retained record of the open shared copy. Both are small interfaces:
// a local project never has them, and tests drive the editor with fakes.

#include "embedding/async/task.h"

#include <chrono>
#include <optional>
#include <string>

namespace tramelo
{

// When the next automatic cloud save of a shared editor session is due.
class EditorCloudAutoSaveSchedule
{
public:
    virtual ~EditorCloudAutoSaveSchedule() = default;

    // Time until the next automatic save: absent when nothing is due or the
    // autosave is paused, zero once it is overdue.
    virtual std::optional<std::chrono::milliseconds> delay() const = 0;
    // The project changed: an automatic save becomes due again later.
    virtual void changed() = 0;
    // It holds edits that no cloud save has taken yet.
    virtual bool musicHasUnsavedChanges() const = 0;
    // A failure that needs the user holds automatic saving until the user retries.
    virtual bool isPaused() const = 0;
};

// The retained access record of the shared copy the editor has open.
class EditorSharedCopyRecord
{
public:
    virtual ~EditorSharedCopyRecord() = default;

    // "frozen" for a frozen-mix member, "original" otherwise.
    virtual std::string memberKind() const = 0;
    // Whether the device copy holds changes the cloud has not got: its
    // document or name differ from the record's, or (with asset
    // verification) its audio files do.
    virtual async::Task<bool> hasLocalChanges(bool verifyAssetContents) = 0;
};

} // namespace tramelo
