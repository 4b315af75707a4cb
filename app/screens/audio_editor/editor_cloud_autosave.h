#pragma once

// What the editor's side of a shared project's cloud autosave asks of the
// cloud save, which lives elsewhere: the schedule of the next automatic save
// and the retained record of the open shared copy. Both are small interfaces:
// a local project never has them, and tests drive the editor with fakes.

#include "embedding/async/task.h"

#include <chrono>
#include <filesystem>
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
    // Holds automatic saving with that code until an explicit retry; the
    // edits stay marked unsaved.
    virtual void pause(const std::string& code) = 0;
};

// The retained access record of the shared copy the editor has open in the
// device's shared-project cache. The editor holds one binding to it; the
// cache store answers what the record says of the device copy.
class SharedCloudCacheRecord
{
public:
    virtual ~SharedCloudCacheRecord() = default;

    // Whether the device copy holds changes the cloud has not got: its
    // document or name differ from the record's, or (with asset
    // verification) its audio files do.
    virtual async::Task<bool> hasLocalChanges(bool verifyAssetContents) = 0;

    std::string key;
    std::filesystem::path cacheFolder;
    std::string accountId;
    std::string role;                 // may be empty
    std::string verifiedDownloadRole; // the role of its verified download; may be empty
    std::string memberKind = "original"; // "frozen" for a frozen-mix member
};

} // namespace tramelo
