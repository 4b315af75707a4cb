#pragma once

// Brings every key of the editor's window to the editor's key handler before
// the focused view sees it. JUCE asks a component's key listeners before the
// component itself, then walks up to its parents; so the one key layer sits
// on the focused component of the window (on the window itself when nothing
// has the focus) and moves with the focus. It is never on two components at
// once, or a key would arrive twice.

#include "app/screens/audio_editor/shortcuts/editor_shortcuts.h"
#include "app/ui/key_layer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo
{

class EditorKeyRouting final : private juce::FocusChangeListener, private juce::ComponentListener
{
public:
    using Handler = std::function<bool(const DesktopKeyEvent&)>;
    using HeldModifiers = std::function<desktop_keys::HeldModifiers()>;

    // Follows the top-level component of the screen's hierarchy.
    EditorKeyRouting(juce::Component& screen, Handler handler, HeldModifiers heldModifiers = desktop_keys::heldModifiersNow);
    ~EditorKeyRouting() override;

    EditorKeyRouting(const EditorKeyRouting&) = delete;
    EditorKeyRouting& operator=(const EditorKeyRouting&) = delete;

    // The screen moved to another window (or onto its first).
    void screenHierarchyChanged();
    // The component the layer listens on now.
    juce::Component* listeningOn() const noexcept { return attachedTo.getComponent(); }
    // What JUCE calls on that component; tests press keys through it.
    juce::KeyListener& keyListener() noexcept { return keys; }

private:
    void globalFocusChanged(juce::Component* focused) override;
    void componentBeingDeleted(juce::Component& component) override;
    void attach(juce::Component* target);
    bool deliver(const ui::KeyLayer::KeyEvent& e);

    juce::Component& screen;
    Handler handler;
    HeldModifiers heldModifiers;
    ui::KeyLayer keys;
    juce::Component::SafePointer<juce::Component> attachedTo;
};

} // namespace tramelo
