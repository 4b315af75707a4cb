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
// which for a person who presses once and waits never comes. The pump hooks
// Xlib's conversion of each core event as it is read, whoever reads it, and
// then looks at the queue from the message loop once: at rest, when nothing
// arrives, it costs nothing. Does nothing without an X display. One at a
// time; message thread only.
class XEventPump final : private juce::AsyncUpdater
{
public:
    XEventPump();
    ~XEventPump() override;

    XEventPump(const XEventPump&) = delete;
    XEventPump& operator=(const XEventPump&) = delete;

    // Dispatches what Xlib holds now; true when there was something.
    bool dispatchQueuedEvents();

private:
    void handleAsyncUpdate() override;

    bool hooked = false;
};

} // namespace tramelo
