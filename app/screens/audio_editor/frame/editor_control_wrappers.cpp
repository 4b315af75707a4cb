#include "app/screens/audio_editor/frame/editor_control_wrappers.h"

namespace tramelo
{
namespace
{
// Holds the inert child: it alone is hit (and takes nothing), so presses
// over the control reach nothing of it.
class ReadOnlyControl : public juce::Component, public ui::PreferredHeight
{
public:
    explicit ReadOnlyControl(std::unique_ptr<juce::Component> c) : child(std::move(c))
    {
        setComponentID("read_only_editing_control");
        setAlpha(0.5f);
        setInterceptsMouseClicks(false, false);
        // Disabled, so accessibility announces the control as unavailable.
        child->setEnabled(false);
        addAndMakeVisible(*child);
        setSize(child->getWidth(), child->getHeight());
    }
    void resized() override { child->setBounds(getLocalBounds()); }
    float getPreferredHeight(float width) const override { return ui::preferredHeightOf(*child, width); }

private:
    std::unique_ptr<juce::Component> child;
};

void keepFromFocus(juce::Component& component)
{
    component.setWantsKeyboardFocus(false);
    component.setMouseClickGrabsKeyboardFocus(false);
    component.setFocusContainerType(juce::Component::FocusContainerType::none);
    for (auto* child : component.getChildren())
        keepFromFocus(*child);
}
} // namespace

std::unique_ptr<juce::Component> readOnlyEditingControl(std::unique_ptr<juce::Component> child, bool canMutateProject)
{
    if (canMutateProject)
        return child;
    return std::make_unique<ReadOnlyControl>(std::move(child));
}

EditorSpaceActivationGuard::EditorSpaceActivationGuard(std::unique_ptr<juce::Component> c) : child(std::move(c))
{
    addAndMakeVisible(*child);
    keepFromFocus(*this);
    setSize(child->getWidth(), child->getHeight());
}

float EditorSpaceActivationGuard::getPreferredHeight(float width) const
{
    return ui::preferredHeightOf(*child, width);
}

void EditorSpaceActivationGuard::resized()
{
    child->setBounds(getLocalBounds());
}

bool EditorSpaceActivationGuard::keyPressed(const juce::KeyPress& key)
{
    // Swallowed here, so it never activates the control; the transport's
    // key handling is the editor's, not the focus chain's.
    return key.getKeyCode() == juce::KeyPress::spaceKey && ! key.getModifiers().isAnyModifierKeyDown();
}

void EditorSpaceActivationGuard::childrenChanged()
{
    keepFromFocus(*this);
}

std::unique_ptr<juce::Component> suppressDesktopSpaceActivation(std::unique_ptr<juce::Component> child)
{
    return std::make_unique<EditorSpaceActivationGuard>(std::move(child));
}

} // namespace tramelo
