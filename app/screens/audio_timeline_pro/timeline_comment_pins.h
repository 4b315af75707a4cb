#pragma once

// The comment pins of the timeline: where each pin stands, and the pin being
// moved with the moves still being saved. The overlay view draws the pins
// and hands its gestures back to the timeline's state, which owns this.

#include "app/core/json_text.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class TimelineCommentsControl;

// One pin: a thread's, or the draft's ("draft").
struct CommentPinPlacement
{
    std::string id;
    // In the overlay, which covers the whole timeline with the header column.
    juce::Point<double> position;
    double clipHeight = 0.0;
    Json display;
    bool draft = false;
};

struct TimelineCommentPins
{
    // A pin on a row stands this far below the row's top; one without a row at noRowY.
    static constexpr double rowInset = 2.0;
    static constexpr double noRowY = 39.5;

    std::optional<std::string> movingCommentId;
    bool commentMoveChanged = false;
    TimelineCommentsControl* movingCommentController = nullptr;
    std::optional<std::int64_t> movingCommentVersion;
    std::optional<Json> movingCommentAnchor;
    std::optional<juce::Point<double>> movingCommentStart;

    // A move being saved; the token tells one move of a pin from a later one.
    struct PendingMove
    {
        Json anchor;
        TimelineCommentsControl* controller = nullptr;
        std::shared_ptr<const int> token;
    };
    std::map<std::string, PendingMove> pendingCommentMoves;

    bool moving() const noexcept { return movingCommentId.has_value(); }
    void clearMove() noexcept
    {
        movingCommentId.reset();
        movingCommentAnchor.reset();
        movingCommentStart.reset();
        movingCommentController = nullptr;
        movingCommentVersion.reset();
    }
    void dropAll() noexcept
    {
        clearMove();
        commentMoveChanged = false;
        pendingCommentMoves.clear();
    }
};

} // namespace tramelo
