#pragma once

// Where a top popup drops down, and the tap that closes it. Coordinates are
// the editor's content stack's ("audio_editor_content_stack").

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tramelo
{

struct TopPopupLayout
{
    double top = 0.0;
    double left = 0.0;
    double width = 0.0;

    friend bool operator==(const TopPopupLayout&, const TopPopupLayout&) = default;
};

struct TopPopupAnchors
{
    std::optional<juce::Point<double>> hostSize; // none before the content stack is laid out
    std::optional<juce::Rectangle<double>> anchor;
    std::optional<juce::Rectangle<double>> toolbarPill;
};

// 11 px kept from the host's sides, 10 px below the pill or anchor.
TopPopupLayout resolveTopPopupLayout(const TopPopupAnchors& anchors, bool matchToolbarPillWidth, double preferredWidth,
                                     bool alignLeftToAnchor = false);

// The box's bounding rectangle in the host's coordinates; none while either
// is missing, unsized or in another window.
std::optional<juce::Rectangle<double>> topPopupAnchorRect(const juce::Component* box, const juce::Component* host);

bool isGlobalPointInsideKeyRect(const juce::Component* box, juce::Point<float> globalPoint);

// One pointer's press and release: a tap when it never moved more than
// 10 px from where it went down.
class TopPopupTapAway
{
public:
    static constexpr float slopPx = 10.0f;

    void pointerDown(int pointer, juce::Point<float> position);
    void pointerMove(int pointer, juce::Point<float> position);
    void pointerCancel(int pointer);
    // Always forgets the press.
    bool consumePointerUp(int pointer, juce::Point<float> position);

private:
    std::optional<int> pointerId;
    std::optional<juce::Point<float>> downAt;
    bool moved = false;
};

} // namespace tramelo
