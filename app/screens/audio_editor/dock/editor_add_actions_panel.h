#pragma once

// The add-actions panel: the add menu anchored above the add button, one
// row per action the editor can run, and while it is open a transparent
// layer under it whose tap closes it.

#include "app/l10n/l10n_context.h"
#include "app/screens/audio_editor/frame/editor_layout_spec.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class EditorDock;
namespace widgets
{
class EditorAddMenu;
class HaloHighlighter;
} // namespace widgets

class EditorAddActionsPanel : public juce::Component
{
public:
    struct Inputs
    {
        bool open = false;
        double keyboardLift = 0.0;
        // The add button in this panel's coordinates, while it is laid out.
        std::optional<EditorRect> addButton;
        std::optional<std::string> activeActionId;
        L10nContext context;
    };

    EditorAddActionsPanel(EditorDock& dock, widgets::HaloHighlighter& highlighter);
    ~EditorAddActionsPanel() override;

    void update(Inputs inputs);
    widgets::EditorAddMenu& menu() noexcept { return *addMenu; }
    const EditorAddMenuPlacement& placement() const noexcept { return where; }

    void resized() override;

private:
    class Column;

    EditorDock& dock;
    Inputs in;
    EditorAddMenuPlacement where;
    std::unique_ptr<juce::Component> tapAway;
    Column* column = nullptr;
    std::unique_ptr<widgets::EditorAddMenu> addMenu;
};

} // namespace tramelo
