/*
 * Builds the dialog for adding an effect: a header with two tabs, a page for the built-in
 * catalogue and a page for hosted plug-ins, each a search field over a scrolling list. A page
 * works out its rows from its data and the trimmed query in rebuild, and painting, presses and the
 * text queries all read that result. Choosing an effect ends in closeAndPick, which closes the
 * dialog before it calls back, so code that runs after it must not touch the dialog. Keyboard
 * focus goes to the current page's search field a frame after opening or switching.
 */
#include "app/widgets/effects_panel/add_effect_dialog.h"

#include "app/core/text_units.h"
#include "app/ui/dialog_field_keys.h"
#include "app/ui/hinted_text_editor.h"
#include "app/ui/kit_icon.h"
#include "app/ui/route.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/scheduler.h"

namespace tramelo::widgets
{
namespace
{
const juce::Colour pickerText { 0xFFF4F4F4 };
const juce::Colour pickerDim = pickerText.withAlpha(0.62f);
const juce::Colour pickerAmber { 0xFFFFC107 };
constexpr float pickerHeaderHeight = 52.0f, pickerSearchHeight = 44.0f;

// The catalogue and plug-in texts are UTF-8 in std::string; juce::String's plain char constructor
// expects ASCII, so text for display comes through here.
juce::String pickerUtf8(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }

// A one-line search with its icon, and a clear button while a query is present.
// Its hint is shown as given: the pages translate it.
class SearchField : public juce::Component, private juce::TextEditor::Listener
{
public:
    SearchField(const juce::String& hint, std::function<void()> changed) : onChanged(std::move(changed))
    {
        editor.setHint(hint, pickerDim);
        editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        editor.setColour(juce::TextEditor::textColourId, pickerText);
        editor.setFont(juce::Font(14.0f));
        editor.setIndents(4, 12);
        ui::handEscapeToTheDialog(editor);
        editor.addListener(this);
        editor.setComponentID("effect_picker_search");
        addAndMakeVisible(editor);
        EditorGlassButton::Look look;
        look.radius = 12.0f;
        clear = std::make_unique<EditorGlassButton>(std::make_unique<ui::KitIconView>(ui::KitIcon::close, 14.0f, pickerDim), look,
                                                    [this] { editor.setText({}, true); });
        clear->setTooltip(ui::tr("Clear search"));
        clear->setComponentID("effect_picker_search_clear");
        addChildComponent(*clear);
    }
    juce::TextEditor& getEditor() noexcept { return editor; }
    // The application's trim: JUCE's follows the C locale and keeps U+3000 and U+00A0.
    juce::String query() const { return juce::String::fromUTF8(trimmed(editor.getText().toStdString()).c_str()); }
    // The clear button's visibility is set first because resized reads it to decide how much width
    // the editor gets. Showing a child does not lay out its parent, hence the direct call. The
    // trimmed query decides, so a field with only spaces in it counts as empty.
    void changed()
    {
        clear->setVisible(query().isNotEmpty());
        resized();
        onChanged();
    }
    void paint(juce::Graphics& g) override
    {
        const auto box = getLocalBounds().toFloat();
        g.setColour(juce::Colours::white.withAlpha(0.08f));
        g.fillRoundedRectangle(box, 14.0f);
        // The glyph sits in a square as wide as the field is high: at 44 px, 13 off each side
        // leaves an 18 px glyph. The editor starts at 44 - 6 = 38, to the right of it.
        drawFxGlyph(g, FxGlyph::search, box.withWidth(box.getHeight()).reduced(13.0f), pickerDim);
    }
    void resized() override
    {
        auto b = getLocalBounds();
        b.removeFromLeft(b.getHeight() - 6);
        if (clear->isVisible())
            clear->setBounds(b.removeFromRight(b.getHeight()).reduced(8));
        editor.setBounds(b);
    }

private:
    void textEditorTextChanged(juce::TextEditor&) override { changed(); }
    ui::HintedTextEditor editor;
    std::unique_ptr<EditorGlassButton> clear;
    std::function<void()> onChanged;
};
} // namespace

// ---- Header: the tab pills and the close control

class AddEffectDialog::Header : public juce::Component
{
public:
    explicit Header(AddEffectDialog& d) : dialog(d)
    {
        EditorGlassButton::Look look;
        look.radius = 18.0f;
        close = std::make_unique<EditorGlassButton>(std::make_unique<ui::KitIconView>(ui::KitIcon::close, 18.0f, pickerText), look, [this] { dialog.close(); });
        close->setComponentID("effect_picker_close");
        close->setTooltip(ui::tr("Close"));
        addAndMakeVisible(*close);
    }
    // Painting and presses share these bounds, so the pill and its tap area agree. In a header 400
    // wide the bar runs from 12 to 340 and each tab gets 164; the close button's 52 px area starts
    // at 348, clear of both.
    juce::Rectangle<float> tabBounds(int i) const
    {
        auto bar = getLocalBounds().toFloat().reduced(12.0f, 8.0f).withTrimmedRight(48.0f);
        return i == 0 ? bar.removeFromLeft(bar.getWidth() / 2.0f) : bar.withTrimmedLeft(bar.getWidth() / 2.0f);
    }
    void paint(juce::Graphics& g) override
    {
        const juce::String labels[] { ui::tr("FX"), ui::tr("On Device") };
        for (int i = 0; i < 2; ++i)
        {
            const auto b = tabBounds(i);
            const bool selected = dialog.tab == i;
            if (selected)
            {
                g.setColour(juce::Colours::white.withAlpha(0.85f));
                g.fillRoundedRectangle(b.reduced(2.0f), b.getHeight() / 2.0f);
            }
            g.setColour(selected ? juce::Colour(0xFF10202E) : pickerText);
            g.setFont(juce::Font(14.0f, juce::Font::bold));
            g.drawFittedText(labels[i], b.toNearestInt(), juce::Justification::centred, 1);
        }
    }
    void resized() override { close->setBounds(getLocalBounds().removeFromRight(52).withSizeKeepingCentre(36, 36)); }
    void mouseUp(const juce::MouseEvent& e) override
    {
        if (ui::isSecondaryClick(e))
            return;
        for (int i = 0; i < 2; ++i)
            if (tabBounds(i).contains(e.position))
                dialog.selectTab(i);
    }

private:
    AddEffectDialog& dialog;
    std::unique_ptr<EditorGlassButton> close;
};

// ---- "FX": the catalogue

class AddEffectDialog::FxPage : public juce::Component
{
public:
    explicit FxPage(AddEffectDialog& d) : dialog(d), search(ui::tr("Search Tramelo FX"), [this] { rebuild(); })
    {
        addAndMakeVisible(search);
        list.setScrollBarsShown(true, false);
        // The false keeps ownership with the page: rows is a member, so the viewport must not
        // delete it.
        list.setViewedComponent(&rows, false);
        addAndMakeVisible(list);
        // Rows reads its page without a null check when it paints or takes a press, so the pointer
        // is set here, before either can happen.
        rows.page = this;
        // The list has no width yet, so this pass yields lines of zero width. They already serve
        // shownLines and pick, and resized builds them again at the real width.
        rebuild();
    }

    // One painted line of the list, either a card's head or an effect under it. The category
    // pointer refers into the page's shown vector and is valid only until the next rebuild.
    struct Line
    {
        const TrameloFxCategory* category = nullptr; // the head of a card when no effect
        // The English name, which is also the key for the icon and the pick; it is translated only
        // when shown or compared with a label.
        std::string effect;
        juce::Colour colour;
        juce::Rectangle<float> bounds;
        bool head = false;
        std::size_t shownCount = 0;
    };

    void rebuild()
    {
        // Replacing shown leaves the category pointers of the old lines dangling, so the lines are
        // cleared straight after and nothing may read them in between.
        shown = filteredTrameloFxCategories(search.query().toStdString(), [](const std::string& english) { return ui::tr(pickerUtf8(english)).toStdString(); });
        lines.clear();
        // A running offset stacks the lines. An open first card with two effects has its head at 4
        // to 60 and rows at 60 to 104 and 104 to 148, so the next card starts at 156; collapsed,
        // the next one starts at 68.
        float y = 4.0f;
        const float w = static_cast<float>(list.getMaximumVisibleWidth());
        for (const auto& c : shown)
        {
            Line head;
            head.category = &c;
            head.head = true;
            head.colour = c.colour;
            // Counts the effects the search has left in the category, whether or not the card is
            // collapsed.
            head.shownCount = c.effects.size();
            head.bounds = { 0.0f, y, w, 56.0f };
            lines.push_back(head);
            y += 56.0f;
            // Collapsed cards are remembered by name, not by position, so they stay collapsed
            // while a search removes and restores other categories.
            if (! collapsed.contains(c.name))
                for (const auto& e : c.effects)
                {
                    Line row;
                    row.category = &c;
                    row.effect = e;
                    row.colour = c.colour;
                    row.bounds = { 0.0f, y, w, 44.0f };
                    lines.push_back(row);
                    y += 44.0f;
                }
            y += 8.0f;
        }
        // The least height of 40 leaves room for the message shown when nothing matches.
        rows.setSize(juce::roundToInt(w), juce::roundToInt(std::max(y, 40.0f)));
        rows.repaint();
    }

    void searchChanged() { search.changed(); }

    std::vector<juce::String> shownLines() const
    {
        std::vector<juce::String> out;
        if (shown.empty())
            out.push_back(ui::tr("No Tramelo FX match your search"));
        for (const auto& l : lines)
            out.push_back(l.head ? ui::tr(pickerUtf8(l.category->name)) + " (" + juce::String(l.shownCount) + " " + ui::tr("plugins") + ")"
                                 : ui::tr(pickerUtf8(l.effect)));
        return out;
    }

    bool pick(const juce::String& label)
    {
        // Compares translated names, as the caller sees them. Effects of a collapsed card have no
        // line and cannot be picked this way; when two lines carry the same label the first one
        // wins.
        for (const auto& l : lines)
            if (! l.head && ui::tr(pickerUtf8(l.effect)) == label)
            {
                choose(l.effect);
                return true;
            }
        return false;
    }

    // Inserted by the English name, never the translation.
    void choose(const std::string& effect) { dialog.closeAndPick(dialog.request.pickBuiltIn, effect); }

    void resized() override
    {
        auto b = getLocalBounds().reduced(12, 4);
        search.setBounds(b.removeFromTop(static_cast<int>(pickerSearchHeight)));
        b.removeFromTop(8);
        list.setBounds(b);
        // Each line stores its own bounds, width included, so a new size means building the lines
        // again.
        rebuild();
    }

    struct Rows : juce::Component
    {
        FxPage* page = nullptr;
        void paint(juce::Graphics& g) override
        {
            if (page->shown.empty())
            {
                g.setColour(pickerDim);
                g.setFont(juce::Font(14.0f));
                g.drawText(ui::tr("No Tramelo FX match your search"), getLocalBounds().withHeight(40).reduced(8, 0), juce::Justification::centredLeft);
                return;
            }
            for (const auto& l : page->lines)
            {
                const auto b = l.bounds.reduced(2.0f, 2.0f);
                if (l.head)
                {
                    g.setColour(juce::Colours::white.withAlpha(0.06f));
                    g.fillRoundedRectangle(b, 14.0f);
                    const auto circle = juce::Rectangle<float>(b.getX() + 10.0f, b.getCentreY() - 16.0f, 32.0f, 32.0f);
                    g.setColour(l.colour.withAlpha(0.2f));
                    g.fillEllipse(circle);
                    drawFxGlyph(g, l.category->icon, circle.reduced(7.0f), l.colour);
                    g.setColour(pickerText);
                    g.setFont(juce::Font(15.0f, juce::Font::bold));
                    g.drawText(ui::tr(pickerUtf8(l.category->name)), juce::Rectangle<float>(circle.getRight() + 12.0f, b.getY() + 8.0f, b.getWidth() - 100.0f, 20.0f),
                               juce::Justification::centredLeft);
                    g.setColour(pickerDim);
                    g.setFont(juce::Font(12.0f));
                    g.drawText(juce::String(l.shownCount) + " " + ui::tr("plugins"),
                               juce::Rectangle<float>(circle.getRight() + 12.0f, b.getY() + 28.0f, b.getWidth() - 100.0f, 16.0f), juce::Justification::centredLeft);
                    ui::drawKitIcon(g, page->collapsed.contains(l.category->name) ? ui::KitIcon::chevronDown : ui::KitIcon::chevronUp,
                                    { b.getRight() - 34.0f, b.getCentreY() - 9.0f, 18.0f, 18.0f }, pickerDim);
                }
                else
                {
                    const auto square = juce::Rectangle<float>(b.getX() + 18.0f, b.getCentreY() - 14.0f, 28.0f, 28.0f);
                    g.setColour(l.colour.withAlpha(0.18f));
                    g.fillRoundedRectangle(square, 8.0f);
                    drawFxGlyph(g, trameloFxIconForName(l.effect), square.reduced(6.0f), l.colour);
                    g.setColour(pickerText);
                    g.setFont(juce::Font(14.0f));
                    g.drawText(ui::tr(pickerUtf8(l.effect)), juce::Rectangle<float>(square.getRight() + 12.0f, b.getY(), b.getWidth() - 80.0f, b.getHeight()),
                               juce::Justification::centredLeft);
                }
            }
        }
        void mouseUp(const juce::MouseEvent& e) override
        {
            // A still press is a tap however long it was held; a right or middle click is none.
            if (! ui::isPrimaryTapOn(*this, e))
                return;
            // Presses are tested against the full line, not the painted box that is 2 px smaller
            // on each side, so neighbouring rows leave no dead strip between them. The 8 px
            // between two cards belongs to no line and does nothing.
            for (const auto& l : page->lines)
                if (l.bounds.contains(e.position))
                {
                    if (l.head)
                    {
                        const auto name = l.category->name;
                        // erase returns the number of names removed, so 0 means the card was open
                        // and is now to be collapsed.
                        if (! page->collapsed.erase(name))
                            page->collapsed.insert(name);
                        page->rebuild();
                    }
                    else
                        page->choose(l.effect);
                    // Leaving at once is required: rebuild has replaced the vector this loop
                    // walks, and choose may have taken the whole dialog away.
                    return;
                }
        }
    };

    AddEffectDialog& dialog;
    SearchField search;
    juce::Viewport list;
    Rows rows;
    std::vector<TrameloFxCategory> shown;
    std::vector<Line> lines;
    std::set<std::string> collapsed;
};

// ---- "On Device": hosted effect plug-ins

class AddEffectDialog::DevicePage : public juce::Component
{
public:
    explicit DevicePage(AddEffectDialog& d) : dialog(d), search(ui::tr("Search on-device plugins"), [this] { rebuild(); })
    {
        // The favourites are read from the request once, here; afterwards only toggle changes the
        // set. The key is checked for presence and type before it is read, so an entry with a
        // missing or non-boolean value simply counts as no favourite.
        for (const auto& p : dialog.request.plugins)
            if (p.is_object() && p.contains("favorite") && p["favorite"].is_boolean() && p["favorite"].get<bool>())
                if (const auto id = trimmed(pluginText(p, "id")); ! id.empty())
                    favourites.insert(id);
        addAndMakeVisible(search);
        list.setScrollBarsShown(true, false);
        list.setViewedComponent(&rows, false);
        addAndMakeVisible(list);
        rows.page = this;
        EditorPanelAction::Options o;
        o.label = ui::tr("Discover Plug-ins");
        o.onTap = [this] { discover(); };
        o.height = 40.0f;
        o.primary = true;
        discoverButton = std::make_unique<EditorPanelAction>(o.label, o);
        discoverButton->setComponentID("effect_picker_discover_plugins");
        // The button is a child of the rows, so it scrolls with the message above it. It starts
        // hidden and rebuild decides whether it shows.
        rows.addChildComponent(*discoverButton);
        rebuild();
    }

    void rebuild()
    {
        const std::vector<std::string> starred(favourites.begin(), favourites.end());
        shown = filteredOnDeviceEffects(dialog.request.plugins, search.query().toStdString(), starred);
        // The id is what a pick hands on and what a favourite is stored under, so an entry whose
        // id is empty after trimming gets no row.
        std::erase_if(shown, [](const Json& p) { return trimmed(pluginText(p, "id")).empty(); });
        const auto w = list.getMaximumVisibleWidth();
        const bool none = dialog.request.plugins.empty();
        discoverButton->setVisible(none);
        if (none)
            discoverButton->setBounds(juce::Rectangle<int>(0, 48, w, 40).withSizeKeepingCentre(200, 40));
        // Rows are 56 high, so three plug-ins make 168. An empty request needs 100 to hold the
        // message, 0 to 40, and the button, 48 to 88; a search without matches needs only the 40
        // of its message.
        rows.setSize(w, std::max(none ? 100 : 40, static_cast<int>(shown.size()) * 56));
        rows.repaint();
    }

    void searchChanged() { search.changed(); }

    std::vector<juce::String> shownLines() const
    {
        std::vector<juce::String> out;
        // Tests the whole request, not the filtered list: the offer to discover plug-ins appears
        // only when there are none at all, not when a search hides them.
        if (dialog.request.plugins.empty())
            return { ui::tr("No external plugins found"), ui::tr("Discover Plug-ins") };
        if (shown.empty())
        {
            // Every entry without an id shows nothing, not even a message.
            const bool anyId = std::any_of(dialog.request.plugins.begin(), dialog.request.plugins.end(),
                                           [](const Json& p) { return ! trimmed(pluginText(p, "id")).empty(); });
            if (anyId || search.query().isNotEmpty())
                out.push_back(ui::tr("No plugins match your search"));
            return out;
        }
        // The star prefix belongs to this text only: pick compares the bare display name, so a
        // label copied from here must lose its "* " first.
        for (const auto& p : shown)
            out.push_back((isFavourite(trimmed(pluginText(p, "id"))) ? "* " : "") + pickerUtf8(pluginDisplayName(p)));
        return out;
    }

    bool isFavourite(const std::string& id) const { return ! trimmed(id).empty() && favourites.contains(trimmed(id)); }
    juce::String starTooltip(const std::string& id) const { return ui::tr(isFavourite(id) ? "Remove from favorites" : "Add to favorites"); }

    // The local set and the rows change at once, and the request's own toggle is then started
    // without waiting for it. Without that callback the star changes for this dialog only. An id
    // that is empty after trimming does nothing.
    void toggle(const std::string& rawId)
    {
        const auto id = trimmed(rawId);
        if (id.empty())
            return;
        if (! favourites.erase(id))
            favourites.insert(id);
        rebuild();
        if (dialog.request.toggleFavorite)
            async::runDetached(dialog.request.toggleFavorite(id));
    }

    bool pick(const juce::String& label)
    {
        // The first shown plug-in with this name wins, so of two with equal display names the
        // later one can be reached only by pressing its row.
        for (const auto& p : shown)
            if (pickerUtf8(pluginDisplayName(p)) == label)
            {
                choose(pluginText(p, "id"));
                return true;
            }
        return false;
    }

    void choose(const std::string& id) { dialog.closeAndPick(dialog.request.pickOnDevice, id); }

    void discover()
    {
        if (dialog.leaving())
            return;
        // Copied before close, since the dialog and its request may be gone afterwards. The posted
        // lambda holds this copy and not the page, so it can run after the dialog's end.
        auto manager = dialog.request.showPluginManager;
        dialog.close();
        // One turn of the event loop first, so the dialog has gone before the manager opens.
        if (manager)
            async::Scheduler::current().post([manager] { async::runDetached(manager()); });
    }

    void resized() override
    {
        auto b = getLocalBounds().reduced(12, 4);
        search.setBounds(b.removeFromTop(static_cast<int>(pickerSearchHeight)));
        b.removeFromTop(8);
        list.setBounds(b);
        rebuild();
    }

    struct Rows : juce::Component, juce::TooltipClient
    {
        DevicePage* page = nullptr;
        // The 40 px star is centred in its 56 px row, 8 px from the top and from the right edge.
        // In a list 400 wide, row 2 has it at x 352 to 392 and y 120 to 160.
        juce::Rectangle<float> starBounds(std::size_t i) const { return { static_cast<float>(getWidth()) - 48.0f, static_cast<float>(i) * 56.0f + 8.0f, 40.0f, 40.0f }; }
        // The star under the pointer says what pressing it does.
        juce::String getTooltip() override
        {
            const auto at = getMouseXYRelative().toFloat();
            // Converting a negative float to an unsigned index is undefined, so y is raised to 0
            // first. A y of 130 gives 2.32, which is cut to row 2.
            const auto i = static_cast<std::size_t>(std::max(0.0f, at.y) / 56.0f);
            if (i >= page->shown.size() || ! starBounds(i).contains(at))
                return {};
            return page->starTooltip(pluginText(page->shown[i], "id"));
        }
        void paint(juce::Graphics& g) override
        {
            const auto lines = page->shownLines();
            if (page->shown.empty())
            {
                // There may be no message at all: plug-ins that all lack an id, with no query,
                // leave the list blank.
                if (! lines.empty())
                {
                    g.setColour(pickerDim);
                    g.setFont(juce::Font(14.0f));
                    g.drawText(lines.front(), getLocalBounds().withHeight(40), juce::Justification::centred);
                }
                return;
            }
            for (std::size_t i = 0; i < page->shown.size(); ++i)
            {
                const auto& p = page->shown[i];
                const auto row = juce::Rectangle<float>(0.0f, static_cast<float>(i) * 56.0f, static_cast<float>(getWidth()), 56.0f);
                g.setColour(pickerText);
                g.setFont(juce::Font(14.0f, juce::Font::bold));
                g.drawText(pickerUtf8(pluginDisplayName(p)), row.reduced(12.0f, 8.0f).withTrimmedRight(48.0f).removeFromTop(22.0f), juce::Justification::centredLeft);
                juce::StringArray sub;
                // Empty values are left out before joining, so the bullet appears only between two
                // real texts.
                for (const char* key : { "format", "manufacturer" })
                    if (const auto v = pickerUtf8(pluginText(p, key)); v.isNotEmpty())
                        sub.add(v);
                if (! sub.isEmpty())
                {
                    g.setColour(pickerDim);
                    g.setFont(juce::Font(12.0f));
                    g.drawText(sub.joinIntoString(juce::String::fromUTF8(" \xe2\x80\xa2 ")), row.reduced(12.0f, 8.0f).withTrimmedRight(48.0f).removeFromBottom(16.0f),
                               juce::Justification::centredLeft);
                }
                const bool fav = page->isFavourite(pluginText(p, "id"));
                drawFxGlyph(g, fav ? FxGlyph::star : FxGlyph::starOutline, starBounds(i).reduced(9.0f), fav ? pickerAmber : pickerDim);
                if (i + 1 < page->shown.size())
                {
                    g.setColour(juce::Colours::white.withAlpha(0.08f));
                    g.fillRect(row.withTop(row.getBottom() - 1.0f).reduced(12.0f, 0.0f));
                }
            }
        }
        void mouseUp(const juce::MouseEvent& e) override
        {
            // A still press is a tap however long it was held; a right or middle click is none.
            if (! ui::isPrimaryTapOn(*this, e))
                return;
            const auto i = static_cast<std::size_t>(std::max(0.0f, e.position.y) / 56.0f);
            // The component is at least 40 high, so a press can land below the last row or on the
            // empty message, where no plug-in answers to the index.
            if (i >= page->shown.size())
                return;
            const auto id = pluginText(page->shown[i], "id");
            // The star lies inside its row, so it is tested first; otherwise a press on it would
            // pick the plug-in and close the dialog.
            if (starBounds(i).contains(e.position))
                page->toggle(id);
            else
                page->choose(id);
        }
    };

    AddEffectDialog& dialog;
    SearchField search;
    juce::Viewport list;
    Rows rows;
    std::vector<Json> shown;
    std::set<std::string> favourites;
    std::unique_ptr<EditorPanelAction> discoverButton;
};

// ---- The dialog

AddEffectDialog::AddEffectDialog(AddEffectDialogRequest r, float screenWidth, float screenHeight)
    : request(std::move(r)), width(addEffectDialogWidthFor(screenWidth)),
      tabHeight(std::max(120.0f, std::min(tabViewHeight, screenHeight - 96.0f - pickerHeaderHeight)))
{
    setComponentID("add_effect_dialog");
    // The pages read the request and build their rows in their constructors, so they are made here
    // in the body, after the request has been moved into place.
    header = std::make_unique<Header>(*this);
    fx = std::make_unique<FxPage>(*this);
    device = std::make_unique<DevicePage>(*this);
    addAndMakeVisible(*header);
    addAndMakeVisible(*fx);
    addChildComponent(*device);
    // The page height is at least 120: a screen 250 high leaves 250 - 96 - 52 = 102, which is
    // raised to 120 and gives a card of 52 + 120 + 12 = 184.
    setSize(juce::roundToInt(width), juce::roundToInt(pickerHeaderHeight + tabHeight + 12.0f));
    focusSearch();
}

AddEffectDialog::~AddEffectDialog() = default;

void AddEffectDialog::selectTab(int index)
{
    // Other indices are ignored, because elsewhere every tab but 0 is treated as the plug-in page.
    if (index != 0 && index != 1)
        return;
    tab = index;
    fx->setVisible(tab == 0);
    device->setVisible(tab == 1);
    header->repaint();
    focusSearch();
}

void AddEffectDialog::focusSearch()
{
    const int wanted = tab;
    // The field can take focus only once it is on screen, so the request waits for the next frame.
    // By then the dialog may have been deleted, which the safe pointer shows, or the tab switched,
    // which makes this request stale.
    async::FrameScheduler::current().callAfterNextFrame([safe = juce::Component::SafePointer<AddEffectDialog>(this), wanted] {
        if (safe == nullptr || safe->tab != wanted)
            return;
        auto& field = safe->searchField();
        if (field.isShowing())
            field.grabKeyboardFocus();
    });
}

juce::TextEditor& AddEffectDialog::searchField() noexcept { return tab == 0 ? fx->search.getEditor() : device->search.getEditor(); }

void AddEffectDialog::setSearch(const juce::String& t)
{
    // Set without a change message; the page is then told directly, so its rows are up to date
    // when this returns.
    searchField().setText(t, false);
    if (tab == 0)
        fx->searchChanged();
    else
        device->searchChanged();
}

std::vector<juce::String> AddEffectDialog::shownLines() const { return tab == 0 ? fx->shownLines() : device->shownLines(); }

bool AddEffectDialog::pick(const juce::String& shown) { return tab == 0 ? fx->pick(shown) : device->pick(shown); }

// Goes to the plug-in page whichever tab is showing, as do the calls below it.
void AddEffectDialog::toggleFavourite(const std::string& id) { device->toggle(id); }
void AddEffectDialog::pressDiscover() { device->discover(); }
bool AddEffectDialog::isFavourite(const std::string& id) const { return device->isFavourite(id); }
juce::String AddEffectDialog::favouriteStarTooltip(const std::string& id) const { return device->starTooltip(id); }
// The page keeps ownership; callers get a borrowed pointer, or null while the button is hidden.
juce::Component* AddEffectDialog::discoverButton() const noexcept { return device->discoverButton->isVisible() ? device->discoverButton.get() : nullptr; }

bool AddEffectDialog::leaving() const
{
    const auto* route = ui::Route::of(*this);
    // Without a route the dialog does not count as leaving, so picks still work when it is used on
    // its own.
    return route != nullptr && route->isClosing();
}

// Both arguments are taken by value on purpose: callers pass a callback stored in the request and
// often a name stored in a row, and close may destroy both before the callback runs.
void AddEffectDialog::closeAndPick(std::function<void(const std::string&)> picked, std::string value)
{
    // Its rows still take presses while it fades out: a double-click picks once.
    if (leaving())
        return;
    // The dialog goes first, then the pick is handed on (the dialog may be gone by then).
    close();
    if (picked)
        picked(value);
}

void AddEffectDialog::close()
{
    // Outside a route there is nothing to pop and the dialog stays; closeAndPick still hands its
    // value on.
    if (ui::Route::of(*this) != nullptr)
        ui::Route::popFrom(*this);
}

juce::Rectangle<int> AddEffectDialog::getCardBounds() const
{
    // Painting and layout share this card. When the component is larger than the card, the card is
    // centred in it; when it is lower, the card's height is cut to fit.
    return getLocalBounds().withSizeKeepingCentre(juce::roundToInt(width), juce::jmin(getHeight(), juce::roundToInt(pickerHeaderHeight + tabHeight + 12.0f)));
}

void AddEffectDialog::paint(juce::Graphics& g)
{
    const auto box = getCardBounds().toFloat();
    g.setColour(juce::Colour(0xFF14212E).withAlpha(0.94f));
    g.fillRoundedRectangle(box, 24.0f);
    g.setColour(juce::Colours::white.withAlpha(0.12f));
    g.drawRoundedRectangle(box.reduced(0.5f), 24.0f, 1.0f);
}

void AddEffectDialog::resized()
{
    auto b = getCardBounds();
    header->setBounds(b.removeFromTop(static_cast<int>(pickerHeaderHeight)));
    // Both pages get the same bounds, the hidden one too, so selectTab only has to change which
    // one is visible.
    fx->setBounds(b);
    device->setBounds(b);
}

} // namespace tramelo::widgets
