#pragma once

#include "app/ui/animation_controller.h"
#include "app/ui/edge_insets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <memory>
#include <optional>

namespace tramelo::ui
{

// Shows floating notices (snack bars) one at a time over its page, at the
// bottom, in the order they were asked for. A notice leaves when its time
// is up (unless it persists), when it is hidden, or to make way for the
// next one; it fades in and out (at once with reduced motion), and the next
// one enters when it has gone. When the page is a navigator the notices sit
// over its page on top (its home, or a route that covers it whole), or over
// the sheet or dialog that asked for the notice shown, and under the dialogs
// opened after it and their barriers. Only a notice's own card takes presses.
class ScaffoldMessenger : public juce::Component, private juce::Timer
{
public:
    // How the page under the messenger treats the on-screen keyboard.
    enum class KeyboardMode
    {
        noScaffold, // no page frame: notices lift above the keyboard
        resizes,    // the page shrinks above the keyboard (the usual case)
        keepsSize   // the page stays under the keyboard
    };

    struct SnackBar
    {
        std::unique_ptr<juce::Component> content;
        std::optional<EdgeInsets> margin; // none: the default floating margin
        int durationMs = 4000;
        bool persist = false;
        // The view that asked; on a navigator's route the notice shows over that route.
        juce::Component::SafePointer<juce::Component> origin;
        // Shown by replaceCurrentSnackBar: while it waits for the notice it
        // replaces to leave, a newer replacement takes its place.
        bool replacing = false;
    };

    static constexpr EdgeInsets defaultMargin { 15.0f, 5.0f, 15.0f, 10.0f };
    static constexpr int transitionMs = 250;

    ScaffoldMessenger();
    ~ScaffoldMessenger() override;

    // The page under the notices; not owned.
    void setPage(juce::Component* page);

    void showSnackBar(SnackBar snackBar);
    void hideCurrentSnackBar();
    // Hides the current notice and shows this one next: a newer notice
    // replaces an older one, also one still waiting for its turn to replace.
    void replaceCurrentSnackBar(SnackBar snackBar);
    // Drops every queued notice and hides the current one.
    void clearSnackBars();

    // The notice on screen, also while it is leaving.
    juce::Component* getCurrentContent() const noexcept { return current.has_value() ? current->content.get() : nullptr; }
    bool isCurrentLeaving() const noexcept { return leaving; }
    // 0 = gone, 1 = fully shown.
    float getCurrentVisibility() const noexcept { return transition.value(); }
    // The layer the notices are children of.
    juce::Component& getNoticeLayer() noexcept { return layer; }
    int getNumQueued() const noexcept { return static_cast<int>(queue.size()); }
    std::optional<EdgeInsets> getCurrentMargin() const { return current.has_value() ? current->margin : std::nullopt; }

    KeyboardMode keyboardMode = KeyboardMode::resizes;

    static ScaffoldMessenger* of(const juce::Component& c);

    void resized() override;

private:
    struct NoticeLayer : juce::Component
    {
        NoticeLayer() { setInterceptsMouseClicks(false, true); }
        std::function<void()> onResized;
        void resized() override
        {
            if (onResized != nullptr)
                onResized();
        }
        // Over a navigator's top route, Tab goes round the route and the notices together.
        std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    };

    void timerCallback() override;
    void showNext();
    void finishLeaving();
    void placeCurrent();
    // Lifts the layer over the route of the current notice's asker.
    void followOrigin();
    void applyVisibility(float value);

    NoticeLayer layer;
    AnimationController transition;
    bool leaving = false;

    juce::Component::SafePointer<juce::Component> page;
    std::optional<SnackBar> current;
    std::deque<SnackBar> queue;
};

} // namespace tramelo::ui
