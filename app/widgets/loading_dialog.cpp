/*
 * Puts a ring and a message in a dialog route on the root navigator and returns a handle to that
 * route. The handle holds the route through a safe pointer, so it can outlive the dialog, and its
 * closed result completes from the push's answer. Without a context or navigator the default
 * handle comes back, whose result is complete already.
 */
#include "app/widgets/loading_dialog.h"

#include "app/ui/kit_text.h"
#include "app/ui/navigator.h"
#include "app/ui/tr.h"
#include "app/widgets/app_popup.h"
#include "app/widgets/kit_progress_ring.h"
#include "app/widgets/tramelo_shell_dialog.h"

namespace tramelo::widgets
{
namespace
{
constexpr float ringSize = 20.0f;
constexpr float gap = 14.0f;

// A small spinning ring beside the message; announced as the message.
class LoadingRow final : public juce::Component, public ui::PreferredHeight
{
public:
    explicit LoadingRow(const juce::String& message) : text(message, ui::messageTextStyle(juce::Colour(0xFFF4F4F4)))
    {
        setComponentID("loading-dialog-row");
        text.setComponentID("loading-dialog-message");
        addAndMakeVisible(text);
        setTitle(message);
        setAccessible(true);
        setInterceptsMouseClicks(false, false);
        ring.setActive(true);
    }

    // The text wraps in what the ring and the gap leave: of a width of 300 it gets 266. A message
    // lower than the ring still takes the ring's 20.
    float getPreferredHeight(float width) const override
    {
        return juce::jmax(ringSize, text.getPreferredHeight(juce::jmax(0.0f, width - ringSize - gap)));
    }

    // Takes off the same 34 as getPreferredHeight, so the text wraps as it was measured.
    void resized() override
    {
        auto area = getLocalBounds().toFloat();
        area.removeFromLeft(ringSize + gap);
        const auto h = text.getPreferredHeight(area.getWidth());
        text.setBounds(area.withSizeKeepingCentre(area.getWidth(), h).toNearestInt());
    }

    void paint(juce::Graphics& g) override
    {
        const auto centre = juce::Point<float>(ringSize / 2.0f, static_cast<float>(getHeight()) / 2.0f);
        // A diameter of 16 in the column of 20 leaves 2 clear on both sides.
        ring.paint(g, centre, ringSize - 4.0f, 2.0f, juce::Colours::white);
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        // A status role, so assistive technology reads the message when it shows.
        return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::label);
    }

private:
    ui::KitText text;
    // It turns only while it shows (the ring sees to that).
    KitProgressRing ring { *this };
};
} // namespace

bool LoadingDialogHandle::isOpen() const
{
    // The pointer is null once the route is deleted. A route that is closing counts as not open,
    // so close() does not pop it twice.
    return route != nullptr && ! route->isClosing();
}

void LoadingDialogHandle::close() const
{
    if (isOpen())
        route->pop();
}

LoadingDialogHandle showLoadingDialog(const juce::Component* context, const juce::String& message)
{
    LoadingDialogHandle handle;
    auto* navigator = context != nullptr ? ui::Navigator::rootOf(*context) : nullptr;
    if (navigator == nullptr)
        return handle;

    TrameloShellDialog::Options frame;
    frame.maxWidth = 320.0f;
    auto dialog = std::make_unique<TrameloShellDialog>(std::make_unique<LoadingRow>(ui::tr(message)), frame);
    dialog->setComponentID("loading-dialog");
    FeedbackDialogOptions options;
    options.barrierDismissible = false;
    auto route = detail::makeFeedbackDialogRoute(std::move(dialog), options);

    handle.shown = true;
    // Taken before the move below, which leaves the unique_ptr empty.
    handle.route = route.get();
    // Replaces the completed default with a pending result before the callback captures it.
    handle.whenClosed = ui::RouteResult<bool>();
    // The route's own answer is ignored: a close without a value completes with true as well.
    navigator->push<bool>(std::move(route)).then([closed = handle.whenClosed](std::optional<bool>) { closed.complete(true); });
    return handle;
}

} // namespace tramelo::widgets
