/*
 * Builds the panels that open under the timeline's expanded rows. Each call of build keeps, makes
 * or drops panels by row id and has them show their row's tab: the gain and pan sliders under a
 * painted volume lane, the effects panel, or the automation panel. Between builds, viewMoved
 * brings the lanes to a new scroll or zoom. Values are read from the timeline state and edits go
 * back to it through callbacks. Volume and automation content lives only while its tab is open,
 * whereas the effects panel lives as long as the row's panel.
 */
#include "app/screens/audio_timeline_pro/timeline_expanded_rows.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/frame/editor_control_wrappers.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/ui/app_haptics.h"
#include "app/widgets/editor_track_detail_ui.h"
#include "app/widgets/multi_halo.h"
#include "app/widgets/pretty_sliders.h"
#include "embedding/common/required_services.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tramelo
{
namespace
{
constexpr int sliderHeight = 59, sliderGap = 10, sideMargin = 12, verticalMargin = 8, sectionBottom = 6;
constexpr float haloRadius = 10.0f;

// The suffix brings its own leading colon: row 3 with ":gain" gives "row:3:gain".
juce::String rowKey(int row, const char* suffix) { return "row:" + juce::String(row) + suffix; }

std::vector<widgets::HaloKey> rowKeys(int row, std::initializer_list<const char*> suffixes)
{
    std::vector<widgets::HaloKey> keys;
    for (const auto* s : suffixes)
        keys.emplace_back(rowKey(row, s));
    return keys;
}

// The child in a halo with the keys when there is a highlighter, else as it is.
std::unique_ptr<juce::Component> inHalo(widgets::HaloHighlighter* highlighter, std::vector<widgets::HaloKey> keys, std::unique_ptr<juce::Component> child)
{
    if (highlighter == nullptr)
        return child;
    return std::make_unique<widgets::MultiHalo>(*highlighter, std::move(keys), std::move(child), haloRadius);
}

// A slider's long press: the row's Automation tab on "mix:<control>", its halos lit.
std::function<void()> automationLongPress(AudioCanvasTimelineState& s, int r, const std::string& control)
{
    // Row and control are captured by value, the state by reference, so the state must outlive the
    // slider. For row 3 and "gain" the last two keys are "row:3:gain" and "row:3:param:gain", and
    // the target is "mix:gain".
    return [&s, r, control] {
        ui::AppHaptics::impact(ui::AppHapticImpact::medium);
        const auto k = [r](const std::string& suffix) { return rowKey(r, suffix.c_str()).toStdString(); };
        s.rowPanels().openAutomationTabForTarget({ k(":automation_tab"), k(":volume_tab"), k(":mixer"), k(":" + control), k(":param:" + control) }, r,
                                                 "mix:" + control);
    };
}

juce::String translated(const AudioCanvasTimelineState& state, const char* english)
{
    // Without a description there is no l10n to ask, so the English text itself is shown.
    const auto* view = state.description();
    return juce::String::fromUTF8((view == nullptr ? std::string(english) : L10n::translate(view->l10n, english)).c_str());
}

// Children fill it, each in its own box; it draws outside nothing.
class PanelContent : public juce::Component
{
public:
    PanelContent() { setInterceptsMouseClicks(false, true); }
};

// The lane over the section with the gain and pan sliders.
class VolumePanelLayout : public juce::Component
{
public:
    // All three views must be non-null, as they are dereferenced at once.
    VolumePanelLayout(std::unique_ptr<juce::Component> laneView, std::unique_ptr<juce::Component> gainView, std::unique_ptr<juce::Component> panView)
        : lane(std::move(laneView)), gain(std::move(gainView)), pan(std::move(panView))
    {
        setComponentID("timeline_volume_panel");
        for (auto* c : { lane.get(), gain.get(), pan.get() })
            addAndMakeVisible(*c);
    }
    void resized() override
    {
        auto area = getLocalBounds();
        // The slider section has a fixed height, here 2 * (59 + 16) + 10 + 1 + 6 = 167 pixels, and
        // the lane takes the rest: 133 in a panel 300 high. In a panel lower than the section the
        // lane shrinks to nothing before the sliders lose room.
        const int section = 2 * (sliderHeight + 2 * verticalMargin) + sliderGap + 1 + sectionBottom;
        lane->setBounds(area.removeFromTop(std::max(0, area.getHeight() - section)));
        divider = area.getY();
        area.removeFromTop(1);
        gain->setBounds(area.removeFromTop(sliderHeight + 2 * verticalMargin).reduced(sideMargin, verticalMargin));
        area.removeFromTop(sliderGap);
        pan->setBounds(area.removeFromTop(sliderHeight + 2 * verticalMargin).reduced(sideMargin, verticalMargin));
    }
    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colours::white.withAlpha(0.10f));
        g.fillRect(0, divider, getWidth(), 1);
    }

private:
    std::unique_ptr<juce::Component> lane, gain, pan;
    // Set by resized and read by paint, so the line follows the lane's lower edge.
    int divider = 0;
};

class FillOne : public juce::Component
{
public:
    explicit FillOne(std::unique_ptr<juce::Component> c) : child(std::move(c)) { addAndMakeVisible(*child); }
    void resized() override { child->setBounds(getLocalBounds()); }

private:
    std::unique_ptr<juce::Component> child;
};
} // namespace

// ---- Volume lane

TimelineVolumeLane::TimelineVolumeLane(std::function<bool()> g, std::function<void(const AutomationPoints&)> changed)
    : gate(std::move(g)), onPointsChanged(std::move(changed))
{
    // Without either, an edit of the lane would reach nothing.
    requireServices("The volume lane", { { static_cast<bool>(gate), "gate" }, { static_cast<bool>(onPointsChanged), "onPointsChanged" } });
    setComponentID("timeline_volume_lane");
    // The lane is only painted; clicks go through it to whatever lies behind.
    setInterceptsMouseClicks(false, false);
}

void TimelineVolumeLane::show(Model m)
{
    // An unchanged model costs no repaint, so callers may pass the current one as often as they
    // like.
    if (m == shown)
        return;
    shown = std::move(m);
    repaint();
}

void TimelineVolumeLane::reportPointsChanged(const AutomationPoints& points)
{
    // The gate is asked at each report, not once at construction, so a right to edit that was lost
    // in between drops the points.
    if (gate())
        onPointsChanged(points);
}

void TimelineVolumeLane::paint(juce::Graphics& g)
{
    // Ten pixels stay free above and below, so that the dots of values 0 and 1 are not cut off. In
    // a lane 120 high the values run from y = 110 up to y = 10.
    const auto box = getLocalBounds().toFloat().reduced(0.0f, 10.0f);
    g.setColour(juce::Colours::white.withAlpha(0.55f));
    g.setFont(juce::Font(12.0f));
    g.drawText(shown.label, getLocalBounds().toFloat().reduced(12.0f, 6.0f), juce::Justification::topLeft, false);
    if (shown.points.empty() || box.getHeight() <= 0.0f)
        return;
    // Maps a point to lane pixels, with the value held to 0..1. At scroll 3000 ms and 0.1 pixels
    // per ms, a point at 5000 ms lands on x = 200; in a lane 120 high its value 0.75 lands on y =
    // 110 - 0.75 * 100 = 35.
    const auto at = [&](const AutomationPoint& p) {
        const auto y = static_cast<double>(box.getBottom()) - std::clamp(p.value, 0.0, 1.0) * static_cast<double>(box.getHeight());
        return juce::Point<double>((p.x - shown.scrollMs) * shown.pixelsPerMs, y);
    };
    // Far into a project a point lies millions of pixels off the lane, where
    // a float and the renderer's fixed point lose it: the line is cut in
    // doubles to a margin around the lane first.
    const double left = -16.0, right = getWidth() + 16.0;
    juce::Path line;
    // A segment wholly beyond one side is skipped. One that crosses the lane with both ends
    // outside is kept, since its middle is visible.
    const auto segment = [&](juce::Point<double> a, juce::Point<double> b) {
        if ((a.x < left && b.x < left) || (a.x > right && b.x > right))
            return;
        // Moves an end to the margin along the segment's own slope. From (-1000, 50) towards
        // (1000, 150) the cut falls on x = -16 and y = 50 + 100 * 984 / 2000 = 99.2. An end
        // already within the margins keeps its y without the division.
        const auto cut = [&](juce::Point<double> p, juce::Point<double> other) {
            const auto x = std::clamp(p.x, left, right);
            const auto y = x == p.x || other.x == p.x ? p.y : p.y + (other.y - p.y) * (x - p.x) / (other.x - p.x);
            return juce::Point<double>(x, y).toFloat();
        };
        const auto from = cut(a, b), to = cut(b, a);
        if (line.isEmpty())
            line.startNewSubPath(from);
        else if (line.getCurrentPosition() != from)
            line.lineTo(from);
        line.lineTo(to);
    };
    auto previous = juce::Point<double>(0.0, at(shown.points.front()).y);
    for (const auto& p : shown.points)
        segment(previous, std::exchange(previous, at(p)));
    segment(previous, { static_cast<double>(getWidth()), previous.y });
    g.setColour(juce::Colour(0xFF0095FF));
    g.strokePath(line, juce::PathStrokeType(2.0f));
    // A dot reaches 4 pixels from its centre, so the 16 pixel margin still lets through those that
    // are only partly in view.
    for (const auto& p : shown.points)
        if (const auto centre = at(p); centre.x >= left && centre.x <= right)
            g.fillEllipse(juce::Rectangle<float>(8.0f, 8.0f).withCentre(centre.toFloat()));
}

// ---- Panels

TimelineExpandedRows::TimelineExpandedRows(AudioCanvasTimelineState& s, TimelineRowPanelFactory& f) : state(s), factory(f)
{
    setComponentID("timeline_expanded_rows");
    setInterceptsMouseClicks(false, true);
    // The stored callback refers to the factory, which is why the destructor clears it. Both the
    // state and the factory must outlive this component.
    state.rowPanels().setAutomationPanelSource([&f] { return f.offersAutomationPanel(); });
}

TimelineExpandedRows::~TimelineExpandedRows() { state.rowPanels().setAutomationPanelSource(nullptr); }

// Null for a row that has no panel, which includes an expanded row that the last build was not
// given.
TimelineExpandedRows::Panel* TimelineExpandedRows::panelFor(std::int64_t rowId) const
{
    const auto found = panels.find(rowId);
    return found == panels.end() ? nullptr : found->second.get();
}

// Surviving panels are moved from the old map into a new one, and what is left behind is destroyed
// at the end. The key is the row id, so a row that changes its index keeps its panel and with it
// the effects panel. Without a description the new map stays empty and every panel goes.
void TimelineExpandedRows::build(const std::vector<TimelineVisibleRowLayout>& layouts, double width, int coveredRight)
{
    const auto* view = state.description();
    std::map<std::int64_t, std::unique_ptr<Panel>> kept;
    if (view != nullptr)
    {
        const auto& ui = state.rowUi();
        const auto& geometry = state.rowGeometry();
        for (const auto& layout : layouts)
        {
            const auto r = layout.rowIndex;
            // The layouts may carry indices the current rows no longer have, so the range is
            // checked before the row is read.
            if (r < 0 || r >= static_cast<int>(view->rows.size()) || ! ui.isExpanded(r))
                continue;
            const auto id = view->rows[static_cast<std::size_t>(r)].rowId;
            auto panel = panels.contains(id) ? std::move(panels[id]) : std::make_unique<Panel>(state, factory, r, id);
            const auto tab = TimelineRowUi::normalisedTab(ui.tabOf(r));
            // The chosen automation target belongs to one row only; the other rows fall back to
            // "volume".
            const auto target = ui.automationTabRow == r && ui.automationTabTargetId.has_value() ? *ui.automationTabTargetId : std::string("volume");
            // The panel hangs directly below its row: with the row's top at 200 and a row height
            // of 60 it starts at 260.
            const double top = geometry.rowTopForIndex(r) + geometry.rowHeight();
            panel->setBounds(juce::Rectangle<double>(0.0, top, std::max(0.0, width), geometry.expandedPanelHeightForRow(r)).toNearestInt());
            if (panel->getParentComponent() != this)
                addAndMakeVisible(*panel);
            // Comes after setBounds, because show ends by laying out the children within the
            // panel's size.
            panel->show(r, tab, target, coveredRight);
            kept[id] = std::move(panel);
        }
    }
    // Collapsed or scrolled away: the panel goes, with its effect chain panel.
    panels = std::move(kept);
}

void TimelineExpandedRows::viewMoved()
{
    // Only the lane depends on scroll and zoom, so the sliders and the other tabs are left alone.
    // Panels without a lane ignore the call.
    for (auto& [id, panel] : panels)
        panel->updateVolumeLane();
}

TimelineExpandedRows::Panel::Panel(AudioCanvasTimelineState& s, TimelineRowPanelFactory& f, int r, std::int64_t id)
    : state(s), factory(f), row(r), rowId(id)
{
    setComponentID("expanded_row_" + juce::String(rowId));
    auto body = std::make_unique<PanelContent>();
    // The surface takes ownership of the body; this plain pointer stays usable for as long as the
    // surface lives.
    content = body.get();
    surface = std::make_unique<widgets::EditorTrackDetailSurface>(std::move(body));
    addAndMakeVisible(*surface);
    // Made once per expanded row: its chain, page and registrations survive tab changes.
    effects = factory.makeEffectsPanel(effectsInputs());
    // Added hidden; show makes it visible once the effects tab is the current one.
    content->addChildComponent(*effects);
}

TimelineExpandedRows::Panel::~Panel()
{
    // The halos hold the sliders; the content goes with the surface.
    removeVolumePanel();
    automation.reset();
    effectsHalo.reset();
    effects.reset();
}

// Looks the row up by its id, since the stored index is only as fresh as the last show. Gives -1
// when the row or the whole description is gone.
int TimelineExpandedRows::Panel::currentRow() const
{
    const auto* view = state.description();
    if (view == nullptr)
        return -1;
    const auto found = std::find_if(view->rows.begin(), view->rows.end(), [this](const TimelineRow& r) { return r.rowId == rowId; });
    return found == view->rows.end() ? -1 : static_cast<int>(found - view->rows.begin());
}

TimelineRowEffectsPanelInputs TimelineExpandedRows::Panel::effectsInputs() const
{
    TimelineRowEffectsPanelInputs in;
    in.row = row;
    in.rowId = rowId;
    const auto* view = state.description();
    // Only the row holding the focus is told of a selected effect.
    if (view != nullptr && view->focusedEffectRow == row)
        in.selectedEffect = view->focusedEffectIndex;
    // The callbacks capture the state and the row id rather than this panel, so they need only the
    // state to be alive and find the row's present index at each call.
    auto& s = state;
    const auto id = rowId;
    in.description = [&s] { return s.description(); };
    in.canMutateProject = [&s] { return s.allowProjectMutation(); };
    const auto rowOf = [&s, id] {
        const auto* v = s.description();
        if (v == nullptr)
            return std::int64_t { -1 };
        const auto found = std::find_if(v->rows.begin(), v->rows.end(), [id](const TimelineRow& r) { return r.rowId == id; });
        return found == v->rows.end() ? std::int64_t { -1 } : static_cast<std::int64_t>(found - v->rows.begin());
    };
    // A row that is gone is reported as -1 here, whereas onEffectSelected below leaves the call
    // out.
    in.onHeightChanged = [&s, rowOf](double h) { s.rowPanels().reportEffectsPanelHeight(rowOf(), h); };
    in.registerRefresh = [&s, id](std::function<void()> refresh, std::function<void()> playback) {
        s.registerRowFxRefresh(id, std::move(refresh), std::move(playback));
    };
    in.registerParameterRevealer = [&s, id](std::function<void(std::int64_t, const std::string&)> revealer) {
        s.rowPanels().registerParameterRevealer(id, std::move(revealer));
    };
    in.onEffectSelected = [&s, rowOf](std::int64_t effect) {
        if (const auto r = rowOf(); r >= 0)
            s.rowPanels().effectSelected(r, effect);
    };
    return in;
}

void TimelineExpandedRows::Panel::show(int r, std::int64_t t, const std::string& automationTarget, int coveredRight)
{
    // Has to be compared before the new index is stored, as it decides whether the volume and
    // automation panels are rebuilt.
    const bool moved = r != row;
    row = r;
    covered = std::max(0, coveredRight);
    const auto* view = state.description();
    const bool sampleDrag = view != nullptr && view->sampleDragActive;
    // During a sample drag the panel and its children let the mouse through to what lies behind
    // them.
    setInterceptsMouseClicks(! sampleDrag, ! sampleDrag);

    const bool canMutate = state.allowProjectMutation();
    if (t == 0)
    {
        // The slider callbacks and halo keys hold the row index, and the read-only wrapping is
        // fixed when the sliders are made. A new index or a changed right to edit therefore needs
        // a rebuild; otherwise updating the values is enough.
        if (volume == nullptr || moved || volumeBuiltMutable != canMutate)
            buildVolumePanel(canMutate);
        updateVolumePanel();
    }
    else if (volume != nullptr)
        removeVolumePanel();
    if (t == 2 && factory.offersAutomationPanel())
    {
        // The members tab and target still hold the previous call's values here and are
        // overwritten further down. A factory that returned null is asked again at the next show.
        if (automation == nullptr || moved || automationTarget != target || tab != 2)
        {
            automation = factory.makeAutomationPanel(row, automationTarget);
            if (automation != nullptr)
                content->addAndMakeVisible(*automation, 0);
        }
    }
    else
        automation.reset();
    tab = t;
    target = automationTarget;

    effects->update(effectsInputs());
    const bool effectsShown = tab == 1;
    effects->setVisible(effectsShown);
    effects->setInterceptsMouseClicks(effectsShown, effectsShown);
    effects->setVisualsActive(effectsShown);
    // The halo's keys name the row, so a new index needs a new halo. Without a highlighter in the
    // view there is none.
    if (effectsShown && (effectsHalo == nullptr || haloRow != row) && view != nullptr && view->mixHighlighter != nullptr)
    {
        // The halo frames the panel from behind it, so the panel itself never moves between parents.
        auto frame = std::make_unique<juce::Component>();
        frame->setInterceptsMouseClicks(false, false);
        effectsHalo = inHalo(view->mixHighlighter, rowKeys(row, { ":fx_list", ":effects_panel" }), std::move(frame));
        effectsHalo->setInterceptsMouseClicks(false, false);
        content->addAndMakeVisible(*effectsHalo);
        effectsHalo->toBehind(effects.get());
        haloRow = row;
    }
    else if (! effectsShown)
        effectsHalo.reset();
    // Called directly because children made above have no bounds yet, and because the covered
    // width can change while the panel keeps its size, in which case setBounds alone would lay out
    // nothing.
    resized();
}

void TimelineExpandedRows::Panel::removeVolumePanel()
{
    // A slider removed mid-drag never hears its release, so its gesture ends
    // here. Once the rights went, that end reaches the editor, which refuses
    // it and puts the row back. A timeline going away has no view to rebuild.
    const bool mounted = state.isMounted();
    // The flag is cleared before the gesture is cancelled, so a call that leads back here cannot
    // end the same drag twice.
    if (std::exchange(gainDragging, false) && mounted)
        state.mixGesture().cancelGain();
    // The row is found by its id: it may have moved (its index given to
    // another row) or gone, and the drag's own values followed it.
    if (std::exchange(panDragging, false) && mounted)
        state.rowPanels().panChangeEnded(currentRow());
    // Destroys the lane and both sliders, which the three plain pointers refer to, so these are
    // cleared along with it. Other methods take a null lane to mean that there is no volume panel.
    volume.reset();
    lane = nullptr;
    gain = nullptr;
    pan = nullptr;
}

void TimelineExpandedRows::Panel::buildVolumePanel(bool canMutate)
{
    // Ends any drag still running on the old sliders before they are replaced.
    removeVolumePanel();
    volumeBuiltMutable = canMutate;
    auto* highlighter = state.description() != nullptr ? state.description()->mixHighlighter : nullptr;
    const auto r = row;
    auto& s = state;
    // Worked out once and copied into the callbacks, so a gain drag snapshots, changes and commits
    // the same rows from start to end.
    const auto rows = s.mixGesture().mixControlRows(r);
    // The long press opens the Automation tab, so it is only set when the factory offers that
    // panel.
    const bool longPress = factory.offersAutomationPanel();

    auto laneView = std::make_unique<TimelineVolumeLane>([&s] { return s.allowProjectMutation(); },
                                                         [&s, r](const AutomationPoints& points) { s.rowPanels().commitVolumeAutomation(r, points); });
    // Remembered before ownership moves into the layout below; the same goes for the two sliders.
    lane = laneView.get();

    widgets::PrettyGainSlider::Options g;
    g.value = s.shownRowGain(r);
    g.stacked = true;
    g.showStepButtons = true;
    g.label = translated(s, "Gain");
    // The flag tells removeVolumePanel that a drag is still open if the slider goes before its
    // release.
    g.onChangeStart = [this, rows](double) {
        gainDragging = true;
        state.mixGesture().snapshotGain(rows);
    };
    g.onChanged = [&s, rows](double v) { s.mixGesture().setGainLive(rows, v); };
    g.onChangeEnd = [this, rows](double) {
        gainDragging = false;
        state.mixGesture().commitGainFromSnapshot(rows);
    };
    if (longPress)
        g.onLongPress = automationLongPress(s, r, "gain");
    auto gainView = std::make_unique<widgets::PrettyGainSlider>(g);
    gainView->setComponentID("timeline_volume_panel_gain_" + juce::String(r));
    gain = gainView.get();

    widgets::PrettyStereoSlider::Options p;
    p.value = s.shownRowPan(r);
    p.label = translated(s, "Pan");
    p.onChangeStart = [this](double v) {
        panDragging = true;
        state.rowPanels().panChangeStarted(v);
    };
    p.onChanged = [&s, rows](double v) { s.rowPanels().panChanged(rows, v); };
    p.onChangeEnd = [this](double) {
        panDragging = false;
        state.rowPanels().panChangeEnded(row);
    };
    if (longPress)
        p.onLongPress = automationLongPress(s, r, "pan");
    auto panView = std::make_unique<widgets::PrettyStereoSlider>(p);
    panView->setComponentID("timeline_volume_panel_pan_" + juce::String(r));
    pan = panView.get();

    auto layout = std::make_unique<VolumePanelLayout>(
        std::move(laneView), inHalo(highlighter, rowKeys(r, { ":gain", ":param:gain" }), readOnlyEditingControl(std::move(gainView), canMutate)),
        inHalo(highlighter, rowKeys(r, { ":pan", ":param:pan" }), readOnlyEditingControl(std::move(panView), canMutate)));
    // The halos are nested: the outer one lights the whole panel for the mixer and volume keys,
    // the inner ones a single slider. Index 0 puts the panel at the back of the content, behind
    // the effects panel.
    volume = inHalo(highlighter, rowKeys(r, { ":mixer", ":volume_lane", ":param:volume" }), std::move(layout));
    content->addAndMakeVisible(*volume, 0);
}

void TimelineExpandedRows::Panel::updateVolumeLane()
{
    if (lane == nullptr)
        return;
    const auto& viewport = state.viewport();
    // Passes a complete model each time; show drops it when nothing has changed.
    lane->show({ state.rowPanels().shownVolumePoints(row), viewport.pixelsPerMs(), viewport.scrollOffsetMs(), translated(state, "Volume") });
}

void TimelineExpandedRows::Panel::updateVolumePanel()
{
    // Lane, gain and pan are set and cleared together, so this one check covers all three.
    if (lane == nullptr)
        return;
    updateVolumeLane();
    // The options are read back and only the value is replaced, which keeps the label and the
    // callbacks given at build time.
    auto g = gain->getOptions();
    g.value = state.shownRowGain(row);
    gain->setOptions(g);
    auto p = pan->getOptions();
    p.value = state.shownRowPan(row);
    pan->setOptions(p);
}

void TimelineExpandedRows::Panel::resized()
{
    // The surface goes first, because nothing here sizes the content inside it and the next line
    // reads the content's bounds.
    surface->setBounds(getLocalBounds());
    // With content 800 wide and 240 covered on the right, the controls share the left 560, while
    // the surface still spans the full width.
    const auto area = content->getLocalBounds().withTrimmedRight(covered);
    if (volume != nullptr)
        volume->setBounds(area);
    if (automation != nullptr)
        automation->setBounds(area);
    // As tall as its own content, at the top left, as wide as the uncovered panel.
    const auto fx = juce::Rectangle<double>(0.0, 0.0, area.getWidth(), effects->contentHeight()).toNearestInt();
    // The halo frame gets the same rectangle, so it keeps to the panel's outline as the effect
    // list grows or shrinks.
    effects->setBounds(fx);
    if (effectsHalo != nullptr)
        effectsHalo->setBounds(fx);
}

void TimelineExpandedRows::Panel::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Over an open panel the wheel does what it does over the canvas.
    if (! state.handleCanvasWheel(e.mods, wheel))
        juce::Component::mouseWheelMove(e, wheel);
}

} // namespace tramelo
