#pragma once

#include "app/ui/kit_text.h"
#include "app/ui/preferred_height.h"
#include "app/widgets/editor_chrome_icon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace tramelo::widgets
{

// A button's content: the icon (when one is given), then the caption in
// semibold off-white, together on one centred line; the caption shrinks
// rather than wraps when the line is narrower than it.
class EditorIconCaption : public juce::Component, public ui::PreferredWidth, public ui::PreferredHeight
{
public:
    static constexpr float gap = 6.0f;

    EditorIconCaption(std::optional<EditorChromeIcon> icon, float iconSize, const juce::String& caption, float fontSize);

    // A new caption, laid out again for its width.
    void setCaption(const juce::String& caption);

    float getPreferredWidth() const override;
    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    float textWidth() const;

    float iconSize;
    std::unique_ptr<EditorChromeIconView> icon;
    ui::KitText text;
};

} // namespace tramelo::widgets
