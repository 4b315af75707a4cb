#pragma once

// The layer the one open top popup drops down in: its body placed under its
// anchor, revealed from the top centre, and the tap outside it that closes it.
// The layer takes the pointer only where the popup draws; the tap-away
// listener watches the editor's presses without taking any.

#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "app/screens/audio_editor/frame/top_popup_placement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo
{

class EditorTopPopupLayer : public juce::Component
{
public:
    struct Popup
    {
        TopPopupType type = TopPopupType::none;
        juce::String bodyId; // the body's component ID, which a tap inside spares
        std::function<std::unique_ptr<juce::Component>()> buildBody;
        std::function<juce::Component*()> anchor, toolbarPill; // either may answer null
        bool matchToolbarPillWidth = false;
        double preferredWidth = 0.0;
        bool alignLeftToAnchor = false;
        // A body that brings its own glass and scrolling is placed as it is.
        bool bodyHasSurface = false;
        // The most the body may take below its top, when less than the room there.
        std::function<float(float top)> maxHeight;
        // Runs after the frame that first shows the body, while it is still shown.
        std::function<void()> afterShown;
    };

    struct Hooks
    {
        // All required.
        std::function<void(TopPopupType open)> closeOnTapAway;
        // The band presses are watched in, in the editor's coordinates.
        std::function<EditorRect()> tapAwayRegion;
    };

    static constexpr float bottomMargin = 16.0f;
    static constexpr float minHeight = 80.0f;
    static constexpr float surfaceRadius = 24.0f;
    static constexpr float surfacePadding = 12.0f;

    explicit EditorTopPopupLayer(Hooks hooks);
    ~EditorTopPopupLayer() override;

    // Builds the body when the popup type changes; the same type keeps its
    // body, lets a ui::StateFollower in it catch up and places it again.
    // None removes it.
    void show(Popup popup);
    TopPopupType shownType() const noexcept { return popup.type; }
    juce::Component* body() const noexcept { return bodyView.get(); }

    // Presses over the editor feed the tap-away rule from now on.
    void watchPointerOver(juce::Component& editor);

    void resized() override;

private:
    struct PointerWatch : juce::MouseListener
    {
        explicit PointerWatch(EditorTopPopupLayer& l) : layer(l) {}
        void mouseDown(const juce::MouseEvent& e) override { layer.pressed(e); }
        void mouseDrag(const juce::MouseEvent& e) override { layer.dragged(e); }
        void mouseUp(const juce::MouseEvent& e) override { layer.released(e); }
        EditorTopPopupLayer& layer;
    };

    void pressed(const juce::MouseEvent& e);
    void dragged(const juce::MouseEvent& e);
    void released(const juce::MouseEvent& e);
    bool inTapAwayRegion(const juce::MouseEvent& e) const;

    Hooks hooks;
    Popup popup;
    std::unique_ptr<juce::Component> bodyView;
    juce::Component::SafePointer<juce::Component> watched;
    TopPopupTapAway tapAway;
    PointerWatch pointerWatch { *this };
};

} // namespace tramelo
