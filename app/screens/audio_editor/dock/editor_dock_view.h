#pragma once

// The bottom control dock: the undo/redo pill and the transport pill on the
// left, aligned with the left rail; then the metronome and loop buttons, the
// chat bar's slot, the one-button mix's slot and the add button with its
// grouping badge. Slots whose views come with their own work stay empty and
// keep their place; what mounts in one survives the dock's updates.

#include "app/screens/audio_editor/dock/editor_dock_layout.h"
#include "app/ui/animation_controller.h"
#include "app/ui/change_notifier.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo
{

class EditorDock;
class EditorUndoManager;
namespace widgets
{
class EditorBottomGlassControl;
class EditorGroupingCountBadge;
class HaloHighlighter;
} // namespace widgets

class EditorDockView : public juce::Component
{
public:
    struct Inputs
    {
        double windowWidth = 0.0;
        double leftPanelWidth = 272.0;
        bool addActionsPanelOpen = false;
        bool chatExpanded = false;
        // A viewer with the timeline's comment tool on: the controls sit at the bottom.
        bool alignToBottom = false;
    };

    static constexpr int paddingX = 16, paddingY = 10;
    static constexpr int height = 48 + 2 * paddingY;

    // The undo/redo pill rebuilds whenever the history changes.
    EditorDockView(EditorDock& dock, EditorUndoManager& undoManager, widgets::HaloHighlighter& highlighter);
    ~EditorDockView() override;

    void update(const Inputs& inputs);
    const EditorDockRowGeometry& geometry() const noexcept { return rowGeometry; }

    // Where other views mount: the transport pill and its two toggles.
    juce::Component& transportPillSlot() noexcept { return *transportSlot; }
    juce::Component& metronomeSlot() noexcept { return *metronome; }
    juce::Component& loopSlot() noexcept { return *loop; }
    juce::Component& addButton() noexcept { return *addAnchor; }
    widgets::EditorGroupingCountBadge& groupingBadge() noexcept { return *badge; }
    float addIconTurns() const noexcept { return addTurn.value() * 0.125f; }

    void resized() override;

private:
    void buildUndoRedo();
    void updateBadge();

    EditorDock& dock;
    EditorUndoManager& undoManager;
    widgets::HaloHighlighter& highlighter;
    Inputs in;
    EditorDockRowGeometry rowGeometry;
    std::unique_ptr<juce::Component> leftBox, leftGroup, undoRedo, transportSlot, metronome, loop, chatSlot, mixSlot, addAnchor, addHalo;
    juce::Component* undoRedoRow = nullptr;
    widgets::EditorBottomGlassControl* addControl = nullptr;
    juce::Component* addIcon = nullptr;
    std::unique_ptr<widgets::EditorGroupingCountBadge> badge;
    ui::AnimationController addTurn, badgeOpacity, badgeScale;
    ui::ChangeNotifier::Subscription historyChanges;
};

} // namespace tramelo
