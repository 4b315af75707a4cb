#pragma once

#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/widgets/tramelo_shell_dialog_button.h"

#include <memory>
#include <vector>

namespace tramelo::widgets
{

// The column of the ready-made dialogs: an icon in a circle and the title,
// the message, then the buttons (one at the right edge, or two sharing the
// width). Only as tall as its content.
class AppDialogBody : public juce::Component, public ui::PreferredHeight
{
public:
    AppDialogBody(ui::KitIcon icon, juce::Colour iconColour, const juce::String& title, const juce::String& message,
                  std::vector<std::unique_ptr<TrameloShellDialogButton>> buttons);

    const ui::KitText& getTitle() const noexcept { return title; }
    const ui::KitText& getMessage() const noexcept { return message; }
    TrameloShellDialogButton& getButton(int index) { return *buttons.at(static_cast<size_t>(index)); }
    int getNumButtons() const noexcept { return static_cast<int>(buttons.size()); }

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    float headerHeight(float width) const;

    ui::KitIconView icon;
    ui::KitText title, message;
    std::vector<std::unique_ptr<TrameloShellDialogButton>> buttons;
};

} // namespace tramelo::widgets
