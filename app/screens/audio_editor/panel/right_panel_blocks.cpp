/*
 * Builds the panel's bodies: the mixer's row cards, the selected row's inspector and the master
 * rack, along with the small titles, labels and buttons they share. A body takes its structure and
 * heights from the state once, when it is built, and the frame replaces it when those change.
 * Edits leave through callbacks into the area, and the resulting values come back through
 * updateValues() on a refresh. The mixer and the inspector also subscribe to the meter bus, which
 * updates their meters and readouts between refreshes. Raw pointers to child views are kept for
 * these updates, while ownership passes to the stacks, guards and halos around them.
 */
#include "app/screens/audio_editor/panel/right_panel_blocks.h"

#include "app/core/text_units.h"
#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/master_effects_page.h"
#include "app/screens/audio_editor/frame/editor_control_wrappers.h"
#include "app/screens/audio_editor/frame/editor_frame_layers.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/panel/tablet_clip_options_view.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/press_accessibility.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_control_density.h"
#include "app/widgets/editor_icon_caption.h"
#include "app/widgets/halo.h"
#include "app/widgets/multi_halo.h"
#include "app/widgets/effects_panel/row_device_chain_view.h"
#include "embedding/async/run_detached.h"
#include "app/widgets/pretty_sliders.h"
#include "app/widgets/meters/level_meters.h"
#include "app/widgets/meters/technical_level.h"

#include <algorithm>

namespace tramelo
{
namespace
{
const juce::Colour panelOffWhite { 0xFFF4F4F4 };

// Project text is UTF-8, which JUCE's plain char constructor does not decode, so names with
// accents or other scripts have to come through here.
juce::String panelText(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// The English text itself is the lookup key, so it must match the translation's source text
// exactly.
juce::String translated(const std::string& text)
{
    return ui::tr(text.c_str());
}

// Text shrinks to its line by default. A caller whose text has no length limit turns that off and
// cuts it instead, as the row card does for its name.
ui::KitText::Style panelTextStyle(float size, bool semibold, juce::Colour colour, juce::Justification justification = juce::Justification::centredLeft)
{
    ui::KitText::Style style;
    style.size = size;
    style.semibold = semibold;
    style.colour = colour;
    style.lineHeight = 1.0f;
    style.justification = justification;
    style.singleLineShrinkToFit = true;
    return style;
}

// Uses only the decoration's fill and radius.
void paintPanelDecoration(juce::Graphics& g, juce::Rectangle<float> area, const widgets::EditorBoxDecoration& decoration)
{
    g.setColour(decoration.fill);
    g.fillRoundedRectangle(area, decoration.radius);
}

// A body can be asked for a row that the bus does not hold, for instance while the row count is
// changing. With 5 rows on the bus, index 5 or -1 gives the zero frame instead of a read outside
// the list.
MeterBus::Frame rowMeterFrame(AudioEditorScreenState2& state, std::int64_t index)
{
    const auto& rows = state.meters().meters().rows();
    return index >= 0 && static_cast<std::size_t>(index) < rows.size() ? rows[static_cast<std::size_t>(index)] : MeterBus::zeroFrame();
}

// The held peak's readout as a pill tinted with its level colour.
class PanelLevelPill : public juce::Component
{
public:
    // Taps pass through the pill to the card's header beneath it, so the whole header line toggles
    // the card.
    PanelLevelPill() { setInterceptsMouseClicks(false, false); }

    // Repaints only when the readout changed.
    void setReadout(double heldDb)
    {
        auto next = panelText(technicalLevelLabel(heldDb));
        const auto colour = technicalLevelColor(heldDb);
        // Meter updates come far more often than the label's text changes, so both text and colour
        // are compared before anything is painted again.
        if (next == text && colour == level)
            return;
        text = std::move(next);
        level = colour;
        repaint();
    }
    const juce::String& getText() const noexcept { return text; }

    void paint(juce::Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat();
        g.setColour(level.withAlpha(0.18f));
        g.fillRoundedRectangle(area, area.getHeight() * 0.5f);
        // The level colour mixed 24 % toward white.
        g.setColour(level.interpolatedWith(juce::Colours::white, 0.24f));
        g.setFont(juce::Font(11.0f, juce::Font::bold));
        // A label wider than the pill is squeezed to 60 % of its width before it is cut.
        g.drawFittedText(text, getLocalBounds().reduced(6, 0), juce::Justification::centred, 1, 0.6f);
    }

private:
    juce::String text;
    juce::Colour level;
};

// Fixed-height children stacked with a gap, inside padding.
class PanelStack : public juce::Component
{
public:
    struct Item
    {
        juce::Component* view;
        // A height of zero or more is fixed; the negative value fill means that the item takes the
        // rest.
        float height;
    };
    std::vector<Item> items;
    float gap = 8.0f;
    ui::EdgeInsets padding;
    // The height of an item that takes what the others leave.
    static constexpr float fill = -1.0f;

    // The pointer is stored before ownership moves into the owned list, which keeps the view alive
    // for as long as the stack.
    void add(std::unique_ptr<juce::Component> view, float height)
    {
        items.push_back({ view.get(), height });
        addAndMakeVisible(*view);
        owned.push_back(std::move(view));
    }
    // The height the stack needs with its gaps and paddings; a fill item counts as 0. With padding
    // 12, a gap of 8 and items of 20, 16, 34 and 34 it is 24 + 104 + 24 = 152. Callers read it
    // after adding the last item, as a later add is not passed on to the parent stack.
    float contentHeight() const
    {
        float h = padding.top + padding.bottom;
        for (std::size_t i = 0; i < items.size(); ++i)
            h += std::max(items[i].height, 0.0f) + (i > 0 ? gap : 0.0f);
        return h;
    }
    void resized() override
    {
        float y = padding.top;
        const float w = static_cast<float>(getWidth()) - padding.left - padding.right;
        for (const auto& item : items)
        {
            // A fill item reaches down to the bottom padding, so it has to be the last one: an
            // item after it would be placed below the padding. When the fixed items already use up
            // the height it gets 0.
            const float h = item.height >= 0.0f ? item.height : std::max(0.0f, static_cast<float>(getHeight()) - padding.bottom - y);
            item.view->setBounds(juce::Rectangle<float>(padding.left, y, std::max(0.0f, w), h).toNearestInt());
            y += h + gap;
        }
    }

private:
    std::vector<std::unique_ptr<juce::Component>> owned;
};

// A card in the section decoration.
class PanelCard : public PanelStack
{
public:
    explicit PanelCard(widgets::EditorBoxDecoration d) : decoration(d)
    {
        padding = ui::EdgeInsets::all(12.0f);
        // Clicks on the card's own background fall through, while the buttons and sliders inside
        // still receive theirs.
        setInterceptsMouseClicks(false, true);
    }
    void paint(juce::Graphics& g) override { paintPanelDecoration(g, getLocalBounds().toFloat(), decoration); }

private:
    widgets::EditorBoxDecoration decoration;
};

// Used for the stacking of the sliders and for the height a card reports, so the two stay in
// agreement.
constexpr float sliderHeight = 59.0f;

// A row's or the master's gain and pan: the column of the two sliders, each
// behind the read-only guard; values are pushed in place on every refresh.
struct MixSliders
{
    // Both point into sliders owned by the guards around them, and both stay null while a row card
    // is collapsed.
    widgets::PrettyGainSlider* gain = nullptr;
    widgets::PrettyStereoSlider* pan = nullptr;

    // Pushes only a value that differs from the one shown, compared exactly, so a refresh with no
    // mix change leaves the sliders alone.
    void setValues(double gainValue, double panValue) const
    {
        if (gain != nullptr && gain->getOptions().value != gainValue)
        {
            // The options are copied and one field changed, which keeps the label and the gesture
            // callbacks the slider was built with.
            auto o = gain->getOptions();
            o.value = gainValue;
            gain->setOptions(std::move(o));
        }
        if (pan != nullptr && pan->getOptions().value != panValue)
        {
            auto o = pan->getOptions();
            o.value = panValue;
            pan->setOptions(std::move(o));
        }
    }
};

// Everything needed for one pair of sliders. Each slider reports a start, then changes, then an
// end, and the three callbacks are kept apart so that the area can treat them as one gesture.
struct MixSliderSetup
{
    double gain, pan;
    juce::String gainLabel, panLabel;
    std::function<void(double)> gainStart, gainChanged, gainEnd, panStart, panChanged, panEnd;
    // No long press: on a row's or the master's slider it makes an automation
    // clip, which the editor cannot make yet.
};

// Moves the gain callbacks out of the setup, so a setup serves one gain slider and one pan slider
// and not a second of either. The pan half is left intact for makePanSlider().
std::unique_ptr<widgets::PrettyGainSlider> makeGainSlider(MixSliderSetup& setup)
{
    widgets::PrettyGainSlider::Options o;
    o.value = setup.gain;
    o.onChangeStart = std::move(setup.gainStart);
    o.onChanged = std::move(setup.gainChanged);
    o.onChangeEnd = std::move(setup.gainEnd);
    o.stacked = true;
    o.label = setup.gainLabel;
    return std::make_unique<widgets::PrettyGainSlider>(std::move(o));
}

std::unique_ptr<widgets::PrettyStereoSlider> makePanSlider(MixSliderSetup& setup)
{
    widgets::PrettyStereoSlider::Options o;
    o.value = setup.pan;
    o.onChangeStart = std::move(setup.panStart);
    o.onChanged = std::move(setup.panChanged);
    o.onChangeEnd = std::move(setup.panEnd);
    o.label = setup.panLabel;
    return std::make_unique<widgets::PrettyStereoSlider>(std::move(o));
}

// A row's mixer card: the header (name, level pill, chevron) that toggles
// the card, the meter, and, while expanded, the sliders' place.
class PanelRowCard : public juce::Component
{
public:
    static constexpr float headerHeight = 26.0f, meterHeight = 15.0f;

    // Name, colour, group and the expanded flag are read once and hold for the card's life. A
    // change in any of them changes the frame's body signature, which brings a new card; only
    // gain, pan, row id and levels are updated in place.
    PanelRowCard(const RightPanelBlocks& b, std::int64_t i) : blocks(b), index(i), mix(b.area.rowMix(i)), expanded(b.area.rowPanelExpanded(i))
    {
        setComponentID("tablet_right_panel_row_card_" + juce::String(i));
        // A row's name has no length limit: shrunk to the card's width a long
        // one became unreadable, so it keeps its size and is cut instead.
        auto nameStyle = panelTextStyle(13.0f, true, panelOffWhite);
        nameStyle.singleLineShrinkToFit = false;
        nameStyle.singleLineEllipsis = true;
        name = std::make_unique<ui::KitText>(panelText(mix.name), nameStyle);
        name->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*name);
        addAndMakeVisible(pill);
        widgets::EditorGlassButton::Look look;
        look.fill = juce::Colours::white.withAlpha(0.08f);
        look.radius = 13.0f;
        // The icon is chosen here and not changed by a tap, because a toggle ends in a rebuilt
        // card.
        chevron = std::make_unique<widgets::EditorGlassButton>(
            std::make_unique<ui::KitIconView>(expanded ? ui::KitIcon::chevronUp : ui::KitIcon::chevronDown, 16.0f, panelOffWhite), look,
            [this] { toggle(); });
        addAndMakeVisible(*chevron);
        meter = std::make_unique<MiniStereoMeterHorizontal>(rowMeterFrame(blocks.state, index));
        // A tap on the meter expands a collapsed card, so the meter takes it.
        meter->setInterceptsMouseClicks(true, false);
        // The meter's events arrive in this card's mouseUp() with the meter as their event
        // component, which is how the two kinds of tap are told apart.
        meter->addMouseListener(this, false);
        addAndMakeVisible(*meter);
        if (expanded)
            buildSliders();
        // The whole sentence is translated before the name goes in, so each language can place the
        // name where its grammar needs it.
        setTitle(ui::tr(expanded ? "Collapse {name} mixer" : "Expand {name} mixer").replace("{name}", panelText(mix.name)));
        updateLevels();
    }

    // Runs while the meter still exists, since members are destroyed after this body.
    ~PanelRowCard() override { meter->removeMouseListener(this); }

    // Collapsed: 12 + 26 + 8 + 15 + 12 = 73. Expanded adds 2 x (8 + 59) = 134, which makes 207.
    // The list reads this once, when it adds the card, and resized() has to use the same
    // distances.
    float height() const
    {
        return 12.0f + headerHeight + 8.0f + meterHeight + (expanded ? 2.0f * (8.0f + sliderHeight) : 0.0f) + 12.0f;
    }

    void updateValues()
    {
        const auto now = blocks.area.rowMix(index);
        // The id is refreshed together with the drawn values and not looked up at press time, when
        // the index could already belong to another row.
        shownRowId = now.rowId;
        sliders.setValues(now.gain, now.pan);
        updateLevels();
    }

    void updateLevels()
    {
        auto frame = rowMeterFrame(blocks.state, index);
        // The frame is read here before it is moved into the meter on the next line; the two
        // cannot change places.
        pill.setReadout(blocks.state.meters().heldPeakDbForRow(static_cast<int>(index), *frame));
        meter->setFrame(std::move(frame));
    }

    const juce::String& readout() const noexcept { return pill.getText(); }

    // Sends the state the card shows and changes nothing itself. The area's set of expanded cards
    // is part of the body signature, so the next refresh builds the card in its new form.
    void toggle() { blocks.area.toggleRowPanel(index, expanded); }

    void mouseUp(const juce::MouseEvent& e) override
    {
        // A still press is a tap however long it was held; a right or middle click is none.
        if (! ui::isPrimaryTapOn(*e.eventComponent, e))
            return;
        // The meter and the header lead to different requests. The header ends at 12 + 26 = 38, so
        // a tap at y = 37 toggles the card and one at 38 does nothing. The chevron acts through
        // its own callback and is not heard here, so a tap on it toggles once.
        if (e.eventComponent == meter.get())
            blocks.area.rowPanelMeterTapped(index, expanded);
        else if (e.eventComponent == this && e.getPosition().y < 12 + static_cast<int>(headerHeight))
            toggle();
    }

    void paint(juce::Graphics& g) override
    {
        paintPanelDecoration(g, getLocalBounds().toFloat(), panelCardDecoration(juce::Colour(mix.colour)));
    }

    // For a card 300 wide, w is 276: the name runs from 12 to 154, the pill from 162 to 254 and
    // the chevron from 262 to 288, with 8 px between them.
    void resized() override
    {
        const float w = static_cast<float>(getWidth()) - 24.0f;
        // About a third of the width, at most 92, so a narrow card still leaves room for the name.
        const float pillWidth = std::min(92.0f, std::max(0.0f, w * 0.34f));
        name->setBounds(juce::Rectangle<float>(12.0f, 12.0f, std::max(0.0f, w - pillWidth - 26.0f - 16.0f), headerHeight).toNearestInt());
        pill.setBounds(juce::Rectangle<float>(12.0f + w - 26.0f - 8.0f - pillWidth, 14.0f, pillWidth, 22.0f).toNearestInt());
        chevron->setBounds(juce::Rectangle<float>(12.0f + w - 26.0f, 12.0f, 26.0f, 26.0f).toNearestInt());
        // Taken from the panel's width but never wider than the card's inside: at a panel width of
        // 324 the meter is 272 wide, or w if that is less.
        const float meterWidth = static_cast<float>(std::max(0.0, blocks.panelWidth - 52.0));
        meter->setBounds(juce::Rectangle<float>(12.0f, 12.0f + headerHeight + 8.0f, std::min(meterWidth, w), meterHeight).toNearestInt());
        // The gain guard lands at y = 69 and the pan guard at 136, ending at 195; with the bottom
        // inset of 12 that is the expanded height of 207. A collapsed card has no guards and the
        // loop does nothing.
        float y = 12.0f + headerHeight + 8.0f + meterHeight + 8.0f;
        for (auto* guard : guards)
        {
            guard->setBounds(juce::Rectangle<float>(12.0f, y, std::max(0.0f, w), sliderHeight).toNearestInt());
            y += sliderHeight + 8.0f;
        }
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return ui::pressAccessibilityHandler(*this, [this] { toggle(); });
    }

private:
    // The start callbacks capture the card so that they read shownRowId at the moment of the
    // press. The others need only the index and the group, and the group can be captured by value
    // because a new one brings a new card.
    void buildSliders()
    {
        auto& area = blocks.area;
        const auto i = index;
        const auto groupId = mix.groupId;
        MixSliderSetup setup { mix.gain, mix.pan, ui::tr("Gain"), ui::tr("Pan"),
                               [this, &area, i](double v) { area.rowGainChangeStart(i, v, shownRowId); },
                               [&area, i, groupId](double v) { area.rowGainChanged(i, groupId, v); },
                               [&area, i, groupId](double v) { area.rowGainChangeEnd(i, groupId, v); },
                               [this, &area, i](double v) { area.rowPanChangeStart(i, v, shownRowId); },
                               [&area, i, groupId](double v) { area.rowPanChanged(i, groupId, v); },
                               [&area, i, groupId](double v) { area.rowPanChangeEnd(i, groupId, v); } };
        const bool canMutate = blocks.state.allowProjectMutation();
        auto gain = makeGainSlider(setup);
        // Pointers are taken before the sliders move into their guards, which own them from then
        // on and place them in the card.
        sliders.gain = gain.get();
        auto pan = makePanSlider(setup);
        sliders.pan = pan.get();
        addGuard(readOnlyEditingControl(std::move(gain), canMutate));
        addGuard(readOnlyEditingControl(std::move(pan), canMutate));
    }

    // The order of calls is the order on screen: gain first, then pan.
    void addGuard(std::unique_ptr<juce::Component> guard)
    {
        guards.push_back(guard.get());
        addAndMakeVisible(*guard);
        ownedGuards.push_back(std::move(guard));
    }

    // Refers to the copy held by the PanelMixerList and not to the one its constructor was given,
    // which is gone once the body is built.
    const RightPanelBlocks& blocks;
    std::int64_t index;
    // Declared before shownRowId, whose initial value is read from it; members are initialised in
    // order of declaration.
    RightPanelRowMix mix;
    // The row the card shows since the view last drew it: rows may have
    // changed places since, and a press is meant for the row it shows.
    std::int64_t shownRowId = mix.rowId;
    bool expanded;
    MixSliders sliders;
    std::vector<juce::Component*> guards;
    std::vector<std::unique_ptr<juce::Component>> ownedGuards;
    std::unique_ptr<ui::KitText> name;
    PanelLevelPill pill;
    std::unique_ptr<widgets::EditorGlassButton> chevron;
    std::unique_ptr<MiniStereoMeterHorizontal> meter;
};

// A body that scrolls its stack and follows the meters.
class PanelScrollingBody : public RightPanelLiveBody
{
public:
    // The scroll bar is vertical only, as the content always takes the body's width.
    explicit PanelScrollingBody(AudioEditorScreenState2& s) : state(s)
    {
        viewport.setScrollBarsShown(true, false);
        // The false keeps the viewport from deleting the content, which is a member here. The
        // content is declared first, so it outlives the viewport that shows it.
        viewport.setViewedComponent(&content, false);
        addAndMakeVisible(viewport);
        // A meter update reaches the meters and readouts; nothing is rebuilt.
        meterChanges = state.meters().meters().listen([this] { updateLevels(); });
    }

    PanelStack content;

    void resized() override
    {
        viewport.setBounds(getLocalBounds());
        // The height comes from the items and not from the body, so a stack taller than the body
        // scrolls. A fill item would count as 0 here, so the stacks in these bodies use fixed
        // heights.
        content.setSize(getWidth(), juce::roundToInt(content.contentHeight()));
    }

protected:
    // The part of an update that a meter change needs. updateValues() is the refresh's way in and
    // may do more than this.
    virtual void updateLevels() = 0;
    AudioEditorScreenState2& state;

private:
    juce::Viewport viewport;
    // Holding the subscription keeps the listener registered; it is declared last so that it goes
    // first when this class is torn down.
    ui::ChangeNotifier::Subscription meterChanges;
};

class PanelMixerList final : public PanelScrollingBody
{
public:
    explicit PanelMixerList(const RightPanelBlocks& b) : PanelScrollingBody(b.state), blocks(b)
    {
        setComponentID("tablet_right_panel_mixer");
        content.padding = ui::EdgeInsets::only(10.0f, 0.0f, 10.0f, 12.0f);
        // The frame puts the same count into its signature, so a list always has one card for each
        // row it was built with.
        for (std::size_t i = 0; i < blocks.area.mixerCardCount(); ++i)
        {
            auto card = std::make_unique<PanelRowCard>(blocks, static_cast<std::int64_t>(i));
            cards.push_back(card.get());
            // Read before the card is moved into the stack. Three cards with one expanded give 73
            // + 73 + 207, two gaps of 8 and the bottom padding of 12: 381 in all.
            const float h = card->height();
            content.add(std::move(card), h);
        }
    }

    void updateValues() override
    {
        for (auto* card : cards)
            card->updateValues();
    }
    // Borrowed pointers in row order; the content stack owns the cards.
    std::vector<PanelRowCard*> cards;

private:
    void updateLevels() override
    {
        for (auto* card : cards)
            card->updateLevels();
    }

    // The cards keep a reference to this copy, so they are created from the member and not from
    // the constructor's argument.
    RightPanelBlocks blocks;
};

class PanelRowInspector final : public PanelScrollingBody
{
public:
    // Built for one row. Another row, or a new name, colour, type or group, gives a new inspector
    // through the frame's signature, so only levels are left to update.
    explicit PanelRowInspector(const RightPanelBlocks& b, std::int64_t i) : PanelScrollingBody(b.state), blocks(b), index(i)
    {
        setComponentID("tablet_right_panel_inspector");
        const auto mix = blocks.area.rowMix(index);
        const auto accent = juce::Colour(mix.colour);
        content.padding = ui::EdgeInsets::only(10.0f, 0.0f, 10.0f, 12.0f);

        auto rowCard = std::make_unique<PanelCard>(panelCardDecoration(accent));
        auto line = std::make_unique<Line>(accent, panelText(mix.name));
        lineView = line.get();
        rowCard->add(std::move(line), 20.0f);
        auto meterView = std::make_unique<MiniStereoMeterHorizontal>(rowMeterFrame(state, index));
        meter = meterView.get();
        rowCard->add(std::move(meterView), 16.0f);
        rowCard->add(panelLabel("Type", panelText(rightPanelRowTypeText(state.project(), index))), 34.0f);
        rowCard->add(panelLabel("Group", panelText(rightPanelRowGroupText(state.project(), index))), 34.0f);
        // Measured once all four lines are in, then passed to the outer stack as a fixed height.
        const float rowHeight = rowCard->contentHeight();
        content.add(std::move(rowCard), rowHeight);

        auto actions = std::make_unique<PanelCard>(panelCardDecoration(accent));
        actions->add(panelSectionTitle(translated("ROW ACTIONS")), 18.0f);
        auto& area = blocks.area;
        auto pair = std::make_unique<widgets::EditorPanelActionPair>(compactPillButton("Show Row", widgets::EditorChromeIcon::openInFull, [&area] { area.showInspectorRow(); }),
                                                                     compactPillButton("Collapse", widgets::EditorChromeIcon::unfoldLess, [&area] { area.collapseTimelineRows(); }));
        // The pair's height depends on the width it will get, which is not laid out yet: the
        // panel's width less 4 for the body's insets, 20 for the stack's padding and 24 for the
        // card's.
        const float pairHeight = pair->getPreferredHeight(static_cast<float>(blocks.panelWidth - 48.0));
        actions->add(std::move(pair), pairHeight);
        const float actionsHeight = actions->contentHeight();
        content.add(std::move(actions), actionsHeight);
        updateLevels();
    }

    void updateValues() override { updateLevels(); }

private:
    // The accent dot, the row's name and the held peak's readout.
    class Line : public juce::Component
    {
    public:
        Line(juce::Colour a, juce::String n) : accent(a), name(std::move(n)) { setInterceptsMouseClicks(false, false); }
        void setReadout(const juce::String& next)
        {
            // Called for each meter update, most of which may leave the rounded text as it was;
            // equal text costs no repaint.
            if (next == readout)
                return;
            readout = next;
            repaint();
        }
        void paint(juce::Graphics& g) override
        {
            const auto area = getLocalBounds().toFloat();
            g.setColour(accent);
            g.fillEllipse(0.0f, area.getCentreY() - 4.0f, 8.0f, 8.0f);
            g.setFont(juce::Font(13.0f, juce::Font::bold));
            g.setColour(panelOffWhite);
            const float readoutWidth = 74.0f;
            g.drawFittedText(name, area.withTrimmedLeft(16.0f).withTrimmedRight(readoutWidth + 6.0f).toNearestInt(),
                             juce::Justification::centredLeft, 1, 1.0f);
            g.setFont(juce::Font(11.0f, juce::Font::bold));
            g.setColour(panelOffWhite.withAlpha(0.72f));
            g.drawFittedText(readout, area.withTrimmedLeft(area.getWidth() - readoutWidth).toNearestInt(), juce::Justification::centredRight, 1, 0.7f);
        }

    private:
        juce::Colour accent;
        juce::String name, readout;
    };

    void updateLevels() override
    {
        auto frame = rowMeterFrame(state, index);
        // As in the row card, the frame is read for the held peak before it is moved into the
        // meter.
        lineView->setReadout(panelText(technicalLevelLabel(state.meters().heldPeakDbForRow(static_cast<int>(index), *frame))));
        meter->setFrame(std::move(frame));
    }

    RightPanelBlocks blocks;
    std::int64_t index;
    Line* lineView = nullptr;
    MiniStereoMeterHorizontal* meter = nullptr;
};

// The master rack: the header card, the gain and pan card, the master
// effects' section; the whole registered as the tour's "tutorial:master_rack".
class PanelMasterRack final : public RightPanelLiveBody
{
public:
    // The rack does not scroll: its cards have fixed heights and the effects page takes what
    // remains. Gain and pan start from the project's values and are updated in place later.
    explicit PanelMasterRack(const RightPanelBlocks& b) : blocks(b)
    {
        setComponentID("tablet_master_panel");
        auto rack = std::make_unique<PanelStack>();
        rack->padding = ui::EdgeInsets::only(10.0f, 0.0f, 10.0f, 12.0f);

        auto header = std::make_unique<PanelCard>(panelCardDecoration(std::nullopt));
        // The card's inner width: the body's less the rack's and the card's paddings.
        const float inner = static_cast<float>(blocks.panelWidth) - 4.0f - 20.0f - 24.0f;
        auto headerContent = std::make_unique<Header>(blocks.state);
        headerView = headerContent.get();
        const float headerHeight = Header::heightFor(inner);
        header->add(std::move(headerContent), headerHeight);
        // The 24 is the card's padding above and below. A header in one row gives 34 + 24 = 58;
        // the stacked one gives 34 + 6 + 28 = 68, so 92.
        rack->add(std::move(header), std::max(58.0f, headerHeight + 24.0f));

        auto& area = blocks.area;
        const auto& project = blocks.state.project();
        MixSliderSetup setup { project.masterGain, project.masterPan, ui::tr("Master Gain"), ui::tr("Master Pan"),
                               [&area](double v) { area.masterGainChangeStart(v); },
                               [&area](double v) { area.masterGainChanged(v); },
                               [&area](double v) { area.masterGainChangeEnd(v); },
                               [&area](double v) { area.masterPanChangeStart(v); },
                               [&area](double v) { area.masterPanChanged(v); },
                               [&area](double v) { area.masterPanChangeEnd(v); } };
        auto controls = std::make_unique<PanelCard>(panelCardDecoration(std::nullopt));
        const bool canMutate = blocks.state.allowProjectMutation();
        auto gain = makeGainSlider(setup);
        // The slider ends up inside a guard inside a halo, so this pointer is the only direct way
        // for updateValues() to reach it.
        sliders.gain = gain.get();
        auto pan = makePanSlider(setup);
        sliders.pan = pan.get();
        auto& highlighter = blocks.highlighter;
        // Two highlight keys are given for the one control, so a change reported under either name
        // lights the same slider.
        controls->add(std::make_unique<widgets::MultiHalo>(highlighter, std::vector<widgets::HaloKey> { widgets::HaloKey("master:gain"), widgets::HaloKey("master:param:gain") },
                                                           readOnlyEditingControl(std::move(gain), canMutate), 10.0f),
                      sliderHeight);
        controls->add(std::make_unique<widgets::MultiHalo>(highlighter, std::vector<widgets::HaloKey> { widgets::HaloKey("master:pan"), widgets::HaloKey("master:param:pan") },
                                                           readOnlyEditingControl(std::move(pan), canMutate), 10.0f),
                      sliderHeight);
        // Two sliders of 59, a gap of 8 and paddings of 24 make 150.
        const float controlsHeight = controls->contentHeight();
        rack->add(std::move(controls), controlsHeight);

        rack->add(std::make_unique<ui::KitText>(ui::tr("Master FX"), panelTextStyle(12.0f, true, panelOffWhite.withAlpha(0.72f))), 18.0f);
        auto effects = std::make_unique<MasterEffectsPage>(blocks.state, highlighter);
        effectsPage = effects.get();
        // Added last, since a fill item takes all the height down to the bottom padding.
        rack->add(std::move(effects), PanelStack::fill);
        // The halo takes over the whole rack, so the pointers kept above stay valid for as long as
        // this member does.
        halo = std::make_unique<widgets::Halo>(highlighter, widgets::HaloKey("tutorial:master_rack"), std::move(rack), 16.0f);
        addAndMakeVisible(*halo);
    }

    void updateValues() override
    {
        sliders.setValues(blocks.state.project().masterGain, blocks.state.project().masterPan);
        // Read from the state again on each refresh, which also corrects a switch that was set
        // ahead of an edit that did not take effect.
        headerView->syncBypass();
        effectsPage->updateValues();
    }
    void resized() override { halo->setBounds(getLocalBounds()); }

private:
    class Title : public juce::Component
    {
    public:
        Title() { setInterceptsMouseClicks(false, false); }
        void paint(juce::Graphics& g) override
        {
            const auto badge = juce::Rectangle<float>(0.0f, (static_cast<float>(getHeight()) - 30.0f) * 0.5f, 30.0f, 30.0f);
            g.setColour(juce::Colours::white.withAlpha(0.12f));
            g.fillRoundedRectangle(badge, 9.0f);
            ui::drawKitIcon(g, ui::KitIcon::surroundSound, badge.reduced(6.0f), panelOffWhite);
            g.setColour(panelOffWhite);
            g.setFont(juce::Font(14.0f, juce::Font::bold));
            // The 40 is the badge's 30 plus a gap of 10.
            g.drawFittedText(ui::tr("Master Rack"), getLocalBounds().withTrimmedLeft(40), juce::Justification::centredLeft, 1, 0.8f);
        }
    };

    // The title group and the global effect bypass: one row from 260 wide, else the bypass below, at the right.
    class Header : public juce::Component
    {
    public:
        static constexpr float rowHeight = 34.0f, bypassHeight = 28.0f, columnGap = 6.0f;
        // Uses the same limit of 260 as resized(), and the two have to change together. The rack
        // passes the panel's width less 48, so the single row starts at a panel width of 308.
        static float heightFor(float innerWidth) { return innerWidth >= 260.0f ? rowHeight : rowHeight + columnGap + bypassHeight; }

        explicit Header(AudioEditorScreenState2& s) : state(s)
        {
            setComponentID("tablet_master_rack_header");
            setInterceptsMouseClicks(false, true);
            addAndMakeVisible(title);
            auto& edits = *state.objects().effectChainEdits;
            // The callback reads the toggle member only when it runs, so it can be written before
            // the switch it belongs to exists.
            auto control = std::make_unique<widgets::DeviceBypassSwitch>([this, &edits] {
                // Asked as the edit asks it: the exit's save refuses the edit,
                // and the switch must not show a bypass that never happened.
                if (! state.allowProjectMutation())
                    return;
                const bool next = ! toggle->isOn();
                // The switch shows the new state at once and the edit runs detached; a later
                // syncBypass() replaces this with what the edits object reports.
                toggle->setOn(next);
                async::runDetached(edits.toggleGlobalFxBypass(next));
            });
            toggle = control.get();
            toggle->setComponentID("desktop_master_fx_bypass_switch");
            toggle->setAccent(juce::Colour(0xFFFF9F0A));
            toggle->setTitle(ui::tr("FX Bypass"));
            // The caption goes inside the read-only guard with the switch, so the guard covers the
            // group as a whole.
            auto group = std::make_unique<BypassGroup>(std::move(control));
            bypass = readOnlyEditingControl(std::move(group), state.allowProjectMutation());
            addAndMakeVisible(*bypass);
            syncBypass();
        }

        // On while every effect is held bypassed by the global switch.
        void syncBypass() { toggle->setOn(state.objects().effectChainEdits->globalFxBypassed()); }

        // At 276 wide the bypass takes 160 at the right, 28 high and centred, and the title gets
        // 116. At 240 the title fills the first 34 px, and after a gap of 6 the bypass sits below
        // it from x = 80.
        void resized() override
        {
            auto b = getLocalBounds();
            const int groupWidth = std::min(b.getWidth(), 160);
            if (static_cast<float>(b.getWidth()) >= 260.0f)
            {
                bypass->setBounds(b.removeFromRight(groupWidth).withSizeKeepingCentre(groupWidth, static_cast<int>(bypassHeight)));
                title.setBounds(b);
            }
            else
            {
                title.setBounds(b.removeFromTop(static_cast<int>(rowHeight)));
                b.removeFromTop(static_cast<int>(columnGap));
                bypass->setBounds(b.removeFromTop(static_cast<int>(bypassHeight)).removeFromRight(groupWidth));
            }
        }

    private:
        // "FX Bypass" and the switch, right-aligned; only the switch takes taps.
        class BypassGroup : public juce::Component
        {
        public:
            explicit BypassGroup(std::unique_ptr<widgets::DeviceBypassSwitch> s) : control(std::move(s))
            {
                setInterceptsMouseClicks(false, true);
                addAndMakeVisible(*control);
            }
            void paint(juce::Graphics& g) override
            {
                g.setColour(panelOffWhite.withAlpha(0.8f));
                g.setFont(juce::Font(12.0f, juce::Font::bold));
                // Leaves 48 at the right: the switch's 44 and a gap of 4.
                g.drawFittedText(ui::tr("FX Bypass"), getLocalBounds().withTrimmedRight(48), juce::Justification::centredRight, 1, 0.8f);
            }
            void resized() override { control->setBounds(getLocalBounds().removeFromRight(44)); }

        private:
            std::unique_ptr<widgets::DeviceBypassSwitch> control;
        };

        AudioEditorScreenState2& state;
        Title title;
        // Owned by the group inside bypass; it stays valid for as long as that component is kept.
        widgets::DeviceBypassSwitch* toggle = nullptr;
        std::unique_ptr<juce::Component> bypass;
    };

    // A copy, since the struct passed in lives only while the body is being built.
    RightPanelBlocks blocks;
    MixSliders sliders;
    Header* headerView = nullptr;
    MasterEffectsPage* effectsPage = nullptr;
    std::unique_ptr<juce::Component> halo;
};

} // namespace

// A row outside the project counts as an audio row instead of being an error. The text comes back
// translated, ready for a label.
std::string rightPanelRowTypeText(const ProjectModel& project, std::int64_t row)
{
    const bool instrument = row >= 0 && static_cast<std::size_t>(row) < project.rows.size()
                            && project.rows[static_cast<std::size_t>(row)].isInstrumentLane();
    return translated(instrument ? "MIDI Lane" : "Audio Row").toStdString();
}

// Spaces around the row's group id are ignored, so " g1 " finds the group "g1". An empty id, an id
// with no matching group and a row outside the project all give the translated "None". A group's
// own name is the user's text and is returned untranslated.
std::string rightPanelRowGroupText(const ProjectModel& project, std::int64_t row)
{
    if (row >= 0 && static_cast<std::size_t>(row) < project.rows.size())
    {
        const auto id = trimmed(project.rows[static_cast<std::size_t>(row)].groupId);
        if (! id.empty())
            for (const auto& group : project.trackGroups)
                if (group.id == id)
                    return group.name;
    }
    return translated("None").toStdString();
}

RightPanelHeaderRow::RightPanelHeaderRow(RightPanelHeaderLayout layout) : values(layout)
{
    setComponentID("tablet_right_panel_header");
    setInterceptsMouseClicks(false, true);
}

// Replaces and frees any earlier selector; null leaves the place empty. The layout runs by hand
// because the row's own size does not change when a child is added.
void RightPanelHeaderRow::setSelector(std::unique_ptr<juce::Component> selector)
{
    selectorView = std::move(selector);
    if (selectorView != nullptr)
        addAndMakeVisible(*selectorView);
    resized();
}

void RightPanelHeaderRow::setExportButton(std::unique_ptr<juce::Component> button)
{
    exportView = std::move(button);
    if (exportView != nullptr)
        addAndMakeVisible(*exportView);
    resized();
}

// The selector sits at the left and the button at the right, so the gap is what remains between
// them: in a row 280 wide a selector of 222 ends there and a button of 48 starts at 232. The
// layout's widths are fixed when the row is built, so a new panel width needs a new row.
void RightPanelHeaderRow::resized()
{
    if (selectorView != nullptr)
        selectorView->setBounds(0, 0, juce::roundToInt(values.selectorWidth), getHeight());
    if (exportView != nullptr)
    {
        const int size = juce::roundToInt(values.exportSize);
        exportView->setBounds(getWidth() - size, (getHeight() - size) / 2, size, size);
    }
}

// The value is optional and is drawn at the right of the same line. The title is shown as passed
// in, so the caller translates it.
std::unique_ptr<juce::Component> panelSectionTitle(const juce::String& title, std::optional<juce::String> value)
{
    class Title : public juce::Component
    {
    public:
        Title(juce::String t, std::optional<juce::String> v) : title(std::move(t)), value(std::move(v)) { setInterceptsMouseClicks(false, false); }
        void paint(juce::Graphics& g) override
        {
            auto area = getLocalBounds();
            g.setFont(juce::Font(11.0f, juce::Font::bold));
            if (value.has_value())
            {
                g.setColour(panelOffWhite.withAlpha(0.72f));
                g.drawText(*value, area, juce::Justification::centredRight, true);
            }
            g.setColour(panelOffWhite.withAlpha(0.6f));
            g.drawText(title, area, juce::Justification::centredLeft, true);
        }

    private:
        juce::String title;
        std::optional<juce::String> value;
    };
    return std::make_unique<Title>(title, std::move(value));
}

// Translates the label but not the value: a value may be a group's name, which has to appear as
// the user typed it, and the fixed texts passed here are translated already.
std::unique_ptr<juce::Component> panelLabel(const std::string& label, const juce::String& value)
{
    class Label : public juce::Component
    {
    public:
        Label(juce::String l, juce::String v) : label(std::move(l)), value(std::move(v)) { setInterceptsMouseClicks(false, false); }
        void paint(juce::Graphics& g) override
        {
            paintPanelDecoration(g, getLocalBounds().toFloat(), widgets::EditorPanelStyle::insetDecoration());
            const auto area = getLocalBounds().reduced(10, 0);
            g.setFont(juce::Font(12.0f));
            g.setColour(panelOffWhite.withAlpha(0.62f));
            g.drawText(label, area, juce::Justification::centredLeft, true);
            g.setFont(juce::Font(12.0f, juce::Font::bold));
            g.setColour(panelOffWhite);
            g.drawText(value, area, juce::Justification::centredRight, true);
        }
        juce::String label, value;
    };
    return std::make_unique<Label>(translated(label), value);
}

// The label arrives in English and is translated here, so callers must not translate it first.
std::unique_ptr<widgets::EditorPanelAction> compactPillButton(const std::string& label, std::optional<widgets::EditorChromeIcon> icon,
                                                              std::function<void()> onTap)
{
    const float fontSize = widgets::EditorControlDensity::fontSize(11.0f);
    widgets::EditorPanelAction::Options options;
    options.label = translated(label);
    options.onTap = std::move(onTap);
    options.height = widgets::EditorControlDensity::textHeight(34.0f, fontSize);
    options.showTooltip = true;
    // The options are passed as a copy because the caption reads the label from them in the same
    // call; moving them could leave it empty.
    auto button = std::make_unique<widgets::EditorPanelAction>(std::make_unique<widgets::EditorIconCaption>(icon, 14.0f, options.label, fontSize), options);
    // From the English label, so tests and lookups find the button in every language.
    button->setComponentID("tablet_right_panel_" + panelText(label).removeCharacters(" ").toLowerCase());
    return button;
}

// Row cards pass the row's colour as the accent, while the master rack's cards pass none.
widgets::EditorBoxDecoration panelCardDecoration(std::optional<juce::Colour> accent)
{
    return widgets::EditorPanelStyle::sectionDecoration(accent);
}

// The body copies this struct, so the caller may drop it as soon as the call returns.
std::unique_ptr<RightPanelLiveBody> RightPanelBlocks::mixerList() const
{
    return std::make_unique<PanelMixerList>(*this);
}

// Tries the open clip first, then the inspected row, and returns null when there is neither. The
// frame's signature makes the same choices in the same order, so a change made here has to be
// matched there or the body would not be rebuilt.
std::unique_ptr<RightPanelLiveBody> RightPanelBlocks::selectedRowInspector() const
{
    // An open clip's options come first; while a shown clip that is gone
    // waits for its resolution after the next frame, the row shows.
    if (state.fields().rightPanel.openClipInspectorClipId.has_value())
    {
        auto& inspector = area.clipInspector();
        // The index is used straight away to build the view and not kept here, because a clip's
        // place in the project can change.
        if (const auto clip = inspector.tabletAudioClipOptionsIndex())
            return tabletClipOptionsView(state, inspector, *clip);
        inspector.resolveMissingShownClip();
    }
    // With no rows the body is empty.
    const auto row = area.inspectorRow();
    // The frame accepts a null body: it leaves the space empty and has no values to update.
    if (! row.has_value())
        return nullptr;
    return std::make_unique<PanelRowInspector>(*this, *row);
}

std::unique_ptr<RightPanelLiveBody> RightPanelBlocks::tabletMasterPanel() const
{
    return std::make_unique<PanelMasterRack>(*this);
}

// The key becomes part of the component id, so each body without a view of its own can still be
// told apart. It is a plain component and not a live body, so refreshes leave it alone.
std::unique_ptr<juce::Component> RightPanelBlocks::emptySlot(const std::string& key) const
{
    return std::make_unique<EditorLayerSlot>("tablet_right_panel_body_" + panelText(key));
}

} // namespace tramelo
