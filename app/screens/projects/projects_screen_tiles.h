#pragma once

// The tiles of the projects lists: the on-device family tile with its member
// rows, the Recent card, the demo row and the demo thumbnail tile with its
// timeline preview.

#include "app/screens/projects/demo_timeline_geometry.h"
#include "app/screens/projects/project_library_entries.h"
#include "app/screens/projects/project_tile_texts.h"
#include "app/screens/projects/projects_screen_state.h"
#include "app/ui/button_keys.h"
#include "app/ui/long_press.h"
#include "app/ui/preferred_height.h"
#include "app/widgets/cached_shadow.h"
#include "app/widgets/kit_progress_ring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

// Remembers, across the rebuilds that make tiles anew, how far each family
// tile is expanded: expanding or collapsing moves its member area and turns
// its chevron over 200 ms (ease-out cubic; at once with reduced motion). It
// also remembers each tile's status chip: a new label or icon fades the old
// chip out and the new one in over 160 ms; a new colour alone does not.
class ProjectTileMotion : private juce::Timer
{
public:
    static constexpr int expandMs = 200;
    static constexpr int chipFadeMs = 160;

    struct ChipLook
    {
        juce::String label; // English, as the chip is given it
        ProjectStatusIcon icon = ProjectStatusIcon::phoneAndroidRounded;
        juce::Colour colour;
    };
    // Records the chip the tile shows now (none: no chip); answers the one
    // fading out, while one does.
    std::optional<ChipLook> showChip(const std::string& tileKey, const std::optional<ChipLook>& now);
    // The opacity of the tile's chip now, and of the one fading out.
    float chipOpacity(const std::string& tileKey) const;
    float outgoingChipOpacity(const std::string& tileKey) const;

    // Called on every frame of a move (the lists lay their tiles out again).
    explicit ProjectTileMotion(std::function<void()> onFrame);
    ~ProjectTileMotion() override;

    // Where the family's tile is now, 0 collapsed to 1 expanded; a change of
    // the wanted state starts a move from there.
    float expansion(const std::string& familyKey, bool expanded);
    // Where it is, without changing what is wanted.
    float expansionNow(const std::string& familyKey) const;
    bool isMoving() const noexcept { return isTimerRunning(); }
    // One frame, on the animation clock (the timer's; tests call it on a fake clock).
    void tick();

private:
    void timerCallback() override { tick(); }

    struct Move
    {
        float from = 0.0f, to = 0.0f;
        double startMs = 0.0;
    };
    float valueOf(const Move& move) const;
    struct ChipSwitch
    {
        std::optional<ChipLook> shown, outgoing;
        double startMs = 0.0;
        bool seen = false;
    };
    float chipProgress(const ChipSwitch& chip) const;

    std::function<void()> onFrame;
    std::map<std::string, Move> moves;
    std::map<std::string, ChipSwitch> chips;
};

// A list whose tiles Tab reaches: it brings the tile or member row in view,
// so that the rows after it are made and Tab walks on through the whole list.
class ProjectListTabFollower
{
public:
    virtual ~ProjectListTabFollower() = default;
    virtual void tabReached(juce::Component& part) = 0;
};

// A row of a projects list before it is made: its height at a width, known
// without making it, so that a list has its whole length while it makes only
// the rows in view; make() makes the row.
struct ProjectListRow
{
    std::function<float(float width)> height;
    std::function<std::unique_ptr<juce::Component>()> make;
};

// The status chips' labels as shown and their sizes, kept for the rows of one
// list: its tiles share a few labels, which each would otherwise translate
// and lay out again at every layout.
class ProjectChipMeasures
{
public:
    struct Chip
    {
        juce::String shownLabel;
        float preferredWidth = 0.0f;
    };
    // A chip without a chevron, by its English label; the reference stays valid.
    const Chip& chipFor(const juce::String& englishLabel);
    float height(const juce::String& shownLabel, float width);

private:
    std::map<juce::String, Chip> chips;
    std::map<std::pair<juce::String, float>, float> heights;
};

// The on-device family's tile, with the menu of its project. The screen's
// tile motion hears of the family when the row is listed, made or not; the
// rows of one list share their chip measures (none: the row's own).
ProjectListRow onDeviceFamilyRow(ProjectsScreenState& state, ProjectFamilyGroup family, ProjectTileMotion* motion = nullptr,
                                 std::shared_ptr<ProjectChipMeasures> measures = nullptr);
ProjectListRow demoRow(ProjectsScreenState& state, BundledDemoProjectAsset demo);
// A Recent entry's card, with its project's menu.
ProjectListRow recentRow(ProjectsScreenState& state, RecentListEntry entry);

// The glass panel every project tile stands in: frosted glass of radius 24
// with a soft shadow below, and the padding inside it. A tile keeps one: its
// shadow is blurred once per size, not at every hover or press.
class ProjectTileSurface
{
public:
    // The panel in the area of the painting tile, whose local bounds are the canvas.
    void paint(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour tint, juce::Rectangle<int> canvas);

private:
    widgets::CachedShadow shadow { 24.0f, juce::Colours::black.withAlpha(0.18f), 12.0f, 0.0f, { 0.0f, 3.0f } };
};
inline const juce::BorderSize<int> projectTilePadding { 14, 23, 13, 10 };   // top, left, bottom, right

// The overlay a tile or member row lays over itself while pressed, hovered
// or focused (the first that holds); transparent otherwise.
juce::Colour projectTileOverlayColour(bool pressed, bool hovered, bool focused);

// A tile or member row: lays the overlay of its press, hover and focus over
// itself, and is a Tab stop whose Return or Space does what its tap does.
// Subclasses end a press with released().
class InteractiveTilePart : public juce::Component
{
public:
    InteractiveTilePart();

    bool keyPressed(const juce::KeyPress& key) override;
    void mouseEnter(const juce::MouseEvent&) override { set(hovered, true); }
    void mouseExit(const juce::MouseEvent&) override { set(hovered, false); }
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType) override { repaint(); }
    // A button whose press is the tap; while its list is selecting it also
    // tells whether it is selected, which only its painted mark shows.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    // What a tap on it does.
    virtual void tapped() = 0;
    // Whether it is selected, while its list is selecting; none otherwise or
    // for parts that are never selected.
    virtual std::optional<bool> shownSelection() const { return std::nullopt; }
    // What a long press on it does, for the parts that have one.
    void setOnLongPress(std::function<void()> action) { onLongPress = std::move(action); }
    // Shows a view inside the part that readers do not meet on its own and
    // Tab does not stop on: the part's node already tells what it shows and
    // does what it does.
    void addViewHiddenFromReaders(juce::Component& view);
    // Whether a press going down there can become a long press.
    virtual bool longPressesAt(juce::Point<float>) const { return true; }
    // Ends a press; true when its release is a tap: neither a long press, a
    // right or middle click, nor a press that travelled.
    [[nodiscard]] bool releasedAsTap(const juce::MouseEvent& e);
    // The project tiles' overlay unless a tile has its own.
    virtual juce::Colour overlayColour(bool isPressed, bool isHovered, bool focused) const;
    void paintOverlay(juce::Graphics& g, juce::Rectangle<float> area, float radius) const;

private:
    void set(bool& flag, bool on);

    bool pressed = false, hovered = false;
    std::function<void()> onLongPress;
    ui::LongPress longPress;
    ui::ButtonKeys keys { *this };
};

// Draws one of the status icons, fitted into the box.
void paintProjectStatusIcon(juce::Graphics& g, ProjectStatusIcon icon, juce::Rectangle<float> box, juce::Colour colour);

// A tile's status chip: the icon (a spinner while syncing), the label in up
// to three lines and, only when the chip does something, a chevron. The
// label is English; a status may hold several lines or a keyed cloud message,
// so the chip translates it as a cloud message, not as one plain text.
class ProjectTileStatusView : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr float maximumWidth = 180.0f;
    static constexpr float iconSize = 14.0f;

    ProjectTileStatusView(const juce::String& englishLabel, ProjectStatusIcon icon, juce::Colour colour, std::function<void()> onTap);

    // Drawn at this opacity while a change of chip fades (unset: opaque).
    std::function<float()> opacity;

    bool showsChevron() const noexcept { return onTap != nullptr; }
    const juce::String& shownLabel() const noexcept { return label; }
    bool showsSpinner() const noexcept { return icon == ProjectStatusIcon::syncRounded; }
    // Its width when nothing narrows it, at most maximumWidth.
    float preferredWidth() const;
    float heightForWidth(float width) const;
    // The same for a chip not made yet: its label as shown, with or without the chevron.
    static juce::String shownLabelOf(const juce::String& englishLabel);
    static float preferredWidthOf(const juce::String& shownLabel, bool chevron);
    static float heightOf(const juce::String& shownLabel, bool chevron, float width);

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    static juce::Font labelFont();
    static float labelWidth(float width, bool chevron);

    // Layouts ask for the height several times per pass: the last answer is kept.
    mutable float measuredWidth = -1.0f, measuredHeight = 0.0f;

    juce::String label;
    ProjectStatusIcon icon;
    juce::Colour colour;
    std::function<void()> onTap;
    widgets::KitProgressRing spinner { *this };
};

// Where a tile header puts its title and chip: side by side, 10 px apart,
// or, on a header narrower than 360 with a chip, the chip 2 px under the title.
struct ProjectTileHeaderLayout
{
    juce::Rectangle<float> title;
    std::optional<juce::Rectangle<float>> chip;
    bool stacked = false;
    float height = 0.0f;
};
ProjectTileHeaderLayout layOutProjectTileHeader(float width, std::optional<juce::Point<float>> chipSize);

// A demo as a thumbnail: its name over the miniature of its timeline. Until
// the preview is read a spinner turns in a 116 px box; when there is none it
// stays there, still.
// The tile is as tall as what it shows.
class DemoProjectTile : public InteractiveTilePart, public ui::PreferredHeight
{
public:
    // onHeightChanged hears when the preview that arrived changed the tile's
    // height, so the list can give the tile its new place.
    DemoProjectTile(BundledDemoProjectAsset asset, std::function<void()> onTap, std::function<void()> onHeightChanged);
    ~DemoProjectTile() override;

    void setPreview(std::optional<BundledDemoProjectPreview> preview);
    bool hasPreview() const noexcept { return preview.has_value(); }
    float previewAreaHeight() const;
    static constexpr float nameHeight = 40.0f;
    float getPreferredHeight(float width) const override;
    // Its height until its preview is read.
    static float waitingHeight();

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    void tapped() override { onTap(); }
    juce::Colour overlayColour(bool isPressed, bool isHovered, bool focused) const override;

    BundledDemoProjectAsset asset;
    std::function<void()> onTap;
    std::function<void()> onHeightChanged;
    std::optional<BundledDemoProjectPreview> preview;
    widgets::KitProgressRing spinner { *this };
    std::shared_ptr<DemoProjectTile*> alive;
};

// Paints one lane of a demo's timeline.
void paintDemoTimelineLane(juce::Graphics& g, juce::Rectangle<float> lane, const DemoTimelineLane& content, double timelineEnd);

} // namespace tramelo
