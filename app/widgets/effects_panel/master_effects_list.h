#pragma once

// The master chain as a vertical list of tiles, top to bottom in engine
// order: each tile with its long-press drag handle, translated name, bypass
// switch and remove control; tiles of missing plug-ins at their saved
// places; the "Add Effect" tile below while fewer than ten entries show. The
// list is shrink-wrapped (its host scrolls it) and reorderable: a tile
// lifts as a raised card, the others make room, and the drop is reported in
// display positions. It reads and calls only the panel state.

#include "app/widgets/effects_panel/effect_entry_drag.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

class HaloHighlighter;
class MasterEffectsPanelState;

class MasterEffectsList : public juce::Component
{
public:
    static constexpr int tileHeight = 56, tileGap = 8, addTileHeight = 48, addTileGap = 4;
    // A tile's look moves to its new state over this time.
    static constexpr int lookChangeMs = 170;
    static constexpr float liftedScaleGrowth = 0.018f;

    MasterEffectsList(MasterEffectsPanelState& state, HaloHighlighter* highlighter, std::function<async::Task<bool>(const juce::String&)> confirm);
    ~MasterEffectsList() override;

    // Brings the tiles in line with the state; tiles keep their identity by stable key.
    void refresh();
    // The height of the tiles and the add tile, for the host's scroll area.
    int contentHeight() const noexcept;
    bool showsAddTile() const noexcept { return addTile != nullptr; }
    juce::Component* entryAt(std::int64_t position) const;
    std::size_t entryCount() const noexcept { return entries.size(); }

    // The drag of the tile at a display position, in list coordinates; its handle starts it after a long press.
    void beginDrag(std::int64_t position, juce::Point<float> at);
    void dragTo(juce::Point<float> at);
    void endDrag();
    std::optional<std::int64_t> dragPosition() const noexcept { return drag.from(); }
    std::optional<std::int64_t> dropPosition() const noexcept { return drag.target(); }

    void resized() override;

    class MasterTile;

private:
    struct Entry;
    void layoutEntries();
    int listHeight() const noexcept;

    MasterEffectsPanelState& state;
    HaloHighlighter* highlighter;
    std::function<async::Task<bool>(const juce::String&)> confirm;
    std::vector<std::unique_ptr<Entry>> entries;
    std::unique_ptr<juce::Component> addTile;
    EffectEntryDrag drag;
    // The engine's instance of the held tile, where known.
    std::string draggedInstance;
};

} // namespace tramelo::widgets
