/*
 * Answers the timeline's questions about comments from memory, so a test can set up a state, drive
 * a gesture and then read what the timeline asked for. Tests fill the fields directly or through
 * addThread, and a move that does not throw stays pending until the test finishes its completer.
 * The calls that close something change the same fields the queries read.
 */
#pragma once

// A comments controller for the timeline's tests: the threads, the draft and
// what is open are plain fields; moves are recorded and each waits for its
// completer. Clip anchors follow a small rule of their own: a clip's
// geometry is {"anchorId", "startUs", "durationUs"} and an anchor
// {"clipRef", "offsetUs"} lies that far into the clip.

#include "app/screens/audio_timeline_pro/timeline_comments_control.h"
#include "embedding/async/completer.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo::testing
{

struct FakeTimelineComments : TimelineCommentsControl
{
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool on) override
    {
        enabled = on;
        ++enables;
    }
    void dismissDraft() override
    {
        ++dismissals;
        draftShown = false;
    }
    CommentSurface surface() const override { return shownSurface; }
    bool isDraftShown() const override { return draftShown; }
    // Steps back one level: a thread opened beside the list returns to the list, while any other
    // surface closes whole and takes the draft with it. The selected thread id is left as it was.
    void closeThread() override
    {
        if (shownSurface == CommentSurface::listAndThread)
            shownSurface = CommentSurface::list;
        else
            closeSurface();
    }
    void closeSurface() override
    {
        shownSurface = CommentSurface::none;
        draftShown = false;
    }
    bool isLoading() const override { return loading; }
    bool hasDocument() const override { return document; }
    const std::vector<TimelineCommentThread>& threads() const override { return threadList; }
    std::optional<std::string> selectedThreadId() const override { return selected; }
    std::optional<Json> draftAnchor() const override { return draft; }
    Json authorDisplay() const override { return author; }
    Json currentProfileDisplay() const override { return profile; }
    Json displayFor(const Json& message) const override { return Json { { "displayName", message.value("author", "") } }; }
    bool canLocateThread(const TimelineCommentThread& t) const override { return ! unlocatable.contains(t.id); }
    bool canMoveThread(const TimelineCommentThread& t) const override { return ! unmovable.contains(t.id); }
    // A move is recorded before the throw, so a test still sees the attempt. The exception leaves
    // the call itself instead of failing a task, and no completer is added, so moves[i] and
    // completers[i] belong together only while no move has thrown.
    async::Task<bool> moveThread(std::string id, Json anchor) override
    {
        moves.push_back({ id, anchor });
        if (throwOnMove)
            throw std::runtime_error("the comments file is locked");
        completers.emplace_back();
        return completers.back().task();
    }
    std::optional<ResolvedCommentClipAnchor> resolveCommentClipAnchor(const Json& anchor, const std::vector<Json>& geometries) const override
    {
        // The first clip with the anchor's id wins. The defaults differ, "" against "?", so a clip
        // without an id never matches an anchor without a clipRef. A clip at index 2 that starts
        // at 1000, with an offset of 250, resolves to index 2 and 1250.
        for (std::size_t i = 0; i < geometries.size(); ++i)
            if (geometries[i].is_object() && geometries[i].value("anchorId", "") == anchor.value("clipRef", "?"))
                return ResolvedCommentClipAnchor { static_cast<std::int64_t>(i),
                                                   geometries[i].value("startUs", std::int64_t(0)) + anchor.value("offsetUs", std::int64_t(0)) };
        return std::nullopt;
    }
    std::optional<Json> clipAnchorAt(const Json& geometry, std::int64_t timeUs) const override
    {
        const auto start = geometry.value("startUs", std::int64_t(0));
        // Both ends count as inside: a clip from 1000 lasting 500 takes 1000 to 1500, and 1501
        // gives nothing.
        if (timeUs < start || timeUs > start + geometry.value("durationUs", std::int64_t(0)))
            return std::nullopt;
        return Json { { "clipRef", geometry.value("anchorId", "") }, { "offsetUs", timeUs - start } };
    }

    static Json timelineAnchor(std::int64_t timeUs, std::optional<std::string> laneRef = std::nullopt)
    {
        Json a { { "type", "timeline" }, { "timeUs", timeUs } };
        if (laneRef.has_value())
            a["laneRef"] = *laneRef;
        return a;
    }
    // The returned reference holds only until the next addThread, which may move the vector's
    // storage.
    TimelineCommentThread& addThread(std::string id, Json anchor, Json creation = Json { { "timeUs", 0 } })
    {
        TimelineCommentThread t;
        t.id = std::move(id);
        t.version = 1;
        t.anchor = std::move(anchor);
        t.creationContext = std::move(creation);
        t.firstVisibleMessage = Json { { "author", "Mina" } };
        threadList.push_back(std::move(t));
        return threadList.back();
    }

    struct Move
    {
        std::string id;
        Json anchor;
    };

    bool enabled = false;
    int enables = 0, dismissals = 0;
    CommentSurface shownSurface = CommentSurface::none;
    bool draftShown = false;
    bool loading = false;
    bool document = true;
    std::vector<TimelineCommentThread> threadList;
    std::optional<std::string> selected;
    std::optional<Json> draft;
    Json author = Json { { "displayName", "Me" }, { "username", "me" } };
    Json profile = Json { { "displayName", "Me Now" } };
    // A thread can be located and moved unless its id is listed here.
    std::set<std::string> unlocatable, unmovable;
    bool throwOnMove = false;
    std::vector<Move> moves;
    std::vector<async::Completer<bool>> completers;
};

} // namespace tramelo::testing
