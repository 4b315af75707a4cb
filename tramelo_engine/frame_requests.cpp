/*
 * Hands out the current frame requester from one atomic pointer, falling back to a repaint of
 * JUCE's desktop components while that pointer is null. Installing does not transfer ownership.
 */
#include "tramelo_engine/frame_requests.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace tramelo
{
namespace
{
class RepaintingFrameRequests final : public FrameRequests
{
public:
    void scheduleFrame() override { repaintTopLevelWindows(); }
    void scheduleForcedFrame() override { repaintTopLevelWindows(); }

private:
    static void repaintTopLevelWindows()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent(i); window != nullptr)
                window->repaint();
    }
};

std::atomic<FrameRequests*> installedRequests { nullptr };
} // namespace

FrameRequests::~FrameRequests()
{
    // Clears the pointer only if it still names this object, so destroying a replaced requester
    // leaves its successor installed. The exchange overwrites its expected value on failure, hence
    // the local copy.
    FrameRequests* self = this;
    installedRequests.compare_exchange_strong(self, nullptr);
}

FrameRequests& FrameRequests::current()
{
    if (auto* requests = installedRequests.load(std::memory_order_acquire))
        return *requests;

    // Never stored in installedRequests, so install returns nullptr when the default was in use.
    static RepaintingFrameRequests fallback;
    return fallback;
}

FrameRequests* FrameRequests::install(FrameRequests* requests) noexcept
{
    return installedRequests.exchange(requests, std::memory_order_acq_rel);
}

} // namespace tramelo
