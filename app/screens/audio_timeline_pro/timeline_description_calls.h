#pragma once

#include "app/core/debug_log.h"
#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"

#include <exception>
#include <string>

namespace tramelo::timeline_calls
{

// A callback of the description that throws is logged and its step is
// abandoned: nothing of it escapes into a JUCE callback or a frame.
template <typename Body>
bool guarded(const char* name, Body&& body)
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

template <typename F, typename... Args>
void callDescription(const char* name, const F& callback, Args&&... args)
{
    if (callback)
        guarded(name, [&] { callback(std::forward<Args>(args)...); });
}

inline bool validRow(const AudioCanvasTimeline& view, std::int64_t row)
{
    return row >= 0 && row < static_cast<std::int64_t>(view.rows.size());
}

} // namespace tramelo::timeline_calls
