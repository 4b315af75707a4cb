#include "app/main/zero_offset_pointer_guard.h"

#include <atomic>

namespace tramelo
{
namespace
{
std::atomic<bool> guardInstalled { false };
} // namespace

class ZeroOffsetPointerGuard::OriginCatcher final : public juce::Component
{
public:
    OriginCatcher()
    {
        setInterceptsMouseClicks(true, false);
        setBounds(0, 0, 1, 1);
    }

    bool hitTest(int, int) override { return isInstalled() && ! handingOver; }

    void mouseDown(const juce::MouseEvent& e) override
    {
        // Exactly the origin: kept here, so the press never reaches a view.
        if (e.position == juce::Point<float>())
            return;

        auto* peer = getPeer();
        if (peer == nullptr)
            return;
        const auto at = positionWithinPeer(*peer, e.position);
        const auto time = e.eventTime.toMilliseconds();
        // Release here and press again with the catcher out of the way, so the
        // press lands on what lies beneath. The second press would count as a
        // double click of the first, which the view never saw: it is dated
        // past the double-click interval.
        const HandOver handOver(*this);
        peer->handleMouseEvent(e.source.getType(), at, e.mods.withoutMouseButtons(), e.pressure, e.orientation, time);
        peer->handleMouseEvent(e.source.getType(), at, e.mods, e.pressure, e.orientation,
                               time + juce::MouseEvent::getDoubleClickTimeout());
    }

    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        // While a press kept here is held, the framework sends the turn back
        // here (a held press keeps its target): it ends here, as a turn during
        // any other press goes to that press's target.
        if (handingOver)
            return;
        if (auto* peer = getPeer())
        {
            const HandOver handOver(*this);
            peer->handleMouseWheel(e.source.getType(), positionWithinPeer(*peer, e.position), e.eventTime.toMilliseconds(), wheel);
        }
    }

private:
    struct HandOver
    {
        explicit HandOver(OriginCatcher& c) : catcher(c) { catcher.handingOver = true; }
        ~HandOver() { catcher.handingOver = false; }
        OriginCatcher& catcher;
    };

    // The position as the peer reports it: before the desktop scale.
    juce::Point<float> positionWithinPeer(juce::ComponentPeer& peer, juce::Point<float> local) const
    {
        auto& top = peer.getComponent();
        return top.getLocalPoint(this, local) * top.getDesktopScaleFactor();
    }

    bool handingOver = false;
};

ZeroOffsetPointerGuard::ZeroOffsetPointerGuard() : catcher(std::make_unique<OriginCatcher>())
{
    addAndMakeVisible(*catcher);
}

ZeroOffsetPointerGuard::~ZeroOffsetPointerGuard()
{
    removeChildComponent(catcher.get());
}

void ZeroOffsetPointerGuard::install() noexcept
{
    guardInstalled.store(true);
}

bool ZeroOffsetPointerGuard::isInstalled() noexcept
{
    return guardInstalled.load();
}

void ZeroOffsetPointerGuard::childrenChanged()
{
    // The catcher stays above the view whenever the view changes.
    if (catcher != nullptr && catcher->getParentComponent() == this
        && getChildComponent(getNumChildComponents() - 1) != catcher.get())
        catcher->toFront(false);
}

} // namespace tramelo
