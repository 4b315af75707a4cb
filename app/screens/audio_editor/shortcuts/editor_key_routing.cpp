/*
 * Brings the key events of the editor's window to one handler, wherever the focus is inside that
 * window. A single key listener follows the focus: it sits on the focused component, or on the
 * window when the focus is elsewhere. Each event is turned into the editor's own key id and phase
 * before the handler sees it.
 */
#include "app/screens/audio_editor/shortcuts/editor_key_routing.h"

namespace tramelo
{

EditorKeyRouting::EditorKeyRouting(juce::Component& s, Handler h, HeldModifiers held)
    : screen(s), handler(std::move(h)), heldModifiers(std::move(held))
{
    // Set before the first attach, at the end of this constructor, because attaching can deliver
    // key-ups at once. The handler must therefore be ready to be called during construction.
    keys.onKey = [this](const ui::KeyLayer::KeyEvent& e) { return deliver(e); };
    juce::Desktop::getInstance().addFocusChangeListener(this);
    screenHierarchyChanged();
}

EditorKeyRouting::~EditorKeyRouting()
{
    // Focus changes are cut off first, so none can attach the listener again after it is taken
    // off.
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    attach(nullptr);
}

void EditorKeyRouting::screenHierarchyChanged()
{
    // Moving the screen to another window changes its top-level component without any focus
    // change, so the target is worked out again from the present focus.
    globalFocusChanged(juce::Component::getCurrentlyFocusedComponent());
}

void EditorKeyRouting::globalFocusChanged(juce::Component* focused)
{
    auto* window = screen.getTopLevelComponent();
    // Focus in another window (a plug-in editor, a second top-level) is not the editor's.
    const bool inWindow = focused != nullptr && (focused == window || window->isParentOf(focused));
    // While the screen has no parent, the top-level component is the screen itself, so there is a
    // target even before it is in a window.
    attach(inWindow ? focused : window);
}

void EditorKeyRouting::componentBeingDeleted(juce::Component& component)
{
    // Detaches while the component still exists. The next focus or hierarchy change picks a new
    // target.
    if (&component == attachedTo.getComponent())
        attach(nullptr);
}

void EditorKeyRouting::attach(juce::Component* target)
{
    // Keeps a repeated focus notice from taking the listeners off and sending key-ups again.
    if (target == attachedTo.getComponent())
        return;
    if (auto* old = attachedTo.getComponent())
    {
        old->removeKeyListener(&keys);
        old->removeComponentListener(this);
    }
    attachedTo = target;
    if (target != nullptr)
    {
        target->addKeyListener(&keys);
        target->addComponentListener(this);
        // A key let go while the focus moved reached another listener: its key-up goes out now.
        keys.keyStateChanged(false, target);
    }
}

bool EditorKeyRouting::deliver(const ui::KeyLayer::KeyEvent& e)
{
    // A key without an id is reported as not handled and never reaches the handler.
    const auto keyId = desktop_keys::fromJuceKeyCode(e.keyNumber, e.modifiers.isShiftDown());
    if (! keyId.has_value())
        return false;
    using Phase = DesktopKeyEvent::Phase;
    const auto phase = e.phase == ui::KeyLayer::Phase::down ? Phase::down
                       : e.phase == ui::KeyLayer::Phase::repeat ? Phase::repeat
                                                                : Phase::up;
    // The modifiers are asked for at delivery instead of being taken from the event, whose Shift
    // state serves only the id lookup above.
    return handler(DesktopKeyEvent { phase, *keyId, heldModifiers() });
}

} // namespace tramelo
