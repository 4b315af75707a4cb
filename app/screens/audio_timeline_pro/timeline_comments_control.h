#pragma once

// What the timeline asks of the project's comments controller: whether
// comments are on, what is open of the comments UI, the threads it shows as
// pins with the draft, and moving a thread. The comments core's clip anchor
// rules come with it, as the timeline never computes a clip's source
// position itself. Message thread only.

#include "app/core/json_text.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// What the comments UI shows: nothing, a thread, the list with a thread, the list.
enum class CommentSurface
{
    none,
    thread,
    listAndThread,
    list,
};

// A thread that is not deleted and has a visible message, as the timeline reads it.
struct TimelineCommentThread
{
    std::string id;
    bool resolved = false;
    std::optional<std::int64_t> version;
    // The location anchor when present, else the anchor: a timeline anchor
    // {"type": "timeline", "timeUs", "laneRef"?} or a clip anchor with "clipRef".
    Json anchor;
    // Where it was made: {"timeUs", "laneRef"?}.
    Json creationContext;
    Json firstVisibleMessage;
    // The thread's own record, handed to the editor's comment callbacks.
    Json record;
};

// A clip anchor found on the timeline: the clip's index and the time in µs.
struct ResolvedCommentClipAnchor
{
    std::int64_t clipIndex = -1;
    std::int64_t timeUs = 0;
    bool operator==(const ResolvedCommentClipAnchor&) const = default;
};

class TimelineCommentsControl
{
public:
    virtual ~TimelineCommentsControl() = default;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    // Closes the composer; a draft without text also loses its anchor.
    virtual void dismissDraft() = 0;

    // ---- What is open
    virtual CommentSurface surface() const = 0;
    virtual bool isDraftShown() const = 0;
    // The list and a thread go back to the list; otherwise as closeSurface.
    virtual void closeThread() = 0;
    // Nothing open, the draft dismissed.
    virtual void closeSurface() = 0;

    // ---- The threads and the draft; no threads while loading or without a document
    virtual bool isLoading() const = 0;
    virtual bool hasDocument() const = 0;
    virtual const std::vector<TimelineCommentThread>& threads() const = 0;
    virtual std::optional<std::string> selectedThreadId() const = 0;
    virtual std::optional<Json> draftAnchor() const = 0;
    // The author display the controller was made with, and the current profile laid over it.
    virtual Json authorDisplay() const = 0;
    virtual Json currentProfileDisplay() const = 0;
    virtual Json displayFor(const Json& message) const = 0;
    virtual bool canLocateThread(const TimelineCommentThread& thread) const = 0;
    virtual bool canMoveThread(const TimelineCommentThread& thread) const = 0;
    // Stores the thread's new anchor; false when refused or failed, the
    // controller keeping and reporting the error.
    virtual async::Task<bool> moveThread(std::string threadId, Json anchor) = 0;

    // ---- Clip anchors: the geometries are the clips' comment geometries in clip order
    virtual std::optional<ResolvedCommentClipAnchor> resolveCommentClipAnchor(const Json& anchor, const std::vector<Json>& geometries) const = 0;
    // The clip anchor at a timeline time, none outside the clip's trimmed source.
    virtual std::optional<Json> clipAnchorAt(const Json& geometry, std::int64_t timeUs) const = 0;
};

} // namespace tramelo
