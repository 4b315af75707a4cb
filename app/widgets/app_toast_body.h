#pragma once

#include "app/ui/kit_icon.h"
#include "app/ui/preferred_height.h"
#include "app/ui/vertical_scroll_view.h"
#include "app/widgets/app_popup_tone.h"

#include <functional>
#include <memory>
#include <optional>

namespace tramelo::widgets
{

// A snack bar's action button.
struct SnackBarAction
{
    juce::String label;
    std::function<void()> onPressed;
};

// The notice card: the tone's icon, the content (scrolling when long), a
// close button and an optional action below. Centred, at most 420 wide and
// at most toastMaxHeight() high.
class AppToastBody : public juce::Component, public ui::PreferredHeight
{
public:
    AppToastBody(std::unique_ptr<juce::Component> content, AppPopupTone tone, std::function<void()> onClose,
                 std::optional<SnackBarAction> action = std::nullopt);
    ~AppToastBody() override;

    // Half the free screen height, within 64 ... 320.
    static float toastMaxHeight(float screenHeight, float keyboardInset, float safeVertical) noexcept;
    static constexpr float maxWidth = 420.0f;

    AppPopupTone getTone() const noexcept { return tone; }
    juce::Component& getCloseButton() noexcept { return *closeButton; }
    juce::Component* getActionButton() noexcept { return actionButton.get(); }
    ui::VerticalScrollView& getScrollView() noexcept { return scroll; }
    juce::Rectangle<int> getCardBounds() const noexcept { return cardBounds; }

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    bool hitTest(int x, int y) override { return cardBounds.contains(x, y); }
    void parentHierarchyChanged() override { announceOnce(); }
    void visibilityChanged() override { announceOnce(); }

    // Message texts in notices: 14-pixel regular off-white at 82 %, line height 1.4.
    static std::unique_ptr<juce::Component> makeMessageText(const juce::String& text);

private:
    // Notices are live: screen readers read them when they appear.
    void announceOnce();
    float maxHeightHere() const;
    float naturalHeight(float width) const;

    AppPopupTone tone;
    ui::KitIconView icon;
    ui::VerticalScrollView scroll;
    std::unique_ptr<juce::Component> closeButton, actionButton;
    juce::Rectangle<int> cardBounds;
    bool announced = false;
};

} // namespace tramelo::widgets
