/*
 * Draws what opens from a row header: the sheet of colours and actions, the icon picker and the
 * name dialog. Each hands back its result by closing its route, with an action id, an icon number,
 * or a trimmed name or nothing, and the opener acts on it; no view here changes the timeline
 * itself. The bodies state a preferred height that repeats the steps of their resized(), so a
 * change to one needs the same change in the other, or content is cut off or leaves a gap.
 */
#include "app/screens/audio_timeline_pro/timeline_row_menu_views.h"

#include "app/core/text_units.h"
#include "app/helpers/timeline/track_row_icons.h"
#include "app/screens/audio_timeline_pro/timeline_row_menu.h"
#include "app/ui/dialog_field_keys.h"
#include "app/ui/frosted_backdrop.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/route.h"
#include "app/ui/tap.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/tramelo_feedback_surface.h"
#include "app/widgets/tramelo_shell_dialog.h"
#include "app/widgets/tramelo_shell_dialog_button.h"
#include "embedding/async/frame_scheduler.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
const juce::Colour lightText(0xFFF4F4F4);
const juce::Colour warningText(0xFFFFA4A4);
const juce::Colour currentIconColour(0xFFBDEFE3);
// The sheet's height sum and its layout both use these, so a change here moves the two together.
constexpr float lineHeight = 48.0f, glyphSize = 20.0f, glyphGap = 14.0f, choiceGap = 10.0f, titleLineHeight = 40.0f;

ui::KitText::Style lineStyle(juce::Colour colour, bool semibold = false, float size = 15.0f)
{
    ui::KitText::Style s;
    s.size = size;
    s.semibold = semibold;
    s.colour = colour;
    s.justification = juce::Justification::centredLeft;
    // A long translation shrinks instead of wrapping, which the fixed line heights rely on.
    s.singleLineShrinkToFit = true;
    return s;
}

std::unique_ptr<widgets::EditorAssetIcon> glyph(const juce::String& asset, juce::Colour colour, float size = glyphSize)
{
    auto icon = std::make_unique<widgets::EditorAssetIcon>(asset, size, size);
    icon->setTint(colour);
    // Otherwise the icon would take the click and the mouseUp of the line around it would not run.
    icon->setInterceptsMouseClicks(false, false);
    return icon;
}

// A glyph and a title in one line; the line is the tap target.
class GlyphLine : public juce::Component
{
public:
    GlyphLine(const juce::String& asset, const juce::String& title, juce::Colour colour, bool semibold = false)
        : icon(glyph(asset, colour)), text(title, lineStyle(colour, semibold))
    {
        // The name for screen readers belongs to the line as a whole, since the line is what gets
        // activated.
        setTitle(title);
        text.setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*icon);
        addAndMakeVisible(text);
    }
    void resized() override
    {
        // The text starts 38 from the left edge: 4 of margin, 20 of glyph and 14 of gap.
        auto b = getLocalBounds().toFloat().reduced(4.0f, 0.0f);
        icon->setBounds(b.removeFromLeft(glyphSize).withSizeKeepingCentre(glyphSize, glyphSize).toNearestInt());
        b.removeFromLeft(glyphGap);
        text.setBounds(b.toNearestInt());
    }
    const ui::KitText& label() const noexcept { return text; }

private:
    std::unique_ptr<widgets::EditorAssetIcon> icon;
    ui::KitText text;
};

// One item of the sheet: closes the sheet with its action id.
class MenuItemLine : public GlyphLine
{
public:
    // Copies the action id, so the model's line need not outlive the item. The delete line of row
    // 4 gets the component id "timeline_row_menu_delete_4".
    MenuItemLine(const TimelineRowMenuModel::Line& line, std::int64_t row)
        : GlyphLine(line.glyph, line.title, line.warning ? warningText : lightText), action(line.action)
    {
        setComponentID(juce::String("timeline_row_menu_") + line.action + "_" + juce::String(row));
        setWantsKeyboardFocus(true);
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        // JUCE sends mouseUp to the component where the press began, even when the pointer has
        // left it. Testing the position lets the user drag off the line to call the action off.
        if (! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()))
            ui::Route::popFrom(*this, action);
    }
    bool keyPressed(const juce::KeyPress& key) override
    {
        // Other keys are refused, so that JUCE offers them to the components further up.
        if (key != juce::KeyPress::returnKey && key != juce::KeyPress::spaceKey)
            return false;
        ui::Route::popFrom(*this, action);
        return true;
    }
    void paint(juce::Graphics& g) override
    {
        if (isMouseOverOrDragging() || hasKeyboardFocus(false))
        {
            g.setColour(juce::Colours::white.withAlpha(0.08f));
            g.fillRoundedRectangle(getLocalBounds().toFloat(), 12.0f);
        }
    }
    // paint reads the hover state, so entering and leaving have to ask for a repaint.
    void mouseEnter(const juce::MouseEvent&) override { repaint(); }
    void mouseExit(const juce::MouseEvent&) override { repaint(); }

private:
    std::string action;
};

// A title, the wrapping strip of colour choices and one line per action, from top to bottom. The
// constructor copies what it needs, so the model may go once the sheet is built.
class RowMenuSheetBody : public juce::Component, public ui::PreferredHeight
{
public:
    explicit RowMenuSheetBody(const TimelineRowMenuModel& m) : title("assets/daw/row_menu_palette.svg", m.colourTitle, lightText, true)
    {
        setComponentID("timeline_row_menu_sheet");
        addAndMakeVisible(title);
        const auto rowKey = "row_color_choice_" + std::to_string(m.row);
        // The first choice clears the colour and is marked when the row has colour 0. A row whose
        // colour is neither 0 nor in the palette shows no choice as marked.
        auto& clear = choices.emplace_back(std::make_unique<TimelineRowColorChoice>(lightText.withAlpha(0.08f), m.currentColour == 0, "color:0", true));
        clear->setComponentID(rowKey + "_clear");
        clear->setTitle(m.colourNames.at(0));
        for (int i = 0; i < 8; ++i)
        {
            const auto argb = TimelineRowMenu::palette[i];
            // Widening the unsigned palette value keeps it positive, so a choice is marked only if
            // currentColour holds the colour in that form too. A sign-extended value would match
            // nothing.
            auto& choice = choices.emplace_back(std::make_unique<TimelineRowColorChoice>(
                juce::Colour(argb), m.currentColour == static_cast<std::int64_t>(argb), "color:" + std::to_string(argb)));
            choice->setComponentID(rowKey + "_" + std::to_string(i));
            // colourNames needs nine entries, the clearing choice and eight colours; at() throws
            // on a shorter list.
            choice->setTitle(m.colourNames.at(static_cast<std::size_t>(i) + 1));
        }
        for (auto& c : choices)
            addAndMakeVisible(*c);
        for (const auto& line : m.lines)
            addAndMakeVisible(*items.emplace_back(std::make_unique<MenuItemLine>(line, m.row)));
    }

    // Adds up the vertical steps of resized(): title, strip, 8 of space and 48 for each action.
    // Six actions take 288.
    float getPreferredHeight(float width) const override { return titleLineHeight + stripHeight(width) + 8.0f + items.size() * lineHeight; }

    void paint(juce::Graphics& g) override
    {
        // A component paints before its children, so the glows lie under the circles. Painted by a
        // choice itself, its glow would be clipped at the choice's own bounds.
        for (const auto& c : choices)
            c->paintGlowInParent(g);
    }

    void resized() override
    {
        const float width = static_cast<float>(getWidth());
        title.setBounds(juce::Rectangle<float>(0.0f, 0.0f, width, titleLineHeight).toNearestInt());
        const int perLine = perStripLine(width);
        for (std::size_t i = 0; i < choices.size(); ++i)
        {
            const auto column = static_cast<int>(i) % perLine, line = static_cast<int>(i) / perLine;
            choices[i]->setBounds(juce::Rectangle<float>(4.0f + column * (TimelineRowColorChoice::size + choiceGap),
                                                         titleLineHeight + line * (TimelineRowColorChoice::size + choiceGap),
                                                         TimelineRowColorChoice::size, TimelineRowColorChoice::size)
                                      .toNearestInt());
        }
        // The actions start below the strip, whose number of lines depends on the width, so y
        // cannot be a constant.
        float y = titleLineHeight + stripHeight(width) + 8.0f;
        for (auto& item : items)
        {
            item->setBounds(juce::Rectangle<float>(0.0f, y, width, lineHeight).toNearestInt());
            y += lineHeight;
        }
    }

private:
    int perStripLine(float width) const
    {
        // n choices need n sizes and n - 1 gaps, so one gap is added to the usable width before
        // dividing. If the size were 30, a width of 268 would give 270 / 40, thus 6. The minimum
        // of one keeps the divisions by this value from dividing by zero on a very narrow sheet.
        return std::max(1, static_cast<int>(std::floor((width - 8.0f + choiceGap) / (TimelineRowColorChoice::size + choiceGap))));
    }
    float stripHeight(float width) const
    {
        // Rounds up to whole lines: nine choices at six to a line give (9 + 5) / 6 = 2, with one
        // gap between the two.
        const auto lines = (static_cast<int>(choices.size()) + perStripLine(width) - 1) / perStripLine(width);
        return lines * TimelineRowColorChoice::size + (lines - 1) * choiceGap;
    }

    GlyphLine title;
    std::vector<std::unique_ptr<TimelineRowColorChoice>> choices;
    std::vector<std::unique_ptr<MenuItemLine>> items;
};

// The popup surface, at most the given height; taller content scrolls.
class HeightCap : public juce::Component, public ui::PreferredHeight
{
public:
    HeightCap(std::unique_ptr<juce::Component> c, float max) : child(std::move(c)), maxHeight(max) { addAndMakeVisible(*child); }
    // A child shorter than the limit keeps its own height. A taller one is laid out at maxHeight,
    // and the scroll view inside the surface reaches the rest.
    float getPreferredHeight(float width) const override { return std::min(ui::preferredHeightOf(*child, width), maxHeight); }
    void resized() override { child->setBounds(getLocalBounds()); }

private:
    std::unique_ptr<juce::Component> child;
    float maxHeight;
};

// ---- Icon picker

class IconCell : public juce::Component
{
public:
    IconCell(std::int64_t iconId, bool current) : id(iconId), isCurrent(current), icon(buildTrackRowIcon(iconId, current ? currentIconColour : lightText, 22.0f))
    {
        setComponentID("timeline_icon_picker_" + juce::String(id));
        icon->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*icon);
    }
    void resized() override { icon->setBounds(getLocalBounds().withSizeKeepingCentre(22, 22)); }
    void paint(juce::Graphics& g) override
    {
        // Half of the wider stroke of 1.5, so the outline of the current icon stays within the
        // cell.
        const auto box = getLocalBounds().toFloat().reduced(0.75f);
        g.setColour(isCurrent ? juce::Colours::white.withAlpha(0.16f) : lightText.withAlpha(0.12f));
        g.fillRoundedRectangle(box, 14.0f);
        g.setColour(isCurrent ? currentIconColour : juce::Colours::white.withAlpha(0.12f));
        g.drawRoundedRectangle(box, 14.0f, isCurrent ? 1.5f : 1.0f);
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        // Closes with the number as std::int64_t, the type showIconPicker awaits. A release
        // outside the cell chooses nothing.
        if (! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()))
            ui::Route::popFrom(*this, id);
    }
    bool isCurrentIcon() const noexcept { return isCurrent; }

private:
    std::int64_t id;
    bool isCurrent;
    std::unique_ptr<juce::Component> icon;
};

// Square cells, five to a line; the height follows from the width, so it has to be asked for with
// the width the grid will get.
class IconGrid : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr int columns = 5;
    static constexpr float gap = 8.0f;

    explicit IconGrid(std::int64_t current)
    {
        // Cell index and icon id are the same number, from 0 up to the count.
        for (std::int64_t id = 0; id < TrackRowIcons::count; ++id)
            addAndMakeVisible(*cells.emplace_back(std::make_unique<IconCell>(id, id == current)));
    }
    // A width of 264 less four gaps of 8 leaves 232, or 46.4 for each cell. Below 32 the result is
    // held at 0 instead of turning negative.
    float cellSize(float width) const { return std::max(0.0f, (width - gap * (columns - 1)) / columns); }
    float getPreferredHeight(float width) const override
    {
        // Rounds up, so a last line that is only partly filled gets its full height.
        const auto lines = (static_cast<int>(cells.size()) + columns - 1) / columns;
        return lines * cellSize(width) + (lines - 1) * gap;
    }
    void resized() override
    {
        const float size = cellSize(static_cast<float>(getWidth()));
        // Each cell is rounded from its exact position, so the fractions do not add up along a
        // line.
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i]->setBounds(juce::Rectangle<float>((i % columns) * (size + gap), (i / columns) * (size + gap), size, size).toNearestInt());
    }

private:
    std::vector<std::unique_ptr<IconCell>> cells;
};

// A title above a scrolling grid. The size of the grid's area is given by the factory, not taken
// from the number of icons.
class IconPickerBody : public juce::Component, public ui::PreferredHeight
{
public:
    IconPickerBody(std::int64_t current, const juce::String& titleText, float width, float height)
        : title(titleText, lineStyle(lightText, true, 17.0f)), grid(std::make_unique<IconGrid>(current), ui::EdgeInsets::only(0.0f, 0.0f, 10.0f, 0.0f)),
          contentWidth(width), contentHeight(height)
    {
        setComponentID("timeline_icon_picker");
        addAndMakeVisible(title);
        addAndMakeVisible(grid);
    }
    // Margins, title and gap come to 80, so a grid area of 300 asks for 380. The width plays no
    // part because the grid scrolls within that area.
    float getPreferredHeight(float) const override { return 20.0f + 28.0f + 12.0f + contentHeight + 20.0f; }
    void resized() override
    {
        auto b = getLocalBounds().toFloat().reduced(20.0f);
        title.setBounds(b.removeFromTop(28.0f).toNearestInt());
        b.removeFromTop(12.0f);
        // If the dialog gets less room than it asked for, the grid's area shrinks with it and
        // stays inside the margins.
        grid.setBounds(b.withSizeKeepingCentre(std::min(contentWidth, b.getWidth()), std::min(contentHeight, b.getHeight())).toNearestInt());
    }

private:
    ui::KitText title;
    widgets::EditorPopupScrollView grid;
    float contentWidth, contentHeight;
};

// ---- Rename dialog

class RenameBadge : public juce::Component
{
public:
    RenameBadge() : icon(glyph("assets/daw/row_menu_rename.svg", lightText, 16.0f)) { addAndMakeVisible(*icon); }
    void resized() override { icon->setBounds(getLocalBounds().withSizeKeepingCentre(16, 16)); }
    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colours::white.withAlpha(0.14f));
        g.fillEllipse(getLocalBounds().toFloat());
    }

private:
    std::unique_ptr<widgets::EditorAssetIcon> icon;
};
} // namespace

// ---- Colour choice

TimelineRowColorChoice::TimelineRowColorChoice(juce::Colour c, bool isSelected, std::string v, bool isClear, std::function<void()> tapped)
    : colour(c), selected(isSelected), clear(isClear), chosen(std::move(v)), onTap(std::move(tapped))
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // Made before setSize below, whose call to resized() puts the mark in its place.
    if (clear)
        addAndMakeVisible(*(mark = glyph("assets/daw/row_menu_color_reset.svg", juce::Colours::white.withAlpha(0.74f))));
    setSize(static_cast<int>(size), static_cast<int>(size));
}

// Only the disc takes the mouse. JUCE asks this when it looks for the component under the pointer,
// so a click in a corner of the square goes to what lies behind.
bool TimelineRowColorChoice::hitTest(int x, int y)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    return centre.getDistanceFrom({ static_cast<float>(x), static_cast<float>(y) }) <= getWidth() / 2.0f;
}

// A callback takes the place of closing: with onTap set the route stays open and chosen is not
// used.
void TimelineRowColorChoice::tap()
{
    if (onTap)
        onTap();
    else
        ui::Route::popFrom(*this, chosen);
}

void TimelineRowColorChoice::resized()
{
    if (mark != nullptr)
        mark->setBounds(getLocalBounds().withSizeKeepingCentre(static_cast<int>(glyphSize), static_cast<int>(glyphSize)));
}

void TimelineRowColorChoice::mouseUp(const juce::MouseEvent& e)
{
    // The release can come after the pointer has left the choice, so the disc is tested again
    // before the tap counts.
    if (hitTest(e.getPosition().x, e.getPosition().y))
        tap();
}

// To be called from the parent's paint with the parent's graphics, since getBounds() is in the
// parent's coordinates. The clearing choice has no colour of its own to glow with.
void TimelineRowColorChoice::paintGlowInParent(juce::Graphics& g) const
{
    if (clear || ! isVisible())
        return;
    juce::Path circle;
    circle.addEllipse(getBounds().toFloat().expanded(1.0f));
    juce::DropShadow(colour.withAlpha(0.28f), 10, {}).drawForPath(g, circle);
}

void TimelineRowColorChoice::paint(juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat();
    g.setColour(colour);
    g.fillEllipse(box);
    if (selected)
    {
        g.setColour(juce::Colours::white);
        g.drawEllipse(box.reduced(1.0f), 2.0f);
    }
    else
    {
        g.setColour(juce::Colours::white.withAlpha(clear ? 0.22f : 0.12f));
        g.drawEllipse(box.reduced(0.5f), 1.0f);
    }
    const auto centre = box.withSizeKeepingCentre(glyphSize, glyphSize);
    // The clearing choice already carries its glyph as a child in the same place, so there the
    // white ring alone shows the selection.
    if (! clear && selected)
        ui::drawKitIcon(g, ui::KitIcon::check, centre, juce::Colours::white);
}

// ---- Factories

std::unique_ptr<juce::Component> makeTimelineRowMenuSheet(const TimelineRowMenuModel& model, float maxHeight)
{
    // The nesting matters: the scroll view lies inside the surface, so the background stays put
    // while the lines move, and the cap outside limits both.
    auto scroll = std::make_unique<widgets::EditorPopupScrollView>(std::make_unique<RowMenuSheetBody>(model),
                                                                   ui::EdgeInsets::only(16.0f, 12.0f, 16.0f, 8.0f));
    auto surface = std::make_unique<widgets::EditorPopupSurface>(std::move(scroll), ui::EdgeInsets {}, 24.0f);
    return std::make_unique<HeightCap>(std::move(surface), maxHeight);
}

std::unique_ptr<juce::Component> makeTimelineIconPicker(std::int64_t currentIcon, const juce::String& title, int windowWidth, int windowHeight)
{
    // A window of 1000 by 700 gives 264 by 300, one of 300 by 400 gives 220 by 180. A window
    // narrower than 80 makes the width negative here, and the uses below raise it to 0.
    const float width = static_cast<float>(std::min(windowWidth - 80, 264));
    const float height = std::clamp(static_cast<float>(windowHeight - 260), 180.0f, 300.0f);
    widgets::TrameloShellDialog::Options options;
    options.padding = {};
    // The 40 is the body's margin of 20 on both sides, and the 10 is the inset beside the grid. At
    // a width of 264 the dialog may be 314 wide and the cells still get the full 264.
    options.maxWidth = std::max(width, 0.0f) + 40.0f + 10.0f;
    options.tint = juce::Colours::white.withAlpha(0.30f);
    options.frostRadius = ui::FrostedBackdrop::editorGlassRadius;
    return std::make_unique<widgets::TrameloShellDialog>(std::make_unique<IconPickerBody>(currentIcon, title, std::max(width, 0.0f) + 10.0f, height),
                                                         options);
}

// ---- Rename dialog

class TimelineNameInputDialog::Body : public juce::Component, public ui::PreferredHeight
{
public:
    // The text field belongs to the dialog and is only placed here, so the dialog's setup and
    // field must exist before the body is built. The buttons call back into the dialog, which does
    // the closing.
    explicit Body(TimelineNameInputDialog& d)
        : dialog(d), title(d.setup.title, lineStyle(lightText, true, 17.0f)),
          cancel(d.setup.cancelLabel, [this] { dialog.cancel(); }), save(d.setup.saveLabel, [this] { dialog.save(); }, true)
    {
        cancel.setComponentID("timeline_name_dialog_cancel");
        save.setComponentID("timeline_name_dialog_save");
        for (juce::Component* c : { static_cast<juce::Component*>(&badge), static_cast<juce::Component*>(&title),
                                    static_cast<juce::Component*>(&dialog.textField), static_cast<juce::Component*>(&cancel),
                                    static_cast<juce::Component*>(&save) })
            addAndMakeVisible(c);
    }
    // Comes to 198 in all: the two margins, the title row of 32, the field of 48, the buttons of
    // 44 and the spaces between them.
    float getPreferredHeight(float) const override { return 20.0f + 32.0f + 16.0f + fieldHeight + 18.0f + 44.0f + 20.0f; }
    void resized() override
    {
        auto b = getLocalBounds().toFloat().reduced(20.0f);
        auto top = b.removeFromTop(32.0f);
        badge.setBounds(top.removeFromLeft(32.0f).toNearestInt());
        top.removeFromLeft(10.0f);
        title.setBounds(top.toNearestInt());
        b.removeFromTop(16.0f);
        // Kept for paint, which draws the box a little wider than the field so that the rounded
        // ends stay clear of the text.
        fieldBox = b.removeFromTop(fieldHeight);
        dialog.textField.setBounds(fieldBox.reduced(6.0f, 0.0f).toNearestInt());
        b.removeFromTop(18.0f);
        auto buttons = b.removeFromTop(44.0f);
        // Cut from the right: save at the edge, then a space of 10, then cancel.
        save.setBounds(buttons.removeFromRight(112.0f).toNearestInt());
        buttons.removeFromRight(10.0f);
        cancel.setBounds(buttons.removeFromRight(112.0f).toNearestInt());
    }
    void paint(juce::Graphics& g) override
    {
        // The dialog's constructor makes the field's own background and outlines transparent, so
        // this box behind it is what shows.
        g.setColour(juce::Colours::white.withAlpha(0.10f));
        g.fillRoundedRectangle(fieldBox, 16.0f);
        g.setColour(juce::Colours::white.withAlpha(0.18f));
        g.drawRoundedRectangle(fieldBox.reduced(0.5f), 16.0f, 1.0f);
    }

private:
    static constexpr float fieldHeight = 48.0f;
    TimelineNameInputDialog& dialog;
    RenameBadge badge;
    ui::KitText title;
    widgets::TrameloShellDialogButton cancel, save;
    juce::Rectangle<float> fieldBox;
};

TimelineNameInputDialog::TimelineNameInputDialog(Setup s) : setup(std::move(s))
{
    setComponentID("timeline_name_dialog");
    textField.setComponentID("timeline_name_dialog_field");
    // Set before the text goes in, because a JUCE TextEditor uses a new font only for text
    // inserted afterwards.
    textField.setFont(juce::Font(15.0f));
    textField.setIndents(12, 14);
    textField.setInputRestrictions(setup.maxLength);
    // Typing is held to the limit; a longer name made elsewhere is kept whole.
    textField.setText(setup.initialText, false);
    textField.setHint(setup.hint, lightText.withAlpha(0.45f));
    textField.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    textField.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    textField.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    textField.setColour(juce::TextEditor::textColourId, lightText);
    ui::handEscapeToTheDialog(textField);
    textField.addListener(this);

    widgets::TrameloShellDialog::Options options;
    options.padding = {};
    options.radius = 24.0f;
    options.maxWidth = 420.0f;
    options.insetPadding = ui::EdgeInsets::only(20.0f, 56.0f, 20.0f, 16.0f);
    options.alignment = juce::Justification::centredTop;
    options.tint = juce::Colours::white.withAlpha(0.30f);
    options.frostRadius = ui::FrostedBackdrop::editorGlassRadius;
    // Body reads setup and takes in textField, so the frame is built after both are ready.
    frame = std::make_unique<widgets::TrameloShellDialog>(std::make_unique<Body>(*this), options);
    addAndMakeVisible(*frame);

    // The field takes the focus after the first frame, while the dialog still shows.
    async::FrameScheduler::current().callAfterNextFrame([self = juce::Component::SafePointer<TimelineNameInputDialog>(this)] {
        // The pointer is null if the dialog was deleted before the frame came, and closed covers
        // one that is on its way out but still exists, which must not take the focus back.
        if (self != nullptr && ! self->closed && self->textField.isShowing() && self->textField.getWantsKeyboardFocus())
            self->textField.grabKeyboardFocus();
    });
}

TimelineNameInputDialog::~TimelineNameInputDialog() { textField.removeListener(this); }

void TimelineNameInputDialog::resized() { frame->setBounds(getLocalBounds()); }

// Shifts the point into the frame's coordinates and leaves the answer to it. What the frame
// refuses is not taken by the dialog either, although the dialog may cover a larger area.
bool TimelineNameInputDialog::hitTest(int x, int y) { return frame->hitTest(x - frame->getX(), y - frame->getY()); }

// Trimmed as names are everywhere else: the field's own trim knows only ASCII
// spaces, and a Japanese input method types U+3000.
void TimelineNameInputDialog::save() { close(trimmed(textField.getText().toStdString())); }

void TimelineNameInputDialog::cancel() { close(std::nullopt); }

void TimelineNameInputDialog::close(std::optional<std::string> value)
{
    // The first close wins, so a save and a cancel in quick succession close only one route. The
    // flag is set before the focus is given up, so a call that comes back here meanwhile returns
    // at once.
    if (std::exchange(closed, true))
        return;
    textField.giveAwayKeyboardFocus();
    // The name goes out as a plain std::string, the type the opener awaits; closing without a
    // value gives the opener an empty optional. An empty name still counts as a value here.
    if (value.has_value())
        ui::Route::popFrom(*this, *value);
    else
        ui::Route::popFrom(*this);
}

} // namespace tramelo
