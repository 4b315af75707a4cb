#pragma once

namespace tramelo
{

// Asks the view layer for frames. The window installs nothing special: the
// default marks every top-level window for repainting, which is how JUCE
// draws a frame. Tests install their own and count the requests.
class FrameRequests
{
public:
    virtual ~FrameRequests();

    // A frame soon, drawn if anything needs it.
    virtual void scheduleFrame() = 0;
    // A frame drawn even if nothing is believed to have changed.
    virtual void scheduleForcedFrame() = 0;

    static FrameRequests& current();
    // Installs frame requests (nullptr restores the default); returns the previous one.
    static FrameRequests* install(FrameRequests* requests) noexcept;
};

} // namespace tramelo
