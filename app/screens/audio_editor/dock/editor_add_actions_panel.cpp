#include "app/screens/audio_editor/dock/editor_add_actions_panel.h"

#include "app/core/start_without_waiting.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/dock/editor_add_menu_actions.h"
#include "app/screens/audio_editor/dock/editor_add_menu_standin.h"
#include "app/screens/audio_editor/dock/editor_dock.h"
#include "app/widgets/multi_halo.h"

namespace tramelo
{
namespace
{
enum class TileGlyph
{
    audioTrack,
    piano,
    folder,
    specialFolder,
    openFolder,
};

// The tiles' small icons, drawn in the content colour.
class TileIcon final : public juce::Component
{
public:
    explicit TileIcon(TileGlyph g) : glyph(g) { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override
    {
        const auto box = getLocalBounds().toFloat().reduced(2.0f);
        const auto colour = juce::Colour(0xFFF4F4F4);
        g.setColour(colour);
        switch (glyph)
        {
            case TileGlyph::audioTrack:
            {
                const float heights[] = { 0.35f, 0.8f, 0.55f, 1.0f, 0.45f };
                const float w = box.getWidth() / 9.0f;
                for (int i = 0; i < 5; ++i)
                {
                    const float h = box.getHeight() * heights[i];
                    g.fillRoundedRectangle(box.getX() + w * (2 * i), box.getCentreY() - h / 2.0f, w, h, w / 2.0f);
                }
                break;
            }
            case TileGlyph::piano:
            {
                g.drawRoundedRectangle(box, 2.0f, 1.5f);
                for (int i = 1; i < 4; ++i)
                    g.drawVerticalLine(juce::roundToInt(box.getX() + box.getWidth() * i / 4.0f), box.getY(), box.getBottom());
                break;
            }
            case TileGlyph::folder:
            case TileGlyph::specialFolder:
            case TileGlyph::openFolder:
            {
                juce::Path p;
                const auto body = box.withTrimmedTop(box.getHeight() * 0.2f);
                p.startNewSubPath(body.getX(), body.getY());
                p.lineTo(box.getX() + box.getWidth() * 0.4f, body.getY());
                p.lineTo(box.getX() + box.getWidth() * 0.48f, body.getY() + body.getHeight() * 0.15f);
                p.lineTo(body.getRight(), body.getY() + body.getHeight() * 0.15f);
                p.lineTo(body.getRight(), body.getBottom());
                p.lineTo(body.getX(), body.getBottom());
                p.closeSubPath();
                if (glyph == TileGlyph::specialFolder)
                    g.fillPath(p);
                else
                    g.strokePath(p, juce::PathStrokeType(1.5f));
                if (glyph == TileGlyph::openFolder)
                    g.drawLine(body.getX(), body.getY() + body.getHeight() * 0.45f, body.getRight(), body.getY() + body.getHeight() * 0.45f, 1.5f);
                break;
            }
        }
    }

private:
    TileGlyph glyph;
};

TileGlyph glyphFor(const std::string& id, std::int64_t rows)
{
    if (id == "instrument")
        return TileGlyph::piano;
    if (id == "group_rows")
        return rows > 1 ? TileGlyph::specialFolder : TileGlyph::folder;
    if (id == "sample_browser")
        return TileGlyph::openFolder;
    return TileGlyph::audioTrack;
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

EditorAddActionsPanel::EditorAddActionsPanel(EditorDock& d, widgets::HaloHighlighter& h) : dock(d), highlighter(h)
{
    setComponentID("editor_add_actions_panel");
    setInterceptsMouseClicks(false, true);
    tapAway = std::make_unique<TapAway>([this] { dock.closeAddActionsPanel(); });
    addChildComponent(*tapAway);
}

EditorAddActionsPanel::~EditorAddActionsPanel() = default;

void EditorAddActionsPanel::update(Inputs inputs)
{
    in = std::move(inputs);
    build();
}

void EditorAddActionsPanel::build()
{
    tapAway->setVisible(in.open);
    where = addActionsMenuPlacement(getWidth(), getHeight(), in.keyboardLift, in.open ? in.addButton : std::nullopt);
    where.width = widgets::resolveDawAddMenuWidth(false, getWidth() - 20.0);
    // A tile's own tap can close the panel or light the tile: the menu is
    // hidden or restyled then, never deleted under the tap.
    if (! in.open)
    {
        if (addMenu != nullptr)
            addMenu->setVisible(false);
        return;
    }
    const auto rows = dock.groupingActionRowCount();
    const auto actions = dock.addMenuActions();
    juce::String made = juce::String(where.width) + "|" + juce::String(where.maxHeight) + "|" + juce::String(rows);
    for (const auto& action : actions)
        made << "|" << juce::String(action.id) << "|" << juce::String(L10n::translate(in.context, action.title)) << "|"
             << juce::String(L10n::translate(in.context, action.subtitle.value_or("")));
    if (addMenu != nullptr && made == signature)
    {
        for (auto& [id, tile] : tileViews)
        {
            auto look = tile->getLook();
            look.selected = in.activeActionId == id;
            look.fill = look.selected ? juce::Colour(0x33F4F4F4) : juce::Colours::transparentBlack;
            tile->setLook(look);
        }
        addMenu->setVisible(true);
        resized();
        return;
    }
    signature = made;
    tileViews.clear();
    std::vector<widgets::EditorAddMenu::Row> tiles;
    for (const auto& action : actions)
    {
        widgets::EditorAddMenuAction::Options o;
        o.icon = std::make_unique<TileIcon>(glyphFor(action.id, rows));
        o.title = L10n::translate(in.context, action.title);
        if (action.subtitle.has_value())
            o.subtitle = L10n::translate(in.context, *action.subtitle);
        if (action.showCount)
            o.count = std::make_unique<widgets::EditorAddMenuCount>(rows, rows > 1);
        o.onTap = [this, id = action.id] { startWithoutWaiting(dock.handleAddActionSelection(id), "Add action " + id); };
        o.selected = in.activeActionId == action.id;
        auto action_tile = std::make_unique<widgets::EditorAddMenuAction>(std::move(o));
        action_tile->setComponentID("editor_add_action_" + action.id);
        tileViews.emplace_back(action.id, action_tile.get());
        std::unique_ptr<juce::Component> tile = std::move(action_tile);
        // The tour points at the audio and instrument tiles.
        if (action.id == "audio" || action.id == "instrument")
            tile = std::make_unique<widgets::MultiHalo>(
                highlighter, std::vector<widgets::HaloKey> { widgets::HaloKey(action.id == "audio" ? "tutorial:add_audio" : "tutorial:add_instrument") },
                std::move(tile), 12.0f);
        const bool browser = action.id == "sample_browser";
        tiles.push_back({ std::move(tile), 4.0f, browser ? 0.0f : 6.0f, browser ? 8.0f : 0.0f });
    }
    if (addMenu != nullptr)
        removeChildComponent(addMenu.get());
    addMenu = std::make_unique<widgets::EditorAddMenu>(true, static_cast<float>(where.width), static_cast<float>(where.maxHeight), std::move(tiles));
    addAndMakeVisible(*addMenu);
    resized();
}

void EditorAddActionsPanel::resized()
{
    tapAway->setBounds(getLocalBounds());
    if (addMenu == nullptr)
        return;
    const double x = getWidth() - where.right - where.width;
    const double y = getHeight() - where.bottom - addMenu->getHeight();
    addMenu->setTopLeftPosition(juce::roundToInt(x), juce::roundToInt(y));
}

} // namespace tramelo
