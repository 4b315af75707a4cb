#pragma once

// A callback on every display frame, only while started: at rest nothing
// is subscribed, so an idle editor costs no frames. A muted ticker keeps its
// subscription and skips its callback (frame pacing mutes it between ticks).
// The frames come from a FrameSource: the display's vertical blank of a
// component in the application, frames a test draws by hand in tests.
// Message thread only.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace juce
{
class Component;
}

namespace tramelo::ui
{

class FrameSource
{
public:
    // Held while frames are wanted; frames stop when it goes.
    class Subscription
    {
    public:
        virtual ~Subscription();
    };

    virtual ~FrameSource();
    virtual std::unique_ptr<Subscription> subscribe(std::function<void()> onFrame) = 0;
};

// The vertical blank of the display the component is on.
class VBlankFrameSource final : public FrameSource
{
public:
    explicit VBlankFrameSource(juce::Component& component);
    std::unique_ptr<Subscription> subscribe(std::function<void()> onFrame) override;

private:
    juce::Component& component;
};

// Frames a test draws with frame().
class ManualFrameSource final : public FrameSource
{
public:
    std::unique_ptr<Subscription> subscribe(std::function<void()> onFrame) override;
    // Runs every subscribed callback once.
    void frame();
    bool hasSubscribers() const noexcept { return ! callbacks->empty(); }

private:
    class ManualSubscription;
    std::shared_ptr<std::vector<std::pair<int, std::function<void()>>>> callbacks =
        std::make_shared<std::vector<std::pair<int, std::function<void()>>>>();
    int lastId = 0;
};

class FrameTicker
{
public:
    FrameTicker(FrameSource& source, std::function<void()> onTick);

    // Starting a running ticker does nothing.
    void start();
    void stop();
    bool isActive() const noexcept { return subscription != nullptr; }

    bool isMuted() const noexcept { return muted; }
    void setMuted(bool mutedNow) noexcept { muted = mutedNow; }

private:
    FrameSource& source;
    std::function<void()> onTick;
    std::unique_ptr<FrameSource::Subscription> subscription;
    bool muted = false;
};

// The refresh rate of the primary display in Hz; 0 when none reports one.
double primaryDisplayRefreshRate();

} // namespace tramelo::ui
