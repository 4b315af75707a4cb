#pragma once

// The editor's help: dialogs built from paragraphs, section headings,
// bullets and tips, and the compact help popover. Callers pass translated
// texts.

#include "app/ui/key_layer.h"
#include "app/ui/kit_text.h"
#include "app/ui/preferred_height.h"
#include "app/widgets/editor_chrome_icon.h"

#include <functional>
#include <memory>
#include <vector>

namespace tramelo::widgets
{

class EditorPopupButton;
class TrameloFeedbackSurface;

namespace EditorHelpStyle
{
inline const juce::Colour heading { 0xFFF4F4F4 };
inline const juce::Colour body { 0xD1F4F4F4 };
// Blocks line up with the text after the badges.
inline constexpr float textIndent = 40.0f;
ui::KitText::Style bodyText();
ui::KitText::Style headingText();
} // namespace EditorHelpStyle

// The badge before dialog titles and tips: the glyph on a faint rounded square.
class EditorHelpIcon : public juce::Component
{
public:
    static constexpr float size = 28.0f;
    explicit EditorHelpIcon(EditorChromeIcon icon);
    EditorChromeIcon getIcon() const noexcept { return icon; }
    void paint(juce::Graphics& g) override;

private:
    EditorChromeIcon icon;
};

class EditorHelpParagraph : public juce::Component, public ui::PreferredHeight
{
public:
    explicit EditorHelpParagraph(const juce::String& text);
    const ui::KitText& getText() const noexcept { return text; }
    float getPreferredHeight(float width) const override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    ui::KitText text;
};

class EditorHelpSection : public juce::Component, public ui::PreferredHeight
{
public:
    explicit EditorHelpSection(const juce::String& text);
    float getPreferredHeight(float width) const override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    ui::KitText text;
};

class EditorHelpBullet : public juce::Component, public ui::PreferredHeight
{
public:
    explicit EditorHelpBullet(const juce::String& text, EditorChromeIcon icon = EditorChromeIcon::bulletDot);
    float getPreferredHeight(float width) const override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    EditorChromeIconView glyph;
    ui::KitText text;
};

class EditorHelpTip : public juce::Component, public ui::PreferredHeight
{
public:
    EditorHelpTip(EditorChromeIcon icon, const juce::String& title, const juce::String& description, bool showDivider = false);
    bool hasDivider() const noexcept { return showDivider; }
    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    float textWidth(float width) const noexcept;
    EditorHelpIcon badge;
    ui::KitText title, description;
    bool showDivider;
};

// A help dialog: header, scrolling blocks and a button that closes it. The
// card is no wider than the maximum and no taller than the room less its
// margins; header and button always stay in view.
class EditorHelpDialog : public juce::Component, public ui::PreferredHeight
{
public:
    struct Options
    {
        juce::String title;
        juce::String buttonLabel;
        std::vector<std::unique_ptr<juce::Component>> children;
        std::function<void()> onClose;
        EditorChromeIcon icon = EditorChromeIcon::helpOutline;
        bool primaryButton = false;
        float maxWidth = 420.0f;
    };

    explicit EditorHelpDialog(Options options);
    ~EditorHelpDialog() override;

    const juce::String& getTitleText() const noexcept { return titleText; }
    const std::vector<juce::Component*>& getBlocks() const noexcept { return blocks; }
    EditorPopupButton& getButton() noexcept { return *button; }
    juce::Viewport& getBodyViewport() noexcept { return viewport; }
    juce::Rectangle<int> cardBounds() const noexcept;
    juce::Component& getHeader() noexcept { return header; }

    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    class Header : public juce::Component
    {
    public:
        Header(EditorChromeIcon icon, const juce::String& title);
        float heightFor(float width) const;
        void resized() override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        EditorHelpIcon badge;
        ui::KitText title;
    };
    class Body;

    float bodyHeight(float width) const;

    juce::String titleText;
    std::vector<juce::Component*> blocks;
    Header header;
    std::unique_ptr<Body> body;
    std::vector<std::unique_ptr<juce::Component>> ownedBlocks;
    juce::Viewport viewport;
    std::unique_ptr<EditorPopupButton> button;
    std::unique_ptr<juce::Component> column;
    std::unique_ptr<TrameloFeedbackSurface> card;
    float maxWidth;
};

// The compact help card: a title with a close button and a scrolling body.
// It takes the keyboard focus after its first frame, closes on Escape and,
// when it goes while it holds the focus, gives the focus back to what held
// it before (if that is still shown).
class EditorHelpPopover : public juce::Component
{
public:
    EditorHelpPopover(const juce::String& title, const juce::String& body, const juce::String& closeLabel, std::function<void()> onClose);
    ~EditorHelpPopover() override;

    EditorPopupButton& getCloseButton() noexcept { return *closeButton; }
    // The node that holds the popover's focus.
    juce::Component& getFocusNode() noexcept { return focusNode; }

    void resized() override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

private:
    class Card;
    void focusAfterFirstFrame();
    bool focusRequested = false;

    juce::Component::SafePointer<juce::Component> previousFocus;
    juce::Component focusNode;
    ui::KeyLayer keys;
    std::function<void()> onClose;
    std::unique_ptr<EditorPopupButton> closeButton;
    std::unique_ptr<juce::Component> reveal;
};

} // namespace tramelo::widgets
