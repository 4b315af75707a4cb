/*
 * Builds the plug-in manager dialog and the settings card that opens it. State flows one way:
 * rebuild() takes a snapshot through actions.read, filters its catalogue, refreshes the texts and
 * views, then places them through resized(). Presses go out through the action callbacks, and what
 * they changed is seen when the next rebuild reads a new snapshot, which for the asynchronous
 * operations follows their completion in thenRebuild(). Cards and folder chips are matched by key
 * with the new snapshot, so those with unchanged content survive. resized() reads buttons,
 * captions and visibility that rebuild() prepares, so the constructor has to rebuild before the
 * first layout.
 */
#include "app/widgets/effects_panel/plugin_manager_dialog.h"

#include "app/core/iso8601.h"
#include "app/core/start_without_waiting.h"
#include "app/core/text_units.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialog_field_keys.h"
#include "app/ui/kit_icon.h"
#include "app/ui/navigator.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"
#include "app/widgets/project_settings_action_card.h"
#include "app/ui/primary_presses_only.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace tramelo::widgets
{
namespace
{
const juce::Colour managerText(0xFFF4F4F4);
// The first byte is alpha: 0x99 is 153 of 255, so this is the main text colour at 60 percent over
// whatever lies behind it.
const juce::Colour managerDimText(0x99F4F4F4);
const juce::Colour managerAccent(0xFF8FB8FF);
const juce::Colour managerAmber(0xFFFFC107);

// Decodes as UTF-8 explicitly, because juce::String's plain char constructor expects ASCII while
// plug-in names, folder paths and translations can hold other characters.
juce::String managerUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

juce::String managerTr(const L10nContext& context, const char* english)
{
    return managerUtf8(L10n::translate(context, english));
}

// A missing key and a value that is not a string, such as a number, both give an empty string, so
// callers need to test for emptiness alone.
std::string managerEntryText(const Json& entry, const char* key)
{
    const auto found = entry.find(key);
    return found != entry.end() && found->is_string() ? trimmed(found->get<std::string>()) : std::string();
}

std::string managerLocalTime(std::int64_t ms)
{
    const auto local = localParts(ms);
    char text[48];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01. A four-digit year
    // gives 23 characters, well within the buffer, and snprintf would cut a longer text instead of
    // overrunning it.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millisecondsOf(ms));
    return text;
}

void styleManagerLabel(juce::Label& label, float size, bool bold, juce::Colour colour)
{
    label.setFont(juce::Font(size, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour(juce::Label::textColourId, colour);
    label.setMinimumHorizontalScale(1.0f);   // cut with an ellipsis, never squeezed
    label.setJustificationType(juce::Justification::centredLeft);
}

// A pill-shaped label of the dialog's chips.
void paintManagerChip(juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text)
{
    g.setColour(juce::Colours::white.withAlpha(0.10f));
    g.fillRoundedRectangle(box, box.getHeight() / 2.0f);
    g.setColour(managerText);
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    g.drawText(text, box.reduced(8.0f, 0.0f), juce::Justification::centred, true);
}

// Has to measure with the same font as paintManagerChip. The 18 covers that function's inset of 8
// on both sides plus 2 spare, so a text 40 wide gets a chip of 58 and 42 to draw in, and is not
// cut by rounding.
float managerChipWidth(const juce::String& text)
{
    return juce::Font(11.0f, juce::Font::bold).getStringWidthFloat(text) + 18.0f;
}

enum class ManagerGlyph
{
    eye,
    eyeCrossed,
};

void paintManagerGlyph(juce::Graphics& g, ManagerGlyph glyph, juce::Rectangle<float> box, juce::Colour colour)
{
    g.setColour(colour);
    const auto c = box.getCentre();
    const auto r = box.getWidth() * 0.36f;
    switch (glyph)
    {
        case ManagerGlyph::eye:
        case ManagerGlyph::eyeCrossed:
        {
            juce::Path eye;
            // JUCE measures arc angles clockwise from twelve o'clock, so this arc, centred below
            // the middle, is the upper lid and the next one the lower. With radius 1.35r and angle
            // 0.85 the ends lie about 1.01r to each side and 0.89r from the arc's centre in
            // height, which the 0.9r offset cancels, so the lids meet in the corners. Changing one
            // of the three numbers alone pulls them apart.
            eye.addCentredArc(c.x, c.y + r * 0.9f, r * 1.35f, r * 1.35f, 0.0f, -0.85f, 0.85f, true);
            eye.addCentredArc(c.x, c.y - r * 0.9f, r * 1.35f, r * 1.35f, 0.0f, juce::MathConstants<float>::pi - 0.85f,
                              juce::MathConstants<float>::pi + 0.85f, true);
            g.strokePath(eye, juce::PathStrokeType(1.6f));
            g.fillEllipse(juce::Rectangle<float>(r * 0.7f, r * 0.7f).withCentre(c));
            if (glyph == ManagerGlyph::eyeCrossed)
                g.drawLine(c.x - r, c.y + r, c.x + r, c.y - r, 1.8f);
            break;
        }
    }
}

// A small round button drawing one glyph.
class ManagerGlyphButton final : public ui::PrimaryClickButton
{
public:
    explicit ManagerGlyphButton(std::function<void(juce::Graphics&, juce::Rectangle<float>, juce::Colour)> draw)
        : ui::PrimaryClickButton(juce::String()), drawGlyph(std::move(draw))
    {
    }

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto box = getLocalBounds().toFloat();
        if (isEnabled() && (highlighted || down))
        {
            g.setColour(juce::Colours::white.withAlpha(down ? 0.16f : 0.08f));
            g.fillEllipse(box);
        }
        // The inset of 6 on each side leaves a 20 pixel glyph in a 32 pixel button and 8 pixels in
        // the 20 pixel folder cross. The dimmed colour is an offer to the draw function, which may
        // use its own.
        drawGlyph(g, box.reduced(6.0f), isEnabled() ? managerText : managerText.withAlpha(0.3f));
    }

private:
    std::function<void(juce::Graphics&, juce::Rectangle<float>, juce::Colour)> drawGlyph;
};

// The filter menu's button content: the filter's label and a down arrow.
class ManagerFilterCaption final : public juce::Component, public ui::PreferredWidth, public ui::PreferredHeight
{
public:
    // The caption lies inside the button, so it lets mouse events through; otherwise it would take
    // the presses meant for the button.
    explicit ManagerFilterCaption(juce::String textToShow) : text(std::move(textToShow)) { setInterceptsMouseClicks(false, false); }
    // The 22 is the 16 pixel arrow that paint() cuts off on the right plus 6 spare, measured with
    // the font used there.
    float getPreferredWidth() const override { return juce::Font(14.0f, juce::Font::bold).getStringWidthFloat(text) + 22.0f; }
    float getPreferredHeight(float) const override { return 20.0f; }
    void paint(juce::Graphics& g) override
    {
        auto box = getLocalBounds().toFloat();
        ui::drawKitIcon(g, ui::KitIcon::chevronDown, box.removeFromRight(16.0f).withSizeKeepingCentre(16.0f, 16.0f), managerText);
        g.setColour(managerText);
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        g.drawText(text, box, juce::Justification::centredLeft, true);
    }

private:
    juce::String text;
};

EditorPopupButton::Options managerButtonOptions(std::function<void()> pressed, std::optional<float> width = {})
{
    EditorPopupButton::Options o;
    o.onPressed = std::move(pressed);
    o.height = 36.0f;
    o.width = width;
    // A fixed width gets no padding: 14 on both sides would leave 8 of the close button's 36
    // pixels for its 18 pixel icon.
    o.padding = width ? ui::EdgeInsets {} : ui::EdgeInsets::symmetric(14.0f, 0.0f);
    return o;
}
} // namespace

std::string desktopPluginManagerStatus(const DesktopPluginManagerState& state, const L10nContext& context)
{
    // Counts the whole catalogue, hidden entries included, so neither the search nor the filter
    // changes this number.
    const auto count = std::to_string(state.catalogue.size());
    if (state.rescanRunning)
        return L10n::translateWithParams(context, "{scanned} scanned · {found} found",
                                         { { "scanned", std::to_string(state.scannedCount) }, { "found", count } });
    // Parts are appended only when there is something to tell: 12 entries with 2 failures and no
    // known rescan give "12 cached plug-ins - 2 failed validation". While a rescan runs the
    // function has already returned, so old failures and times do not mix with the progress.
    auto text = L10n::translateWithParams(context, "{count} cached plug-ins", { { "count", count } });
    if (state.failureCount >= 1)
        text += " - " + L10n::translateWithParams(context, "{count} failed validation", { { "count", std::to_string(state.failureCount) } });
    if (state.lastRescanAtMs.has_value())
        text += " - " + L10n::translateWithParams(context, "Last rescan {time}", { { "time", managerLocalTime(*state.lastRescanAtMs) } });
    return text;
}

// ---- One plug-in card

class DesktopPluginManagerDialog::Card final : public juce::Component
{
public:
    // A card is fixed once made: it has no setters, and its look comes from the entry and the
    // dialog's language. A changed mark therefore shows up as a new card, made when the entry's
    // text differs at a rebuild.
    Card(DesktopPluginManagerDialog& owner, const Json& entry)
        : id(desktopPluginId(entry)), hidden(desktopPluginHidden(entry)), shownEntry(entry.dump())
    {
        const auto nameText = managerEntryText(entry, "name");
        name = nameText.empty() ? managerTr(owner.context, "Plugin") : managerUtf8(nameText);
        // Keys stay the same in every language.
        const auto keyName = nameText.empty() ? juce::String("Plugin") : name;
        // The order matters when space is short, since paint() fills the line from the left: the
        // kind comes first and the "Hidden" chip is the first to be cut or dropped.
        chips.push_back(managerTr(owner.context, desktopPluginIsInstrument(entry) ? "Instrument" : "Effect"));
        for (const char* key : { "format", "manufacturer" })
            if (auto text = managerEntryText(entry, key); ! text.empty())
                chips.push_back(managerUtf8(text));
        if (hidden)
            chips.push_back(managerUtf8(L10n::translate(owner.context, "Hidden")));
        const bool favourite = desktopPluginFavorite(entry);
        // The mark is captured by value, so the drawing does not reach back into the card or the
        // entry. A favourite's star stays amber whatever colour the button passes, even when
        // disabled.
        favoriteButton = std::make_unique<ManagerGlyphButton>([favourite](juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour) {
            drawFxGlyph(g, favourite ? FxGlyph::star : FxGlyph::starOutline, box, favourite ? managerAmber : colour);
        });
        favoriteButton->setTooltip(managerUtf8(L10n::translate(owner.context, favourite ? "Remove favorite" : "Favorite plugin")));
        favoriteButton->setComponentID("desktop_plugin_favorite_" + keyName);
        // The button draws a glyph and has no text, so the tooltip doubles as the title that
        // accessibility clients read.
        favoriteButton->setTitle(favoriteButton->getTooltip());
        visibilityButton = std::make_unique<ManagerGlyphButton>([hide = hidden](juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour) {
            paintManagerGlyph(g, hide ? ManagerGlyph::eyeCrossed : ManagerGlyph::eye, box, colour);
        });
        visibilityButton->setTooltip(managerUtf8(L10n::translate(owner.context, hidden ? "Show in Tramelo" : "Hide from Tramelo")));
        visibilityButton->setComponentID("desktop_plugin_visibility_" + keyName);
        visibilityButton->setTitle(visibilityButton->getTooltip());
        for (auto* button : { favoriteButton.get(), visibilityButton.get() })
        {
            // Both operations address the plug-in by its id, so an entry without one is still
            // listed but its buttons are disabled.
            button->setEnabled(! id.empty());
            addAndMakeVisible(*button);
        }
        // The dialog owns its cards, so the reference to it holds for as long as the button
        // exists. The press does not touch the card's look; that follows from the entry read back
        // after the operation.
        favoriteButton->onClick = [&owner, id = id] { owner.thenRebuild(owner.actions.toggleFavorite(id), "Plugin favorite toggle"); };
        visibilityButton->onClick = [&owner, id = id] { owner.thenRebuild(owner.actions.toggleHidden(id), "Plugin hide toggle"); };
    }

    void paint(juce::Graphics& g) override
    {
        auto box = getLocalBounds().toFloat().reduced(0.0f, 3.0f);
        g.setColour(juce::Colours::white.withAlpha(hidden ? 0.03f : 0.07f));
        g.fillRoundedRectangle(box, 14.0f);
        // Keeps the text clear of the two buttons, which resized() places in the last 10 + 32 + 4
        // + 32 = 78 pixels. The 14 of the inset and these 80 end the text 94 from the edge, a gap
        // of 16.
        auto inner = box.reduced(14.0f, 8.0f).withTrimmedRight(80.0f);
        g.setColour(hidden ? managerDimText.withAlpha(0.5f) : managerText);
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        g.drawText(name, inner.removeFromTop(20.0f), juce::Justification::centredLeft, true);
        inner.removeFromTop(4.0f);
        // In a card 64 high, 64 - 6 - 16 = 42 remain inside and the name with its gap takes 24, so
        // this line is 18 high: removeFromTop gives no more than is left.
        auto line = inner.removeFromTop(20.0f);
        for (const auto& chip : chips)
        {
            // A chip that does not fit takes the rest of the line and its text is cut with an
            // ellipsis: with 50 left, a chip wanting 70 gets 50. The next one then finds no width
            // and the loop ends.
            const auto w = std::min(managerChipWidth(chip), line.getWidth());
            if (w <= 0.0f)
                break;
            paintManagerChip(g, line.removeFromLeft(w), chip);
            line.removeFromLeft(6.0f);
        }
    }

    void resized() override
    {
        auto area = getLocalBounds().reduced(10, 0);
        visibilityButton->setBounds(area.removeFromRight(32).withSizeKeepingCentre(32, 32));
        area.removeFromRight(4);
        favoriteButton->setBounds(area.removeFromRight(32).withSizeKeepingCentre(32, 32));
    }

    const std::string id;
    const bool hidden;
    // What the card was made from: an unchanged entry keeps its card.
    const std::string shownEntry;
    juce::String name;
    std::vector<juce::String> chips;
    std::unique_ptr<ManagerGlyphButton> favoriteButton, visibilityButton;
};

// ---- One search folder with its cross

class DesktopPluginManagerDialog::FolderChip final : public juce::Component
{
public:
    FolderChip(DesktopPluginManagerDialog& owner, std::string folder)
        : path(std::move(folder)), remove([](juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour) {
              ui::drawKitIcon(g, ui::KitIcon::close, box, colour);
          })
    {
        // Copies the member path, which is already set because it is declared before the button;
        // the constructor's parameter has been moved from by now.
        remove.onClick = [&owner, path = path] { owner.thenRebuild(owner.actions.removeFolder(path), "Plugin folder removal"); };
        addAndMakeVisible(remove);
        setTitle(managerUtf8(path));
    }

    // The text part is capped at 260, so a long path gets a chip of 286 and is cut when drawn. The
    // 26 makes room for the 24 pixel cross area. A text 100 wide gives 118 + 26 = 144, of which
    // paint() leaves 106 for the text.
    int preferredWidth() const { return static_cast<int>(std::min(260.0f, managerChipWidth(managerUtf8(path)))) + 26; }

    void paint(juce::Graphics& g) override
    {
        // Draws the pill without text, since the path is set left-aligned below and has to end
        // before the cross instead of being centred over the whole chip.
        paintManagerChip(g, getLocalBounds().toFloat().withTrimmedRight(4.0f), {});
        g.setColour(managerText);
        g.setFont(juce::Font(11.0f, juce::Font::bold));
        g.drawText(managerUtf8(path), getLocalBounds().toFloat().reduced(9.0f, 0.0f).withTrimmedRight(20.0f), juce::Justification::centredLeft,
                   true);
    }

    void resized() override { remove.setBounds(getLocalBounds().removeFromRight(24).withSizeKeepingCentre(20, 20)); }

    const std::string path;
    ManagerGlyphButton remove;
};

namespace
{
// The views for `wanted` in its order: an old view whose key an item has is
// kept, any other item gets a new one; views matching nothing go. Each key is
// made once, so a rebuild stays linear in the list.
template <typename View, typename Item, typename ViewKey, typename ItemKey, typename Make>
std::vector<std::unique_ptr<View>> keepManagerViews(std::vector<std::unique_ptr<View>> old, const std::vector<Item>& wanted, ViewKey viewKey,
                                                    ItemKey itemKey, Make make)
{
    // A multimap, so that equal keys each keep a view: a folder listed twice needs two chips, and
    // both are found again.
    std::multimap<std::string, std::unique_ptr<View>> byKey;
    // Reading the key and moving the view in one call is fine: std::move is only a cast, and the
    // pointer changes hands inside emplace, after the key has been made.
    for (auto& view : old)
        if (view != nullptr)
            byKey.emplace(viewKey(*view), std::move(view));
    std::vector<std::unique_ptr<View>> kept;
    kept.reserve(wanted.size());
    for (const auto& item : wanted)
    {
        if (const auto same = byKey.find(itemKey(item)); same != byKey.end())
        {
            kept.push_back(std::move(same->second));
            // Removing the entry keeps a view from being handed out twice; a second item with the
            // same key finds another view or gets a new one.
            byKey.erase(same);
        }
        else
            kept.push_back(make(item));
    }
    // Views still in the map are destroyed on return, and a JUCE component takes itself out of its
    // parent then. With A and B old and B and C wanted, B is moved over, C is made and A
    // disappears.
    return kept;
}
} // namespace

// ---- The dialog

DesktopPluginManagerDialog::DesktopPluginManagerDialog(DesktopPluginManagerActions actionsToUse, L10nContext contextToUse)
    : actions(std::move(actionsToUse)), context(std::move(contextToUse))
{
    // Checked once here because the rest of the dialog calls these functions without testing them;
    // an empty one would otherwise throw in the middle of a press or a rebuild.
    if (! actions.read || ! actions.rescan || ! actions.cancelRescan || ! actions.toggleFavorite || ! actions.toggleHidden
        || ! actions.addFolder || ! actions.removeFolder || ! actions.close)
        throw std::invalid_argument("The plug-in manager needs every catalogue operation");
    setComponentID("desktop_plugin_manager");
    title.setText(managerTr(context, "Plugin Manager"), juce::dontSendNotification);
    styleManagerLabel(title, 18.0f, true, managerText);
    styleManagerLabel(status, 12.0f, false, managerDimText);
    styleManagerLabel(current, 12.0f, false, managerText);
    styleManagerLabel(empty, 14.0f, false, managerDimText);
    empty.setJustificationType(juce::Justification::centred);
    for (auto* label : { &title, &status, &current })
        addAndMakeVisible(*label);

    action = std::make_unique<EditorPopupButton>(managerTr(context, "Rescan"), managerButtonOptions([this] { pressAction(); }));
    auto closeGlyph = std::make_unique<ui::KitIconView>(ui::KitIcon::close, 18.0f, managerText);
    closeButton = std::make_unique<EditorPopupButton>(std::move(closeGlyph), managerButtonOptions([this] { actions.close(); }, 36.0f));
    closeButton->setComponentID("desktop_plugin_manager_close");
    folderButton = std::make_unique<EditorPopupButton>(managerUtf8(L10n::translate(context, "Folder")),
                                                        managerButtonOptions([this] { thenRebuild(actions.addFolder(), "Plugin folder addition"); }));
    folderButton->setComponentID("desktop_plugin_manager_folder");
    search.setTextToShowWhenEmpty(managerUtf8(L10n::translate(context, "Search plugins")), managerDimText);
    search.setColour(juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha(0.08f));
    search.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    search.setColour(juce::TextEditor::textColourId, managerText);
    search.setJustification(juce::Justification::centredLeft);
    search.setIndents(12, 0);
    search.onTextChange = [this] { rebuild(); };
    ui::handEscapeToTheDialog(search);
    list.setScrollBarsShown(true, false);
    // The false leaves ownership with the dialog: cards is a member, and the viewport must not
    // delete it.
    list.setViewedComponent(&cards, false);
    // Added hidden and inside the scrolled component, unlike the other labels; rebuild() shows it
    // when no entry is left to list.
    cards.addChildComponent(empty);
    for (juce::Component* child : std::initializer_list<juce::Component*> { action.get(), closeButton.get(), folderButton.get(), &search,
                                                                           &folders, &list })
        addAndMakeVisible(child);
    // Has to come last: it creates the filter button and then calls resized(), which uses all four
    // buttons without null checks.
    rebuild();
}

// Defined here because the header only declares the button, card and chip classes, and unique_ptr
// needs the complete types to delete them.
DesktopPluginManagerDialog::~DesktopPluginManagerDialog() = default;

void DesktopPluginManagerDialog::rebuild()
{
    // Everything shown, and the getters too, refer to this snapshot until the next rebuild, even
    // if the editor's state moves on meanwhile.
    shownState = actions.read();
    shownEntries = filteredDesktopPlugins(shownState.catalogue, currentFilter, search.getText().toStdString());
    status.setText(managerUtf8(desktopPluginManagerStatus(shownState, context)), juce::dontSendNotification);
    const bool running = shownState.rescanRunning;
    // Set before the layout, because currentFormatChipText() and resized() take this visibility
    // flag as the sign that a plug-in is being scanned. It is the label's own flag, so it works
    // before the dialog is on screen.
    current.setVisible(running && ! shownState.currentName.empty());
    current.setText(managerTr(context, "Current Plugin:") + " " + managerUtf8(shownState.currentName), juce::dontSendNotification);
    progressBar.setActive(running);
    // A rescan rebuilds at every plug-in it reaches, so every view whose look is
    // unchanged stays: a press on it (Cancel, a star) is not lost to its replacement.
    // A caption is fixed, so a new label needs a new button.
    const juce::String label = actionLabel();
    // The caption is still empty on the first call, so the constructor's button is replaced by one
    // that has the component ID. Later a new button appears only when the label changes, as from
    // Rescan to Cancel.
    if (action == nullptr || actionCaption != label)
    {
        action = std::make_unique<EditorPopupButton>(label, managerButtonOptions([this] { pressAction(); }));
        actionCaption = label;
        action->setComponentID("desktop_plugin_manager_action");
        addAndMakeVisible(*action);
    }
    // Must follow the replacement above, since addAndMakeVisible shows a new button even when the
    // rescan is already finishing and there is nothing to press.
    action->setVisible(! running || ! shownState.rescanFinishing);
    if (filterButton == nullptr || filterCaption != filterLabel())
    {
        filterButton = std::make_unique<EditorPopupButton>(std::make_unique<ManagerFilterCaption>(filterLabel()),
                                                            managerButtonOptions([this] { chooseFilter(); }));
        filterCaption = filterLabel();
        filterButton->setComponentID("desktop_plugin_manager_filter");
        filterButton->setTooltip(managerUtf8(L10n::translate(context, "Filter plugins")));
        addAndMakeVisible(*filterButton);
    }

    // Matched by path, so a removed folder loses its chip while the others stay. The result
    // follows the order of searchPaths, which is the order resized() lays out.
    folderChips = keepManagerViews(std::move(folderChips), shownState.searchPaths, [](const FolderChip& chip) { return chip.path; },
                                   [](const std::string& path) { return path; }, [this](const std::string& path) {
        auto chip = std::make_unique<FolderChip>(*this, path);
        folders.addAndMakeVisible(*chip);
        return chip;
    });
    // The key is the entry's whole text, not its id: any change in the entry replaces the card,
    // while a mere change of position moves the existing one.
    cardViews = keepManagerViews(std::move(cardViews), shownEntries, [](const Card& card) { return card.shownEntry; },
                                 [](const Json& entry) { return entry.dump(); }, [this](const Json& entry) {
        auto card = std::make_unique<Card>(*this, entry);
        cards.addAndMakeVisible(*card);
        return card;
    });
    empty.setText(emptyText(), juce::dontSendNotification);
    empty.setVisible(shownEntries.empty());
    // Called directly because JUCE calls it only when the size changes, and here the content did.
    // The repaint is needed for the progress bar and the format chip, which the dialog draws
    // itself.
    resized();
    repaint();
}

void DesktopPluginManagerDialog::setSearch(const juce::String& text)
{
    // The false suppresses the change message, which would run rebuild() through onTextChange in
    // addition to the call below.
    search.setText(text, false);
    rebuild();
}

void DesktopPluginManagerDialog::setFilter(DesktopPluginBrowserFilter filter)
{
    currentFilter = filter;
    rebuild();
}

juce::String DesktopPluginManagerDialog::statusText() const
{
    return status.getText();
}

juce::String DesktopPluginManagerDialog::actionLabel() const
{
    // A running rescan is tested first, so a first scan over an empty catalogue offers Cancel, not
    // Discover.
    return managerTr(context, shownState.rescanRunning ? "Cancel" : shownState.catalogue.empty() ? "Discover" : "Rescan");
}

bool DesktopPluginManagerDialog::actionShown() const
{
    return action != nullptr && action->isVisible();
}

juce::String DesktopPluginManagerDialog::filterLabel() const
{
    return managerUtf8(L10n::translate(context, desktopPluginBrowserFilterLabel(currentFilter)));
}

juce::String DesktopPluginManagerDialog::emptyText() const
{
    if (! shownEntries.empty())
        return {};
    // Tests the filtered list, so a full catalogue with no match also gets a message. During a
    // rescan the scanning text wins even if the search is what leaves nothing.
    return managerTr(context, shownState.rescanRunning ? "Scanning plugin folders\xe2\x80\xa6" : "No plugins match this filter.");
}

std::vector<juce::String> DesktopPluginManagerDialog::shownNames() const
{
    std::vector<juce::String> names;
    for (const auto& card : cardViews)
        names.push_back(card->name);
    return names;
}

juce::Button* DesktopPluginManagerDialog::favoriteButtonAt(std::size_t card) const
{
    // The index counts the cards shown, after filtering, and one past the end gives null. The
    // button belongs to its card, so the pointer must not be kept across a rebuild that may drop
    // it.
    return card < cardViews.size() ? cardViews[card]->favoriteButton.get() : nullptr;
}

juce::Button* DesktopPluginManagerDialog::visibilityButtonAt(std::size_t card) const
{
    return card < cardViews.size() ? cardViews[card]->visibilityButton.get() : nullptr;
}

void DesktopPluginManagerDialog::pressAction()
{
    // Decides by the snapshot on screen, so a press does what the button's label said. While a
    // rescan is finishing neither operation runs and the press just refreshes the dialog.
    if (! shownState.rescanRunning)
        actions.rescan();
    else if (! shownState.rescanFinishing)
        actions.cancelRescan();
    rebuild();
}

void DesktopPluginManagerDialog::chooseFilter()
{
    std::vector<EditorGlassMenuItem<int>> items;
    for (const auto filter : desktopPluginBrowserFilters())
        items.push_back({ static_cast<int>(filter), true, 40.0f, [this, filter] {
                             auto text = std::make_unique<ui::KitText>(managerUtf8(L10n::translate(context, desktopPluginBrowserFilterLabel(filter))),
                                                                       EditorPopupButton::textStyle());
                             return std::unique_ptr<juce::Component>(std::move(text));
                         } });
    // Placed in the navigator's overlay, where the menu is shown.
    auto* overlay = ui::Navigator::of(*this);
    // Without a navigator above the dialog there is no overlay to place the menu in, so the press
    // does nothing.
    if (overlay == nullptr)
        return;
    // The button's bounds are converted to the overlay's coordinates, because the position and the
    // limits passed on the next line are both measured there.
    const auto anchor = overlay->getLocalArea(filterButton.get(), filterButton->getLocalBounds()).toFloat();
    const auto position = editorMenuPositionBelow(anchor, overlay->getLocalBounds().getBottomRight().toFloat());
    // The choice arrives later, when the dialog may already be closed; the safe pointer is null
    // then. A menu that ends without a choice leaves the filter as it is.
    const juce::Component::SafePointer<DesktopPluginManagerDialog> self(this);
    showEditorGlassMenu<int>(*this, std::move(items), position)
        .then([self](std::optional<int> chosen) {
            if (self != nullptr && chosen.has_value())
                self->setFilter(static_cast<DesktopPluginBrowserFilter>(*chosen));
        });
}

void DesktopPluginManagerDialog::thenRebuild(async::Task<> operation, std::string what)
{
    startWithoutWaiting(operation, std::move(what));
    const juce::Component::SafePointer<DesktopPluginManagerDialog> self(this);
    // The outcome is ignored on purpose of the refresh: after a failure the rebuild still reads
    // the state, so the views show what is really stored.
    operation.onComplete([self](const async::Outcome<void>&) {
        if (self != nullptr)
            self->rebuild();
    });
}

juce::String DesktopPluginManagerDialog::currentFormatChipText() const
{
    return current.isVisible() ? managerUtf8(trimmed(shownState.currentFormat)) : juce::String();
}

void DesktopPluginManagerDialog::paint(juce::Graphics& g)
{
    // The rescan's thin progress bar under the header.
    progressBar.paint(g, juce::Rectangle<float>(0.0f, 62.0f, static_cast<float>(getWidth()), 4.0f), managerAccent);
    // The rectangle comes from the last resized() and is not updated while no plug-in is being
    // scanned. The text is empty then, which keeps the old rectangle from being painted.
    if (const auto format = currentFormatChipText(); format.isNotEmpty())
        paintManagerChip(g, currentFormatChip, format);
}

void DesktopPluginManagerDialog::resized()
{
    auto area = getLocalBounds();
    auto header = area.removeFromTop(56);
    closeButton->setBounds(header.removeFromRight(36).withSizeKeepingCentre(36, 36));
    header.removeFromRight(8);
    // The action's space is taken even while it is hidden, so the title and status do not shift
    // when a rescan begins to finish.
    const auto actionWidth = juce::roundToInt(action->getPreferredWidth());
    action->setBounds(header.removeFromRight(actionWidth).withSizeKeepingCentre(actionWidth, 36));
    header.removeFromRight(12);
    title.setBounds(header.removeFromTop(30));
    status.setBounds(header);
    // With the 56 pixel header the body starts at 70; the gap holds the progress bar, which
    // paint() draws from 62 to 66.
    area.removeFromTop(14);
    if (current.isVisible())
    {
        auto line = area.removeFromTop(24);
        const auto format = currentFormatChipText();
        const auto chipWidth = format.isEmpty() ? 0.0f : managerChipWidth(format);
        const auto textWidth = current.getFont().getStringWidthFloat(current.getText()) + static_cast<float>(current.getBorderSize().getLeftAndRight()) + 2.0f;
        // The name gives way to the chip: in a line of 300 with a chip of 58, a text wanting 400
        // gets 300 - 66 = 234, and the chip then runs from 242 to 300. Without a format the name
        // may use the whole line.
        const auto shownWidth = juce::jmin(textWidth, static_cast<float>(line.getWidth()) - (chipWidth > 0.0f ? chipWidth + 8.0f : 0.0f));
        current.setBounds(line.withWidth(juce::jmax(0, juce::roundToInt(shownWidth))));
        // Reads the label's right edge, so it has to follow the setBounds above.
        currentFormatChip = juce::Rectangle<float>(static_cast<float>(current.getRight()) + 8.0f, static_cast<float>(line.getY()) + 2.0f, chipWidth,
                                                   static_cast<float>(line.getHeight()) - 4.0f);
    }
    auto tools = area.removeFromTop(40);
    const auto folderWidth = juce::roundToInt(folderButton->getPreferredWidth());
    folderButton->setBounds(tools.removeFromRight(folderWidth).withSizeKeepingCentre(folderWidth, 36));
    tools.removeFromRight(8);
    const auto filterWidth = juce::roundToInt(filterButton->getPreferredWidth());
    filterButton->setBounds(tools.removeFromRight(filterWidth).withSizeKeepingCentre(filterWidth, 36));
    tools.removeFromRight(8);
    search.setBounds(tools.withSizeKeepingCentre(tools.getWidth(), 34));
    area.removeFromTop(8);
    folders.setVisible(! folderChips.empty());
    if (! folderChips.empty())
    {
        auto strip = area.removeFromTop(28);
        folders.setBounds(strip);
        int x = 0;
        for (auto& chip : folderChips)
        {
            chip->setBounds(x, 2, chip->preferredWidth(), 24);
            x += chip->preferredWidth() + 6;
        }
        area.removeFromTop(8);
    }
    list.setBounds(area);
    // Asked after the list has its bounds, as the answer depends on them. It is the width left
    // beside a scroll bar, so cards do not need to scroll sideways.
    const auto w = list.getMaximumVisibleWidth();
    constexpr int cardHeight = 64;
    // At least as high as the visible area, so that the centred empty message has room: in an area
    // of 400, 3 cards need 192 and get 400, while 10 cards get 640 and scroll.
    cards.setSize(w, std::max(area.getHeight(), static_cast<int>(cardViews.size()) * cardHeight));
    for (std::size_t i = 0; i < cardViews.size(); ++i)
        cardViews[i]->setBounds(0, static_cast<int>(i) * cardHeight, w, cardHeight);
    empty.setBounds(0, 0, w, area.getHeight());
}

std::unique_ptr<ProjectSettingsActionCard> buildDesktopPluginManagerLauncher(const DesktopPluginManagerState& state,
                                                                             const L10nContext& context, std::function<void()> open)
{
    // Holds the context by reference, which is fine because the helper is used only within this
    // call.
    const auto text = [&context](const char* english) { return managerUtf8(L10n::translate(context, english)); };
    ProjectSettingsActionCard::Options card;
    card.title = text("Plugin Manager");
    card.subtitle = state.rescanRunning ? juce::String::fromUTF8(L10n::translate(context, "Scanning plug-ins\xe2\x80\xa6").c_str())
                                        : text("Rescan, favorite, or hide desktop plugins.");
    // A known count comes before the scanning sign: 12 entries show "12" even during a rescan,
    // when the subtitle tells of the scan. The card is made from this one state and does not
    // follow later changes by itself.
    card.pillLabel = ! state.catalogue.empty() ? juce::String(static_cast<int>(state.catalogue.size()))
                     : state.rescanRunning     ? juce::String::fromUTF8("\xe2\x80\xa6")
                                               : text("Scan");
    card.onTap = std::move(open);
    auto launcher = std::make_unique<ProjectSettingsActionCard>(std::move(card));
    launcher->setComponentID("project_settings_plugin_manager");
    return launcher;
}

} // namespace tramelo::widgets
