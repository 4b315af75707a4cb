/*
 * Shows the dock's add actions as a card in front of a full-size tap catcher. update() stores the
 * inputs and the card's placement and, while open, turns the dock's actions into row options for
 * the Column. The Column keeps its tiles while the ids stay the same and rebuilds them otherwise.
 * resized() reads the stored placement, so that must be set before layout runs. Taps go back to
 * the dock: a row starts its action, a tap beside the card closes the panel.
 */
#include "app/screens/audio_editor/dock/editor_add_actions_panel.h"

#include "app/core/start_without_waiting.h"
#include "app/helpers/daw_add_menu_config.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/dock/editor_dock.h"
#include "app/widgets/editor_add_menu_ui.h"
#include "app/widgets/multi_halo.h"

#include <map>

namespace tramelo
{
namespace
{
using widgets::EditorAddMenuAction;
using widgets::EditorChromeIcon;

// Ids without a case of their own, "audio" among them, fall through to the music note. Only
// "group_rows" depends on the count: 1 row gives the plain folder, 2 the special one.
EditorChromeIcon iconFor(const juce::String& id, int rows)
{
    if (id == "instrument")
        return EditorChromeIcon::piano;
    if (id == "group_rows")
        return rows > 1 ? EditorChromeIcon::folderSpecialOutlined : EditorChromeIcon::folderOutlined;
    if (id == "sample_browser")
        return EditorChromeIcon::folderOpen;
    return EditorChromeIcon::musicNote;
}

// Any tap on it closes the panel.
class TapAway final : public juce::Component
{
public:
    explicit TapAway(std::function<void()> onTap) : tapped(std::move(onTap)) { setComponentID("editor_add_actions_tap_away"); }
    void mouseUp(const juce::MouseEvent&) override { tapped(); }

private:
    std::function<void()> tapped;
};
} // namespace

// The menu's rows, a 1-px line (white at 16 %, 16 px side margins) before
// every row but the first. Rows are updated in place: a row's own tap can
// light it or close the menu, never delete it under the tap.
class EditorAddActionsPanel::Column final : public juce::Component, public ui::PreferredHeight
{
public:
    explicit Column(widgets::HaloHighlighter& h) : highlighter(h) {}

    void show(const std::vector<std::pair<juce::String, EditorAddMenuAction::Options>>& rows)
    {
        std::vector<juce::String> ids;
        for (const auto& row : rows)
            ids.push_back(row.first);
        // The order counts too: the same ids in another order rebuild. Equal lists mean every id
        // already has a tile, so at() below cannot throw.
        if (ids != shownIds)
            rebuild(rows, std::move(ids));
        else
            for (const auto& [id, options] : rows)
                tiles.at(id)->update(options);
        // New options can change a row's height while the column keeps its size, and then no
        // resize would lay the rows out again.
        resized();
    }

    EditorAddMenuAction* tile(const juce::String& id) const
    {
        const auto found = tiles.find(id);
        return found == tiles.end() ? nullptr : found->second;
    }

    float getPreferredHeight(float width) const override
    {
        // Must add up the same heights and gaps as resized(): three rows of 60 px need 60 + 1 + 60
        // + 1 + 60 = 182.
        float h = 0.0f;
        for (std::size_t i = 0; i < views.size(); ++i)
            h += (i > 0 ? 1.0f : 0.0f) + ui::preferredHeightOf(*tiles.at(shownIds[i]), width);
        return h;
    }

    void resized() override
    {
        float y = 0.0f;
        const auto w = static_cast<float>(getWidth());
        for (std::size_t i = 0; i < views.size(); ++i)
        {
            if (i > 0)
                y += 1.0f;
            // The tile is measured, but its view, which may be the halo around it, is placed. y
            // stays a float so rounding does not build up: rows of 50.4 px start at 0, 51.4 and
            // 102.8, placed at 0, 51 and 103.
            const auto h = ui::preferredHeightOf(*tiles.at(shownIds[i]), w);
            views[i]->setBounds(juce::Rectangle<float>(0.0f, y, w, h).toNearestInt());
            y += h;
        }
    }

    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colours::white.withAlpha(0.16f));
        for (std::size_t i = 1; i < views.size(); ++i)
            g.fillRect(16.0f, static_cast<float>(views[i]->getY()) - 1.0f, static_cast<float>(getWidth()) - 32.0f, 1.0f);
    }

private:
    void rebuild(const std::vector<std::pair<juce::String, EditorAddMenuAction::Options>>& rows, std::vector<juce::String> ids)
    {
        // Only while the menu is closed or from the add button: never under a row's own tap.
        views.clear();
        // Clearing the views destroyed the tiles these pointers led to, so they go before anything
        // can look one up.
        tiles.clear();
        for (const auto& [id, options] : rows)
        {
            auto tile = std::make_unique<EditorAddMenuAction>(options);
            tile->setComponentID("editor_add_action_" + id);
            // Taken before the tile moves into its view. Ids must differ: the map holds one tile
            // per id.
            tiles[id] = tile.get();
            std::unique_ptr<juce::Component> view = std::move(tile);
            // The tour points at the audio and instrument rows.
            if (id == "audio" || id == "instrument")
                view = std::make_unique<widgets::MultiHalo>(
                    highlighter, std::vector<widgets::HaloKey> { widgets::HaloKey(id == "audio" ? "tutorial:add_audio" : "tutorial:add_instrument") },
                    std::move(view), 12.0f);
            addAndMakeVisible(*view);
            views.push_back(std::move(view));
        }
        shownIds = std::move(ids);
    }

    widgets::HaloHighlighter& highlighter;
    std::vector<juce::String> shownIds;
    std::vector<std::unique_ptr<juce::Component>> views;
    // Not owning: each tile lives in views, directly or inside its halo.
    std::map<juce::String, EditorAddMenuAction*> tiles;
};

EditorAddActionsPanel::EditorAddActionsPanel(EditorDock& d, widgets::HaloHighlighter& highlighter) : dock(d)
{
    setComponentID("editor_add_actions_panel");
    // The panel itself lets clicks through and only its children take them, so with the tap
    // catcher hidden it does not block what lies beneath.
    setInterceptsMouseClicks(false, true);
    tapAway = std::make_unique<TapAway>([this] { dock.closeAddActionsPanel(); });
    // Added before the menu, so it lies behind the card and gets only the taps that miss it.
    // Hidden until an update opens the panel.
    addChildComponent(*tapAway);
    auto content = std::make_unique<Column>(highlighter);
    column = content.get();
    addMenu = std::make_unique<widgets::EditorAddMenu>(std::move(content), widgets::EditorAddMenu::Options {});
    addAndMakeVisible(*addMenu);
}

EditorAddActionsPanel::~EditorAddActionsPanel() = default;

void EditorAddActionsPanel::update(Inputs inputs)
{
    in = std::move(inputs);
    // A closed panel passes no button to the placement and leaves the rows as last shown.
    tapAway->setVisible(in.open);
    where = addActionsMenuPlacement(getWidth(), getHeight(), in.keyboardLift, in.open ? in.addButton : std::nullopt);
    where.width = resolveDawAddMenuWidth(static_cast<float>(getWidth()) - 20.0f);
    if (in.open)
    {
        const auto rows = static_cast<int>(dock.groupingActionRowCount());
        std::vector<std::pair<juce::String, EditorAddMenuAction::Options>> shown;
        for (const auto& action : dock.addMenuActions())
        {
            EditorAddMenuAction::Options o;
            o.icon = iconFor(action.id, rows);
            o.title = juce::String(L10n::translate(in.context, action.title.toStdString()));
            if (action.subtitle.has_value())
                o.subtitle = juce::String(L10n::translate(in.context, action.subtitle->toStdString()));
            // One row gives { 1, false }, three give { 3, true }.
            if (action.showCount)
                o.count = widgets::EditorAddMenuCount::Value { rows, rows > 1 };
            // The id is copied because the tap comes long after this loop's action is gone. The
            // callback cannot await, so the task is started on its own.
            o.onTap = [this, id = action.id.toStdString()] { startWithoutWaiting(dock.handleAddActionSelection(id), "Add action " + id); };
            o.selected = in.activeActionId == action.id.toStdString();
            o.horizontalMargin = 4.0f;
            const bool browser = action.id == "sample_browser";
            o.topMargin = browser ? 0.0f : 6.0f;
            o.bottomMargin = browser ? 8.0f : 0.0f;
            shown.emplace_back(action.id, std::move(o));
        }
        column->show(shown);
    }
    addMenu->update({ in.open, static_cast<float>(where.width), static_cast<float>(where.maxHeight) });
    // The placement can change while the panel's own size does not, so the layout is run here.
    resized();
}

void EditorAddActionsPanel::resized()
{
    tapAway->setBounds(getLocalBounds());
    // The card sits against the box's bottom-right corner: the placement's anchor.
    const double right = getWidth() - where.right;
    const double bottom = getHeight() - where.bottom;
    // In a 400 x 800 panel, a right of 10, bottom of 100, width of 300 and maxHeight of 500 put
    // the box at x 90, y 200. It takes the full maxHeight however few rows there are.
    addMenu->setBounds(juce::Rectangle<double>(right - where.width, bottom - where.maxHeight, where.width, where.maxHeight).toNearestInt());
}

} // namespace tramelo
