/*
 * Builds the choice pickers of the effects panel: a dialog, an anchored menu, tappable value
 * fields and a row of mode chips. Both pickers hand back the raw choice string through a route
 * result, which holds no value when the list is empty. Translated texts are for display and are
 * never what gets reported. The fields merely show a value and call their tap callback, so the
 * caller opens a picker from there and rebuilds or updates the field itself. Nearly all the
 * content is laid out by one small row component, whose fixed and free widths decide what
 * stretches.
 */
#include "app/widgets/effects_panel/choice_controls.h"

#include "app/ui/app_haptics.h"
#include "app/ui/kit_text.h"
#include "app/ui/navigator.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_chrome_icon.h"
#include "app/widgets/editor_control_density.h"
#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/editor_chrome_icon.h"
#include "app/widgets/effects_panel/effect_parameter_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo::widgets
{
namespace
{
using EditorChromeColours::offWhite;

constexpr float choiceListLimit = 360.0f, choiceMenuMinWidth = 124.0f, choiceMenuInset = 8.0f, choiceMenuHeightLimit = 320.0f;
constexpr float choiceInlineValueWidth = 76.0f, choiceMarkSize = 18.0f;

ui::KitText::Style choiceTextStyle(float size, bool bold, juce::Justification justification = juce::Justification::centredLeft)
{
    ui::KitText::Style s;
    s.size = size;
    s.semibold = bold;
    s.justification = justification;
    return s;
}

// Children left to right: fixed widths, and one (or none) taking what is left.
class ChoiceLineRow : public juce::Component, public ui::PreferredHeight, public ui::PreferredWidth
{
public:
    struct Slot
    {
        std::unique_ptr<juce::Component> view;
        std::optional<float> width; // none: the free width
    };

    // Takes ownership of the views. Each slot must hold one, as the constructor dereferences it
    // without a check.
    ChoiceLineRow(std::vector<Slot> s, float h, float g = 6.0f) : slots(std::move(s)), height(h), gap(g)
    {
        for (auto& slot : slots)
            addAndMakeVisible(*slot.view);
    }

    // The gaps lie between slots, so there is one fewer than there are slots. The empty case is
    // tested first because size() is unsigned and 0 - 1 would wrap to a huge number. A free slot
    // counts as zero here, which lets resized() subtract this sum to find what is left for it.
    float fixedWidth() const
    {
        float total = gap * static_cast<float>(slots.empty() ? 0 : slots.size() - 1);
        for (const auto& slot : slots)
            total += slot.width.value_or(0.0f);
        return total;
    }

    float getPreferredHeight(float) const override { return height; }
    // A row with a free slot fills its button; a button that centres its
    // content would otherwise shrink it to the width of its last layout, none.
    float getPreferredWidth() const override
    {
        const bool free = std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return ! s.width.has_value(); });
        return free ? std::numeric_limits<float>::max() : fixedWidth();
    }

    void resized() override
    {
        auto area = getLocalBounds().toFloat();
        // A title row 300 wide with a 28 px button and a 10 px gap has a fixed width of 38,
        // leaving 262 for the text. When the row is narrower than its fixed parts the free slot
        // gets zero. The whole remainder goes to each free slot, hence the limit of one per row.
        const auto free = std::max(0.0f, area.getWidth() - fixedWidth());
        for (auto& slot : slots)
        {
            // The running area stays in floats and each box is rounded on its own, so rounding
            // errors don't add up along the row.
            slot.view->setBounds(area.removeFromLeft(slot.width.value_or(free)).toNearestInt());
            area.removeFromLeft(gap);
        }
    }

private:
    std::vector<Slot> slots;
    float height, gap;
};

std::unique_ptr<juce::Component> choiceDropDownMark()
{
    return std::make_unique<EditorChromeIconView>(EditorChromeIcon::dropDown, choiceMarkSize, offWhite.withAlpha(0.8f));
}

float choiceTextWidth(const std::string& text, float size)
{
    // Measured with JUCE's default font in its plain weight, whatever style the text is drawn in
    // later. Rounding up keeps a fraction of a pixel from being cut off when the width is used for
    // a box.
    return std::ceil(juce::Font(size).getStringWidthFloat(utf8Text(text)));
}

// Without a mapping function the choice string itself is shown.
juce::String shownChoice(const ChoiceText& shown, const std::string& choice) { return shown ? shown(choice) : utf8Text(choice); }

// The inset box behind the dialog's title.
class ChoiceInsetBox : public juce::Component, public ui::PreferredHeight
{
public:
    ChoiceInsetBox(std::unique_ptr<juce::Component> c, EditorBoxDecoration d) : child(std::move(c)), decoration(d) { addAndMakeVisible(*child); }
    // The 24 and 16 are twice the 12 and 8 px insets that resized() takes off, so the numbers must
    // change together. A 28 px title row gives a box 44 px high.
    float getPreferredHeight(float width) const override { return ui::preferredHeightOf(*child, width - 24.0f) + 16.0f; }
    void paint(juce::Graphics& g) override { decoration.paint(g, getLocalBounds().toFloat()); }
    void resized() override { child->setBounds(getLocalBounds().reduced(12, 8)); }

private:
    std::unique_ptr<juce::Component> child;
    EditorBoxDecoration decoration;
};

} // namespace

float choiceDialogListHeightLimit(std::size_t choiceCount) noexcept
{
    // Grows with the number of choices until it reaches 360 px; from there on the list scrolls
    // instead of making the dialog taller.
    return std::min(static_cast<float>(choiceCount) * ChoiceDialog::rowHeight + 24.0f, choiceListLimit);
}

// The rows in a viewport no taller than the limit, 1 px hairlines between them.
class ChoiceDialog::List : public juce::Component, public ui::PreferredHeight
{
public:
    List(std::vector<std::unique_ptr<EditorGlassButton>> r) : rows(std::move(r))
    {
        // Children are added in row order. Body::paint relies on that order when it draws a line
        // above each child but the first.
        for (auto& row : rows)
            body.addAndMakeVisible(*row);
        // The false keeps the viewport from deleting the body, which is a member of this class and
        // not a heap object.
        viewport.setViewedComponent(&body, false);
        viewport.setScrollBarsShown(true, false);
        viewport.setScrollBarThickness(4);
        addAndMakeVisible(viewport);
    }

    float ownHeight() const { return static_cast<float>(rows.size()) * rowHeight + 2.0f * listPadding; }
    // ownHeight() is the full scrolled content, while this is the part shown at once, so a short
    // list takes no more room than its rows and padding.
    float getPreferredHeight(float) const override { return std::min(ownHeight(), choiceDialogListHeightLimit(rows.size())); }

    void resized() override
    {
        viewport.setBounds(getLocalBounds());
        // Read after the viewport has its bounds, since the width available to the content follows
        // from them.
        const auto width = viewport.getMaximumVisibleWidth();
        body.setSize(width, juce::roundToInt(ownHeight()));
        // Each row is made 1 px shorter than its pitch. The pixel left free is where the body's
        // hairline shows; a full-height row would cover it, as children paint over their parent.
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i]->setBounds(0, juce::roundToInt(listPadding + static_cast<float>(i) * rowHeight), width, juce::roundToInt(rowHeight) - 1);
    }

    juce::Viewport viewport;

private:
    class Body : public juce::Component
    {
    public:
        void paint(juce::Graphics& g) override
        {
            g.setColour(offWhite.withAlpha(0.10f));
            // Starting at 1 leaves the first row without a line above it. Child i draws its line
            // one pixel above its own top, in the gap below row i - 1.
            for (int i = 1; i < getNumChildComponents(); ++i)
                g.fillRect(0, getChildComponent(i)->getY() - 1, getWidth(), 1);
        }
    };

    // Owns the buttons; the body has them as children without owning them.
    std::vector<std::unique_ptr<EditorGlassButton>> rows;
    Body body;
};

// Works from the inside out: rows, list, title box, cancel button, then the alert that takes them
// all. Every piece is moved into its holder, so the raw pointers kept in rows, list and
// closeButton are taken just before each move and stay valid as long as the alert lives.
ChoiceDialog::ChoiceDialog(const ChoiceList& choices, std::optional<std::string> current, const juce::String& title, const ChoiceText& shown)
{
    std::vector<std::unique_ptr<EditorGlassButton>> made;
    for (const auto& choice : choices)
    {
        // With no current value, or one that isn't in the list, no row is marked. If the list
        // repeats the current value, each copy is marked.
        const bool isCurrent = current && *current == choice;
        std::vector<ChoiceLineRow::Slot> slots;
        const auto text = shownChoice(shown, choice);
        slots.push_back({ std::make_unique<ui::KitText>(text, choiceTextStyle(15.0f, isCurrent)), std::nullopt });
        if (isCurrent)
            slots.push_back({ std::make_unique<EditorChromeIconView>(EditorChromeIcon::check, choiceMarkSize, offWhite), choiceMarkSize });
        EditorGlassButton::Look look;
        look.radius = 12.0f;
        look.padding = ui::EdgeInsets::symmetric(14.0f, 0.0f);
        look.centreContent = false;
        look.selected = isCurrent;
        // The choice is captured by copy because the list belongs to the caller and may be gone
        // when the row is pressed. The route is popped with this raw string, not with the
        // translated text on the row. Capturing this is sound since the dialog owns the row
        // through its alert.
        auto row = std::make_unique<EditorGlassButton>(std::make_unique<ChoiceLineRow>(std::move(slots), rowHeight - 1.0f), look,
                                                      [this, choice] { ui::Route::popFrom(*this, choice); });
        row->setTitle(text);
        rows.push_back(row.get());
        made.push_back(std::move(row));
    }
    auto listView = std::make_unique<List>(std::move(made));
    list = listView.get();

    EditorGlassButton::Look closeLook;
    closeLook.fill = offWhite.withAlpha(0.12f);
    closeLook.radius = 14.0f;
    // Pops without a value, as the cancel button does, so closing the dialog is never mistaken for
    // a pick.
    auto close = std::make_unique<EditorGlassButton>(std::make_unique<EditorChromeIconView>(EditorChromeIcon::close, 16.0f, offWhite), closeLook,
                                                     [this] { ui::Route::popFrom(*this); });
    // The button shows just an icon, so its name for accessibility has to be set here.
    close->setTitle(ui::tr("Close"));
    closeButton = close.get();
    auto titleText = std::make_unique<ui::KitText>(title, choiceTextStyle(16.0f, true));
    std::vector<ChoiceLineRow::Slot> titleSlots;
    titleSlots.push_back({ std::move(titleText), std::nullopt });
    titleSlots.push_back({ std::move(close), 28.0f });
    auto titleBox = std::make_unique<ChoiceInsetBox>(std::make_unique<ChoiceLineRow>(std::move(titleSlots), 28.0f, 10.0f), trameloFxInsetDecoration(true));

    std::vector<EditorAlertAction> actions;
    auto cancelStyle = trameloFxGhostButtonStyle();
    cancelStyle.onPressed = [this] { ui::Route::popFrom(*this); };
    auto cancel = std::make_unique<EditorPopupButton>(ui::tr("Cancel"), cancelStyle);
    cancel->setComponentID("choice_dialog_cancel");
    actions.emplace_back(std::unique_ptr<juce::Component>(std::move(cancel)));

    alert = std::make_unique<EditorGlassAlertDialog>(std::move(titleBox), std::move(listView), std::move(actions));
    addAndMakeVisible(*alert);
}

ChoiceDialog::~ChoiceDialog() = default;

// The list belongs to the alert; the reference is good for as long as the dialog exists.
juce::Viewport& ChoiceDialog::getList() noexcept { return list->viewport; }

void ChoiceDialog::resized() { alert->setBounds(getLocalBounds()); }

// The dialog fills its whole route, so the alert decides which points count as a hit. Elsewhere
// the mouse event goes to whatever lies behind this component.
bool ChoiceDialog::hitTest(int x, int y) { return alert->hitTest(x, y); }

juce::String choiceDialogTitle(const juce::String& parameterName)
{
    // Translates the template before filling in the name, so the lookup key stays the same for
    // every parameter and a translation can put the name where its grammar wants it. In English,
    // "Mode" gives "Select Mode".
    return ui::tr("Select {name}").replace("{name}", parameterName);
}

ui::RouteResult<std::string> showTrameloChoiceDialog(const ChoiceList& choices, const juce::Component& context,
                                                     std::optional<std::string> current, const juce::String& title,
                                                     ChoiceText shown)
{
    // With nothing to choose from, the result is complete at once: no dialog, no haptic, and a
    // caller waiting on it still gets its answer.
    if (choices.empty())
        return ui::RouteResult<std::string>::completed(std::nullopt);
    ui::AppHaptics::impact(ui::AppHapticImpact::medium);
    // The builder reads its arguments by reference, so it is valid only until this function
    // returns.
    return showEditorGlassDialog<std::string>([&] { return std::make_unique<ChoiceDialog>(choices, current, title, shown); }, context);
}

// Places the menu over the bottom edge of its anchor, overlapping it by 1 px, and pushes it back
// inside the overlay. The four position values are insets from the overlay's left, top, right and
// bottom edges, not a width and height. For an anchor at 300, 100 sized 80 by 34 in a 400 by 800
// overlay, the width is raised to 124, left drops from 300 to 268, top is 133, and the right and
// bottom insets are 8 and 667.
AnchoredMenuPlacement anchoredChoiceMenuPlacement(juce::Rectangle<float> anchor, juce::Point<float> overlay) noexcept
{
    const auto width = std::max(anchor.getWidth(), choiceMenuMinWidth);
    // When the overlay is too small for the range, its lower bound wins.
    const auto keep = [](float v, float low, float high) { return std::max(low, std::min(v, high)); };
    const auto left = keep(anchor.getX(), choiceMenuInset, overlay.x - width - choiceMenuInset);
    const auto top = keep(anchor.getBottom() - 1.0f, choiceMenuInset, overlay.y - choiceMenuInset);
    return { { left, top, overlay.x - left - width, overlay.y - top }, width };
}

ui::RouteResult<std::string> showTrameloAnchoredChoiceMenu(const juce::Component* anchor, const ChoiceList& choices,
                                                           const juce::Component& pageContext, std::optional<std::string> current,
                                                           std::function<void(const std::string&)> onSelected)
{
    if (choices.empty())
        return ui::RouteResult<std::string>::completed(std::nullopt);
    ui::AppHaptics::impact(ui::AppHapticImpact::light);
    auto* overlay = ui::Navigator::of(pageContext);
    // The menu's position needs the anchor's place within the navigator. With no anchor, no
    // navigator, or an anchor outside it, that can't be worked out, so the centred dialog is used
    // instead.
    if (anchor == nullptr || overlay == nullptr || ! overlay->isParentOf(anchor))
    {
        auto result = showTrameloChoiceDialog(choices, pageContext, current, ui::tr("Select"));
        // A dismissal arrives as an empty optional and is not reported. The same result is also
        // returned, so a caller that handles both it and onSelected would act twice on one pick.
        result.then([onSelected](std::optional<std::string> picked) {
            if (picked && onSelected)
                onSelected(*picked);
        });
        return result;
    }
    const auto anchorBox = overlay->getLocalArea(anchor, anchor->getLocalBounds()).toFloat();
    const auto placement = anchoredChoiceMenuPlacement(anchorBox, { static_cast<float>(overlay->getWidth()), static_cast<float>(overlay->getHeight()) });
    const auto itemHeight = EditorControlDensity::textHeight(36.0f, 12.2f);
    EditorMenuConstraints constraints;
    // Equal limits pin the menu to the width used for its placement; any other width would make
    // the right inset wrong.
    constraints.minWidth = constraints.maxWidth = placement.width;
    // The menu is as high as its items up to 320 px. At 36 px an item, eight need 288 and fit,
    // while nine would need 324 and are held to 320.
    constraints.maxHeight = std::min(static_cast<float>(choices.size()) * itemHeight, choiceMenuHeightLimit);
    std::vector<EditorGlassMenuItem<std::string>> items;
    for (const auto& choice : choices)
    {
        const bool isCurrent = current && *current == choice;
        // Each item carries a function that makes a new view on every call. It captures copies, so
        // it does not depend on the caller's list or on the loop variables.
        items.push_back({ choice, true, itemHeight, [choice, isCurrent, itemHeight] {
                             std::vector<ChoiceLineRow::Slot> slots;
                             slots.push_back({ std::make_unique<ui::KitText>(utf8Text(choice), choiceTextStyle(12.2f, isCurrent)), std::nullopt });
                             if (isCurrent)
                                 slots.push_back({ std::make_unique<EditorChromeIconView>(EditorChromeIcon::check, 16.0f, offWhite), 16.0f });
                             auto row = std::make_unique<ChoiceLineRow>(std::move(slots), itemHeight);
                             // Both returns convert to the base pointer explicitly, as a lambda
                             // without a declared return type needs the same type from each.
                             if (! isCurrent)
                                 return std::unique_ptr<juce::Component>(std::move(row));
                             return std::unique_ptr<juce::Component>(std::make_unique<ChoiceInsetBox>(
                                 std::move(row), EditorBoxDecoration { offWhite.withAlpha(0.08f), 8.0f, std::nullopt }));
                         } });
    }
    auto result = showEditorGlassMenu<std::string>(*anchor, items, placement.position, constraints);
    result.then([onSelected](std::optional<std::string> picked) {
        if (picked && onSelected)
            onSelected(*picked);
    });
    return result;
}

std::unique_ptr<EditorEffectControl> buildTrameloChoiceField(std::function<void()> onTap, const std::string& value)
{
    std::vector<ChoiceLineRow::Slot> slots;
    // The text takes the free width, which pushes the drop-down mark to the right end of the
    // field.
    slots.push_back({ std::make_unique<ui::KitText>(utf8Text(value), choiceTextStyle(13.0f, false)), std::nullopt });
    slots.push_back({ choiceDropDownMark(), choiceMarkSize });
    EditorEffectControl::Options o;
    o.label = utf8Text(value);
    o.onTap = std::move(onTap);
    o.padding = ui::EdgeInsets::symmetric(10.0f, 0.0f);
    o.height = 34.0f;
    return std::make_unique<EditorEffectControl>(std::make_unique<ChoiceLineRow>(std::move(slots), 34.0f, 4.0f), o);
}

std::unique_ptr<EditorEffectControl> buildTrameloInlineChoiceField(std::function<void()> onTap, const std::string& value)
{
    // This field hugs its content, so the text gets a fixed width instead of the free one. Longer
    // values are held to 76 px.
    const auto valueWidth = std::min(choiceTextWidth(value, 12.0f), choiceInlineValueWidth);
    std::vector<ChoiceLineRow::Slot> slots;
    slots.push_back({ std::make_unique<ui::KitText>(utf8Text(value), choiceTextStyle(12.0f, false)), valueWidth });
    slots.push_back({ choiceDropDownMark(), choiceMarkSize });
    auto row = std::make_unique<ChoiceLineRow>(std::move(slots), 28.0f, 2.0f);
    // Must be read before the row is moved into the control. The 12 is the 6 px padding on both
    // sides: a 40 px text gives 40 + 2 + 18 = 60 for the row and 72 for the field.
    const auto width = row->fixedWidth() + 12.0f;
    EditorEffectControl::Options o;
    o.label = utf8Text(value);
    o.onTap = std::move(onTap);
    o.padding = ui::EdgeInsets::symmetric(6.0f, 0.0f);
    o.width = width;
    o.height = 28.0f;
    return std::make_unique<EditorEffectControl>(std::move(row), o);
}

std::unique_ptr<EditorEffectControl> buildTrameloChoiceSettingTile(const std::string& parameterName, std::function<void()> onTap,
                                                                   const std::string& value)
{
    auto valueStyle = choiceTextStyle(13.0f, true, juce::Justification::centredRight);
    valueStyle.singleLineShrinkToFit = true;
    std::vector<ChoiceLineRow::Slot> slots;
    slots.push_back({ std::make_unique<ui::KitText>(utf8Text(parameterName), choiceTextStyle(13.0f, false)), std::nullopt });
    // The value is drawn semibold but measured in the plain weight, with 4 px added. A 50 px text
    // gets 54, and one of 200 is held to 140, where shrink-to-fit takes over; the name receives
    // the rest of the row.
    slots.push_back({ std::make_unique<ui::KitText>(utf8Text(value), valueStyle), std::min(choiceTextWidth(value, 13.0f) + 4.0f, 140.0f) });
    slots.push_back({ choiceDropDownMark(), choiceMarkSize });
    EditorEffectControl::Options o;
    o.label = utf8Text(parameterName + ": " + value);
    o.onTap = std::move(onTap);
    o.padding = ui::EdgeInsets::symmetric(12.0f, 0.0f);
    o.height = 40.0f;
    return std::make_unique<EditorEffectControl>(std::make_unique<ChoiceLineRow>(std::move(slots), 40.0f), o);
}

// Selection is fixed at construction: pressing a chip reports the choice but doesn't move the
// mark, so showing a new current value takes a new tile.
ModeSelectorTile::ModeSelectorTile(const ChoiceList& choices, const juce::String& parameterName,
                                   std::function<void(const std::string&)> onSelected, bool c, std::optional<std::string> current,
                                   const ChoiceText& shown)
    : compact(c)
{
    name = std::make_unique<ui::KitText>(parameterName, choiceTextStyle(12.0f, false));
    addAndMakeVisible(*name);
    for (const auto& choice : choices)
    {
        const bool selected = current && *current == choice;
        auto chipText = choiceTextStyle(12.0f, selected, juce::Justification::centred);
        chipText.singleLineShrinkToFit = true;
        const auto text = shownChoice(shown, choice);
        // Kept for flow(), which measures these strings to size the chips. One text is added per
        // chip, in the same order, and resized() pairs them by index.
        texts.push_back(text.toStdString());
        EditorEffectControl::Options o;
        o.label = parameterName + ": " + text;
        o.onTap = [onSelected, choice] {
            if (onSelected)
                onSelected(choice);
        };
        o.radius = chipHeight / 2.0f;
        o.padding = ui::EdgeInsets::symmetric(10.0f, 0.0f);
        o.height = chipHeight;
        o.selected = selected;
        o.filled = true;
        auto chip = std::make_unique<EditorEffectControl>(std::make_unique<ui::KitText>(text, chipText), o);
        addAndMakeVisible(*chip);
        // chips is the ordered view used for layout, while owned keeps the buttons alive; the
        // pointer is taken before the move empties chip.
        chips.push_back(chip.get());
        owned.push_back(std::move(chip));
    }
}

// Lays the chips out like words in a paragraph and returns one box per text. In a width of 200,
// texts of 92 and 72 px make chips of 120 and 100; the second would pass the edge, so it starts a
// new line.
std::vector<juce::Rectangle<float>> ModeSelectorTile::flow(float width, float top) const
{
    std::vector<juce::Rectangle<float>> boxes;
    float x = 0.0f, y = top;
    for (const auto& text : texts)
    {
        const auto w = std::min(width, choiceTextWidth(text, 12.0f) + 28.0f);
        // The test for x > 0 keeps the first chip of a line from wrapping, which would leave an
        // empty line above it. As w is capped at the full width, a chip on its own line fits.
        if (x > 0.0f && x + w > width)
        {
            x = 0.0f;
            y += chipHeight + chipGap;
        }
        boxes.emplace_back(x, y, w, chipHeight);
        x += w + chipGap;
    }
    return boxes;
}

float ModeSelectorTile::getPreferredHeight(float width) const
{
    if (compact)
        return chipHeight;
    // Uses the same starting height as resized(), or the reported height would not match the
    // layout. Lines only move downwards, so the last box has the lowest edge; without chips just
    // the name's height remains.
    const auto boxes = flow(width, nameHeight + chipGap);
    return boxes.empty() ? nameHeight : boxes.back().getBottom();
}

void ModeSelectorTile::resized()
{
    const auto width = static_cast<float>(getWidth());
    if (compact)
    {
        auto area = getLocalBounds().toFloat();
        name->setBounds(area.removeFromLeft(compactNameWidth).toNearestInt());
        const auto count = static_cast<float>(chips.size());
        // Splits the room beside the name evenly, after taking off the gaps between chips. With
        // three chips in 200 px and gaps of 4, each would get (200 - 8) / 3 = 64. The count is
        // checked first to avoid dividing by zero.
        const auto share = count > 0.0f ? (area.getWidth() - chipGap * (count - 1.0f)) / count : 0.0f;
        for (auto* chip : chips)
        {
            // The slice is as tall as the tile, so the chip is cut to its own height and centred
            // in it.
            chip->setBounds(area.removeFromLeft(share).withSizeKeepingCentre(share, chipHeight).toNearestInt());
            area.removeFromLeft(chipGap);
        }
        return;
    }
    name->setBounds(0, 0, getWidth(), static_cast<int>(nameHeight));
    const auto boxes = flow(width, nameHeight + chipGap);
    for (std::size_t i = 0; i < chips.size(); ++i)
        chips[i]->setBounds(boxes[i].toNearestInt());
}

std::unique_ptr<ModeSelectorTile> buildDegradeModeSelectorTile(const ChoiceList& choices, const juce::String& parameterName,
                                                               std::function<void(const std::string&)> onSelected, bool compact,
                                                               std::optional<std::string> current, const ChoiceText& shown)
{
    // The mapping function need not outlive this call: the tile turns every choice into its shown
    // text during construction and doesn't keep the function.
    return std::make_unique<ModeSelectorTile>(choices, parameterName, std::move(onSelected), compact, std::move(current), shown);
}

EditorBoxDecoration trameloFxInsetDecoration(bool selected)
{
    return { offWhite.withAlpha(selected ? 0.10f : 0.05f), 18.0f, offWhite.withAlpha(selected ? 0.22f : 0.10f) };
}

// Leaves onPressed unset; the caller fills it in before building the button, as the dialog does
// for Cancel.
EditorPopupButton::Options trameloFxGhostButtonStyle()
{
    EditorPopupButton::Options o;
    o.height = 34.0f;
    o.color = offWhite.withAlpha(0.08f);
    o.padding = ui::EdgeInsets::symmetric(16.0f, 0.0f);
    return o;
}

} // namespace tramelo::widgets
