#pragma once

#include <functional>

namespace tramelo
{

// Tells the runner when the X server's monitors change (a monitor added or
// removed, a resolution or arrangement change). JUCE reads the monitor list
// only once on Linux, so this also refreshes JUCE's displays before the
// callback runs. Uses a connection of its own, watched by the message loop;
// without RandR it never calls. Message thread only.
class DisplayChangeWatcher
{
public:
    explicit DisplayChangeWatcher(std::function<void()> onDisplayChange);
    ~DisplayChangeWatcher();

    DisplayChangeWatcher(const DisplayChangeWatcher&) = delete;
    DisplayChangeWatcher& operator=(const DisplayChangeWatcher&) = delete;

private:
    void readEvents();

    std::function<void()> onDisplayChange;
    void* connection = nullptr; // Display*
    int randrEventBase = 0;
};

} // namespace tramelo
