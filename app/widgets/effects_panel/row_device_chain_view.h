#pragma once

// A row's insert chain as a horizontal strip of device blocks, left to right
// in engine order: each block with its category icon, name, drag handle,
// remove control and on/off switch, a chevron between neighbours, tiles of
// missing plug-ins at their saved places and an "Add Effect" block at the
// end. The strip is a reorderable row of our own: a block lifts under its
// handle, the others make room, and the drop is reported in display
// positions. It reads and calls only the panel state.

#include "app/ui/animation_controller.h"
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
class RowEffectsPanelState;
class UnavailableEffectTile;

// The pill switch of a block: blue with its knob right while on; the change
// slides over 140 ms, at once with reduced motion.
class DeviceBypassSwitch : public juce::Component
{
public:
    static constexpr int slideMs = 140;

    explicit DeviceBypassSwitch(std::function<void()> onTap);
    void setOn(bool on);
    // The track's colour while on (blue unless set).
    void setAccent(juce::Colour colour);
    bool isOn() const noexcept { return on; }
    float knobPosition() const noexcept { return motion.value(); }
    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;
    // A toggle to assistive readers: checked while the effect runs.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    std::function<void()> onTap;
    bool on = true;
    std::optional<juce::Colour> accent;
    ui::AnimationController motion;
};

class RowDeviceChainStrip : public juce::Component
{
public:
    static constexpr int slotWidth = 116, listHeight = 132, areaHeight = 144, blockHeight = 120, blockWidth = 100;
    static constexpr int maxEntriesWithAdd = 10;
    static constexpr float liftedScale = 1.035f;

    RowDeviceChainStrip(RowEffectsPanelState& state, HaloHighlighter* highlighter, std::function<async::Task<bool>(const juce::String&)> confirm);
    ~RowDeviceChainStrip() override;

    // Brings the blocks in line with the state; blocks keep their identity by stable key.
    void refresh();

    // The strip area's width for the available width: 225 px less while the menu is open.
    static int areaWidthFor(int available, bool menuOpen) noexcept;
    int listWidth() const noexcept;
    bool showsAddBlock() const noexcept;
    juce::Viewport& viewport() noexcept { return scroller; }
    juce::Component* entryAt(std::int64_t position) const;

    // The drag of the block at a display position, as its handle reports it (list coordinates).
    void beginDrag(std::int64_t position, juce::Point<float> at);
    void dragTo(juce::Point<float> at);
    void endDrag();
    std::optional<std::int64_t> dragPosition() const noexcept { return drag.from(); }
    std::optional<std::int64_t> dropPosition() const noexcept { return drag.target(); }

    void resized() override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    class DeviceBlock;

private:
    class Content;
    struct Entry;
    void layoutEntries();

    RowEffectsPanelState& state;
    HaloHighlighter* highlighter;
    std::function<async::Task<bool>(const juce::String&)> confirm;
    juce::Viewport scroller;
    std::unique_ptr<Content> content;
    std::vector<std::unique_ptr<Entry>> entries;
    std::unique_ptr<juce::Component> addBlock;
    EffectEntryDrag drag;
    // The engine's instance of the held block, where known.
    std::string draggedInstance;
};

} // namespace tramelo::widgets
