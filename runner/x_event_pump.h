#pragma once

#include <juce_events/juce_events.h>

namespace tramelo
{

// Hands JUCE the X events Xlib has already read off the display connection.
// JUCE reads its events only when the connection's socket becomes readable,
// but every call that waits for a reply (a paint's completion, a window
// attribute, the pointer's state) also reads the events that arrived before
// the reply into Xlib's own queue, where nothing announces them: a press or a
// key that came in while the program was busy then waits for the next input,
// which for a person who presses once and waits never comes. A short timer on
// the message thread looks at that queue (no request to the server) and
// dispatches what is there. Does nothing without an X display. Message thread
// only.
class XEventPump final : private juce::Timer
{
public:
    XEventPump();
    ~XEventPump() override;

    XEventPump(const XEventPump&) = delete;
    XEventPump& operator=(const XEventPump&) = delete;

    // Dispatches what Xlib holds now; true when there was something.
    bool dispatchQueuedEvents();

private:
    void timerCallback() override;
};

} // namespace tramelo
