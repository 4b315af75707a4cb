#pragma once

// Calls into the description's callbacks from the timeline's state and its
// members. A callback that throws is logged and its step is abandoned:
// nothing of it escapes into a JUCE callback or a frame.

#include "app/core/debug_log.h"
#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"

#include <exception>
#include <string>
#include <utility>

namespace tramelo
{

template <typename Body>
bool guardedTimelineCall(const char* name, Body&& body)
{
    try
    {
        body();
        return true;
    }
    catch (const std::exception& e)
    {
        debugPrint(std::string("[AudioCanvasTimeline] ") + name + " failed: " + e.what());
    }
    catch (...)
    {
        debugPrint(std::string("[AudioCanvasTimeline] ") + name + " failed");
    }
    return false;
}

// Calls the callback when the description has one.
template <typename F, typename... Args>
void callTimelineDescription(const char* name, const F& callback, Args&&... args)
{
    if (callback)
        guardedTimelineCall(name, [&] { callback(std::forward<Args>(args)...); });
}

namespace timeline_calls
{
inline bool validRow(const AudioCanvasTimeline& view, std::int64_t row)
{
    return row >= 0 && row < static_cast<std::int64_t>(view.rows.size());
}
} // namespace timeline_calls

} // namespace tramelo
