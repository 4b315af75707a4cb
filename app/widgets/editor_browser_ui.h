#pragma once

// Small views of the editor's browser dialogs (the sample browser and the
// instrument picker): choice chips, the row decoration, the dialog's scroll
// viewport, the round icon button, the instrument search field and the
// instrument row. They hold no state; their owners give data and callbacks.

#include "app/ui/kit_text.h"
#include "app/ui/preferred_height.h"
#include "app/ui/vertical_scroll_view.h"
#include "app/widgets/editor_chrome_icon.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/editor_panel_ui.h"

#include <functional>
#include <memory>
#include <optional>

namespace tramelo::widgets
{

namespace EditorBrowserStyle
{
// A browser list's row: brighter while it plays, lighter when selected.
EditorBoxDecoration row(bool playing = false, bool selected = false);
} // namespace EditorBrowserStyle

// A chip: a panel action with an icon and a one-line label.
class EditorBrowserChoice : public EditorPanelAction
{
public:
    struct Options
    {
        juce::String label;
        EditorChromeIcon icon = EditorChromeIcon::folderOutlined;
        bool selected = false;
        std::function<void()> onTap;
        float height = 36.0f, fontSize = 11.0f, iconSize = 13.0f, horizontalPadding = 8.0f, gap = 6.0f;
        std::optional<float> lineHeight;
        bool bold = false; // semi-bold otherwise
    };

    explicit EditorBrowserChoice(Options options);

private:
    static EditorPanelAction::Options panelOptions(const Options& o);
};

// A browser dialog's column, given at least 220 plus 60 at the text scale:
// it fills the room when there is enough and scrolls as a whole otherwise.
class EditorBrowserDialogViewport : public ui::VerticalScrollView
{
public:
    explicit EditorBrowserDialogViewport(std::unique_ptr<juce::Component> child);
    static float minContentHeight() noexcept;
    void resized() override;
};

// A round transparent glass button holding an icon, with its tooltip.
class EditorBrowserIconButton : public juce::Component
{
public:
    struct Options
    {
        juce::String tooltip;
        EditorChromeIcon icon = EditorChromeIcon::clear;
        std::function<void()> onTap;
        float width = 34.0f, height = 34.0f, iconSize = 16.0f;
    };

    explicit EditorBrowserIconButton(Options options);
    EditorGlassButton& getButton() noexcept { return *button; }
    // Its box: the density's extent of each side.
    juce::Point<float> boxSize() const noexcept;
    void resized() override;

private:
    Options options;
    std::unique_ptr<EditorGlassButton> button;
};

// The instrument picker's search: a single-line field on a dark rounded
// fill, a search glyph in front and, when asked for, a clear button behind.
class EditorInstrumentSearchField : public juce::Component, public ui::PreferredHeight
{
public:
    struct Options
    {
        juce::String hint;
        juce::String clearTooltip;
        bool showClear = false;
        std::function<void(const juce::String&)> onChanged;
        std::function<void()> onClear; // required with showClear
    };

    static constexpr float slotWidth = 48.0f, slotHeight = 34.0f;

    explicit EditorInstrumentSearchField(Options options);
    ~EditorInstrumentSearchField() override;

    void update(Options options);
    juce::TextEditor& getEditor() noexcept { return editor; }
    EditorBrowserIconButton* getClearButton() noexcept { return clear.get(); }
    // max(34, 12.5 x 1.4 at the text scale + 16).
    static float fieldHeight() noexcept;

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

private:
    Options options;
    juce::TextEditor editor;
    EditorChromeIconView searchGlyph;
    std::unique_ptr<EditorBrowserIconButton> clear;
};

// A row of the instrument picker: badge, title over subtitle, and a chevron.
class EditorInstrumentPickerRow : public EditorGlassButton
{
public:
    EditorInstrumentPickerRow(const juce::String& title, const juce::String& subtitle, EditorChromeIcon icon, std::function<void()> onTap);
};

} // namespace tramelo::widgets
