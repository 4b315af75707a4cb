/*
 * Passes display frames to a callback for exactly as long as a subscription object exists.
 * FrameTicker::start() takes one from its FrameSource and stop() destroys it, which is what ends
 * the frames. The display's source wraps a JUCE vertical blank attachment, while the manual one
 * keeps a shared list of callbacks that frame() runs.
 */
#include "app/ui/frame_ticker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <stdexcept>

namespace tramelo::ui
{

FrameSource::Subscription::~Subscription() = default;
FrameSource::~FrameSource() = default;

namespace
{
class VBlankSubscription final : public FrameSource::Subscription
{
public:
    VBlankSubscription(juce::Component& component, std::function<void()> onFrame)
        : attachment(&component, std::move(onFrame))
    {
    }

private:
    juce::VBlankAttachment attachment;
};
} // namespace

VBlankFrameSource::VBlankFrameSource(juce::Component& componentToFollow) : component(componentToFollow) {}

std::unique_ptr<FrameSource::Subscription> VBlankFrameSource::subscribe(std::function<void()> onFrame)
{
    return std::make_unique<VBlankSubscription>(component, std::move(onFrame));
}

class ManualFrameSource::ManualSubscription final : public FrameSource::Subscription
{
public:
    ManualSubscription(std::weak_ptr<std::vector<std::pair<int, std::function<void()>>>> list, int idToDrop)
        : callbacks(std::move(list)), id(idToDrop)
    {
    }
    ~ManualSubscription() override
    {
        // The weak pointer lets a subscription outlive its source: once the list has gone with the
        // source, there is nothing to erase.
        if (auto list = callbacks.lock())
            list->erase(std::remove_if(list->begin(), list->end(), [this](const auto& entry) { return entry.first == id; }),
                        list->end());
    }

private:
    std::weak_ptr<std::vector<std::pair<int, std::function<void()>>>> callbacks;
    int id;
};

std::unique_ptr<FrameSource::Subscription> ManualFrameSource::subscribe(std::function<void()> onFrame)
{
    // Ids count up from 1 and are not handed out again after a drop, so a subscription erases its
    // own entry and no other.
    const int id = ++lastId;
    callbacks->emplace_back(id, std::move(onFrame));
    return std::make_unique<ManualSubscription>(callbacks, id);
}

void ManualFrameSource::frame()
{
    // A callback may stop its ticker: run a copy.
    const auto current = *callbacks;
    for (const auto& entry : current)
        entry.second();
}

FrameTicker::FrameTicker(FrameSource& frameSource, std::function<void()> tick)
    : source(frameSource), onTick(std::move(tick))
{
    // An empty std::function would otherwise throw only when the first frame called it.
    if (! onTick)
        throw std::invalid_argument("FrameTicker needs a callback");
}

void FrameTicker::start()
{
    if (subscription != nullptr)
        return;
    subscription = source.subscribe([this] {
        // Read at each frame, so muting takes effect without subscribing again.
        if (! muted)
            onTick();
    });
}

void FrameTicker::stop()
{
    subscription.reset();
}

double primaryDisplayRefreshRate()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr || ! display->verticalFrequencyHz.has_value())
        return 0.0;
    return *display->verticalFrequencyHz;
}

} // namespace tramelo::ui
