/*
 * Draws the recording console and passes its presses to the host's callbacks. The host pushes a
 * whole Params through update(), which checks the callbacks, stores the set and refreshes the
 * header, the action buttons and the painting from it. Static functions derive the texts, the bars
 * and the actions from a Params, and the waveform pane reads the deck's stored set when it paints.
 * There is a wide and a compact form: resized() picks one before it places anything, and a switch
 * of form discards the action buttons so that makeButtons() builds them anew.
 */
#include "app/widgets/daw_capture_deck.h"

#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_glass_button.h"
#include "embedding/common/required_services.h"

#include <cmath>

namespace tramelo::widgets
{
namespace deck_style
{
// These are ARGB values: the card's alpha of F0 lets a little of what lies behind it through,
// while the pane is opaque.
const juce::Colour cardFill { 0xF0141518 };
const juce::Colour paneFill { 0xFF1C1E22 };
const juce::Colour red { 0xFFE5484D }, lightRed { 0xFFFF7A7F }, green { 0xFF3DBE7A }, blue { 0xFF4A9DFF };
const juce::Colour dimText = EditorChromeColours::offWhite.withAlpha(0.6f);
constexpr float statusHeight = 42.0f, footerHeight = 38.0f, bodyPadding = 14.0f;
constexpr float wideButtonHeight = 46.0f, miniWidth = 104.0f, miniHeight = 42.0f, gap = 8.0f;
} // namespace deck_style

// The header's spinner in a view of its own: while it turns, only its 14 px repaint.
class DawCaptureDeck::Spinner : public juce::Component
{
public:
    Spinner() { setInterceptsMouseClicks(false, false); }
    // The ring and the view's visibility are switched together, so no still ring stays in the
    // header once the work ends.
    void setActive(bool active)
    {
        ring.setActive(active);
        setVisible(active);
    }
    bool isActive() const noexcept { return ring.isActive(); }
    void paint(juce::Graphics& g) override
    {
        ring.paint(g, getLocalBounds().toFloat().getCentre(), 14.0f, 2.0f, EditorChromeColours::offWhite.withAlpha(0.8f));
    }

private:
    KitProgressRing ring { *this };
};

// An icon button of the header, with its tooltip.
class DawCaptureDeck::HeaderIconButton : public EditorGlassButton
{
public:
    HeaderIconButton(std::unique_ptr<juce::Component> icon, std::function<void()> fn)
        : EditorGlassButton(std::move(icon), look(), std::move(fn))
    {
    }

private:
    static Look look()
    {
        Look l;
        // Half of the 32 px side that resized() gives the header buttons, so they come out as
        // circles.
        l.radius = 16.0f;
        l.fill = EditorChromeColours::offWhite.withAlpha(0.08f);
        return l;
    }
};

// The status line, the live waveform and the selection footer.
class DawCaptureDeck::WaveformPane : public juce::Component
{
public:
    // The pane refers to the deck instead of copying its Params, so a repaint after update() shows
    // the new values. The deck owns the pane, so the reference stays valid for as long as the pane
    // lives.
    explicit WaveformPane(const DawCaptureDeck& d) : deck(d) { setInterceptsMouseClicks(false, false); }

    // A pane 200 px high leaves the wave 200 - 42 - 38 = 120 px, starting at y 42. At 80 px or
    // less it has no height.
    juce::Rectangle<float> waveArea() const { return getLocalBounds().toFloat().withTrimmedTop(deck_style::statusHeight).withTrimmedBottom(deck_style::footerHeight); }

    void paint(juce::Graphics& g) override
    {
        const auto& p = deck.params;
        const auto b = getLocalBounds().toFloat();
        g.setColour(deck_style::paneFill);
        g.fillRoundedRectangle(b, 14.0f);

        auto status = b.withHeight(deck_style::statusHeight).reduced(14.0f, 0.0f);
        const auto iconBox = status.removeFromLeft(18.0f).withSizeKeepingCentre(18.0f, 18.0f);
        if (p.recording)
            drawEditorChromeIcon(g, EditorChromeIcon::fiberRecord, iconBox, deck_style::red);
        else
            ui::drawKitIcon(g, ui::KitIcon::graphicEq, iconBox, deck_style::blue);
        status.removeFromLeft(8.0f);
        g.setFont(juce::Font(13.0f, juce::Font::bold));
        const auto text = statusText(p);
        // Rounded up so that a fraction of a pixel does not cost the text its end, and limited to
        // the room there is. The row name gets what remains, so a long status shortens the name
        // and not the other way round.
        const auto textWidth = juce::jmin(status.getWidth(), std::ceil(g.getCurrentFont().getStringWidthFloat(text)));
        g.setColour(EditorChromeColours::offWhite);
        g.drawText(text, status.removeFromLeft(textWidth), juce::Justification::centredLeft, true);
        g.setColour(deck_style::dimText);
        g.setFont(juce::Font(12.0f));
        g.drawText(p.selectedRowName, status.withTrimmedLeft(12.0f), juce::Justification::centredRight, true);

        const auto wave = waveArea();
        {
            // The moved origin lets paintWaveform() count from 0, 0. It has to be restored after
            // this block, because the footer is placed in the pane's own coordinates again.
            juce::Graphics::ScopedSaveState save(g);
            g.setOrigin(wave.getPosition().toInt());
            paintWaveform(g, { wave.getWidth(), wave.getHeight() });
        }

        g.setColour(deck_style::dimText);
        g.setFont(juce::Font(12.0f));
        g.drawText(footerText(p), b.withTrimmedTop(b.getHeight() - deck_style::footerHeight).reduced(14.0f, 0.0f), juce::Justification::centredLeft, true);
    }

    void paintWaveform(juce::Graphics& g, juce::Point<float> size) const
    {
        const auto& p = deck.params;
        const auto W = size.x, H = size.y;
        g.setColour(juce::Colours::white.withAlpha(0.05f));
        // These are inner lines, with none on the border: five at the sixths of the height, then
        // seven at the eighths of the width. With H = 120 the first five are at 20, 40, 60, 80 and
        // 100.
        for (int i = 1; i <= 5; ++i)
            g.fillRect(0.0f, static_cast<float>(i) * H / 6.0f, W, 1.0f);
        for (int i = 1; i <= 7; ++i)
            g.fillRect(static_cast<float>(i) * W / 8.0f, 0.0f, 1.0f, H);

        if (p.liveLevels.empty())
        {
            g.setColour(deck_style::dimText);
            g.setFont(juce::Font(13.0f));
            g.drawText(ui::tr(p.recording ? "Waiting for input" : "No live input yet"), juce::Rectangle<float>(0, 0, W, H), juce::Justification::centred, true);
        }
        else
        {
            g.setColour(barColour(p));
            for (const auto& bar : levelBars(p.liveLevels, size))
                g.fillRoundedRectangle(bar, bar.getWidth() * 0.5f);
        }
        g.setColour(juce::Colours::white.withAlpha(p.recording ? 0.7f : 0.3f));
        // The line is 1.4 px wide and centred 18 px from the right edge, hence the extra 0.7. It
        // stays 8 px off the top and the bottom, so an area of 16 px or less has no height left
        // for it.
        if (H > 16.0f)
            g.fillRect(W - 18.0f - 0.7f, 8.0f, 1.4f, H - 16.0f);
    }

private:
    const DawCaptureDeck& deck;
};

// A wide or compact action: its icon and label, tinted by its accent.
class DawCaptureDeck::ActionButton : public EditorGlassButton
{
public:
    ActionButton(const Action& a, bool compactForm) : EditorGlassButton(content(a, compactForm), lookFor(a, compactForm), a.onPressed)
    {
        setComponentID(a.id);
        setTitle(a.label);
    }

    // Brings an existing button up to date in place, so an update of the deck does not destroy a
    // button that is just being pressed. compactForm must be the form the button was built with:
    // it reaches the look here, but the row keeps the form from its constructor.
    void show(const Action& a, bool compactForm)
    {
        auto& row = getContent();
        // The icon is child 0 and the label child 1, in the order in which Row adds them. With
        // another order there both casts would give null and the button would keep its old face.
        if (auto* icon = dynamic_cast<EditorChromeIconView*>(row.getChildComponent(0)))
            icon->setIcon(a.icon);
        if (auto* label = dynamic_cast<ui::KitText*>(row.getChildComponent(1)))
            label->setText(a.label);
        setTitle(a.label);
        setLook(lookFor(a, compactForm));
        // The function is replaced each time because the same button changes its meaning: the
        // first one starts a recording or stops it, and an empty function disables the button.
        setOnPressed(a.onPressed);
        // A new text can need another height, but the row's own size has not changed, so JUCE
        // would not call this by itself.
        row.resized();
    }

    juce::String labelText() { return dynamic_cast<ui::KitText&>(*getContent().getChildComponent(1)).getText(); }
    EditorChromeIcon iconShown() { return dynamic_cast<EditorChromeIconView&>(*getContent().getChildComponent(0)).getIcon(); }

private:
    class Row : public juce::Component
    {
    public:
        Row(const Action& a, bool compactForm)
            : compact(compactForm), icon(a.icon, compactForm ? 17.0f : 19.0f, EditorChromeColours::offWhite), label(a.label, style(compactForm))
        {
            setInterceptsMouseClicks(false, false);
            addAndMakeVisible(icon);
            addAndMakeVisible(label);
        }

        static ui::KitText::Style style(bool compactForm)
        {
            ui::KitText::Style s;
            s.size = compactForm ? 12.0f : 14.0f;
            s.semibold = true;
            s.lineHeight = 1.15f;
            s.justification = compactForm ? juce::Justification::centred : juce::Justification::centredLeft;
            return s;
        }

        void resized() override
        {
            auto b = getLocalBounds().toFloat();
            if (compact)
            {
                // Icon beside a centred label of up to two lines.
                icon.setBounds(b.removeFromLeft(17.0f).withSizeKeepingCentre(17.0f, 17.0f).toNearestInt());
                b.removeFromLeft(6.0f);
                // Two lines of 12 px text at a line height of 1.15 take 27.6 px. The label gets
                // that, or the row's height if it is smaller, centred.
                label.setBounds(b.withSizeKeepingCentre(b.getWidth(), juce::jmin(b.getHeight(), 12.0f * 1.15f * 2.0f)).toNearestInt());
                return;
            }
            icon.setBounds(b.removeFromLeft(19.0f).withSizeKeepingCentre(19.0f, 19.0f).toNearestInt());
            b.removeFromLeft(10.0f);
            label.setBounds(b.withSizeKeepingCentre(b.getWidth(), label.getPreferredHeight(b.getWidth())).toNearestInt());
        }

        bool compact;
        EditorChromeIconView icon;
        ui::KitText label;
    };

    static std::unique_ptr<juce::Component> content(const Action& a, bool compactForm) { return std::make_unique<Row>(a, compactForm); }

    static Look lookFor(const Action& a, bool compactForm)
    {
        Look l;
        l.radius = compactForm ? 14.0f : 16.0f;
        // An empty onPressed is the sign of a disabled action, so the fill turns to faint white by
        // it and needs no flag of its own.
        l.fill = a.onPressed != nullptr ? a.accent.withAlpha(0.24f) : juce::Colours::white.withAlpha(0.06f);
        l.padding = compactForm ? ui::EdgeInsets::symmetric(8.0f, 4.0f) : ui::EdgeInsets::symmetric(14.0f, 0.0f);
        l.centreContent = false;
        return l;
    }
};

namespace
{
// An assertion is gone from a release build, where the header's buttons then
// called an empty function.
void requireDeckCallbacks(const DawCaptureDeck::Params& p)
{
    // All callbacks of Params are listed here. One that is added there needs an entry here too, or
    // its absence would go unnoticed until the press.
    requireServices("The capture deck", { { static_cast<bool>(p.onFullscreenChanged), "onFullscreenChanged" },
                                          { static_cast<bool>(p.onClose), "onClose" },
                                          { static_cast<bool>(p.onRecord), "onRecord" },
                                          { static_cast<bool>(p.onStopRecording), "onStopRecording" },
                                          { static_cast<bool>(p.onCaptureMix), "onCaptureMix" },
                                          { static_cast<bool>(p.onExportMix), "onExportMix" },
                                          { static_cast<bool>(p.onBounceSelection), "onBounceSelection" },
                                          { static_cast<bool>(p.onFreezeRow), "onFreezeRow" },
                                          { static_cast<bool>(p.onCleanUpRecording), "onCleanUpRecording" } });
}
} // namespace

// Builds the lasting parts and then lets update() fill in what depends on the values, so the first
// display and later changes run the same code. The parts must exist before that call, because
// update() and resized() use them without a null check.
DawCaptureDeck::DawCaptureDeck(Params p) : params(std::move(p))
{
    requireDeckCallbacks(params);
    setComponentID("daw_capture_deck");
    // The press reads params at that moment, so update() need not bind it again: while fullscreen
    // is true it asks the host for false. The deck does not flip the flag itself but waits for the
    // host's next update().
    fullscreenButton = std::make_unique<HeaderIconButton>(std::make_unique<EditorChromeIconView>(EditorChromeIcon::openInFull, 18.0f, EditorChromeColours::offWhite),
                                                          [this] { params.onFullscreenChanged(! params.fullscreen); });
    closeButton = std::make_unique<HeaderIconButton>(std::make_unique<ui::KitIconView>(ui::KitIcon::close, 18.0f, EditorChromeColours::offWhite),
                                                     [this] { params.onClose(); });
    closeButton->setTooltip(ui::tr("Close"));
    addAndMakeVisible(*fullscreenButton);
    addAndMakeVisible(*closeButton);
    spinner = std::make_unique<Spinner>();
    addChildComponent(*spinner);
    pane = std::make_unique<WaveformPane>(*this);
    addAndMakeVisible(*pane);
    // The false leaves ownership with the deck: the holder is a member, and the viewport must not
    // delete it.
    actionScroller.setViewedComponent(&actionHolder, false);
    // No scroll bars are drawn, but the third flag still permits scrolling up and down without
    // one, so buttons that do not fit can be reached.
    actionScroller.setScrollBarsShown(false, false, true, false);
    addAndMakeVisible(actionScroller);
    update(params);
}

DawCaptureDeck::~DawCaptureDeck() = default;

// A running recording alone does not turn the spinner; the red dot in the header shows it.
// isBusy() counts all three states.
bool DawCaptureDeck::isSpinnerShown() const noexcept { return params.preparingRecording || params.rendering; }

// Takes a complete new set of values, not a change to the old one. The check comes first, so when
// it throws the deck still has its previous params; the steps after the move read the new ones.
void DawCaptureDeck::update(Params p)
{
    requireDeckCallbacks(p);
    params = std::move(p);
    auto& icon = dynamic_cast<EditorChromeIconView&>(fullscreenButton->getContent());
    icon.setIcon(params.fullscreen ? EditorChromeIcon::closeFullscreen : EditorChromeIcon::openInFull);
    fullscreenButton->setTooltip(ui::tr(params.fullscreen ? "Restore" : "Fullscreen"));
    // The icon has no text, so the tooltip also serves as the title that JUCE gives to assistive
    // tools.
    fullscreenButton->setTitle(fullscreenButton->getTooltip());
    closeButton->setTitle(closeButton->getTooltip());
    spinner->setActive(isSpinnerShown());
    rebuildActions();
    // New levels or texts change no bounds, so the repaint has to be asked for. It covers the pane
    // too, which lies inside the deck's area.
    repaint();
}

// A move to another window can change the form while the deck's size stays the same, and then JUCE
// would not call resized() by itself.
void DawCaptureDeck::parentHierarchyChanged() { resized(); }

bool DawCaptureDeck::chooseForm()
{
    // The form follows the application window, not the deck: a fullscreen
    // deck in a narrow window stays compact.
    const auto* window = getTopLevelComponent();
    // Without a parent the top-level component is the deck itself, so a deck that has no size yet
    // comes out compact. This is decided again when it is added to a window. A width of exactly
    // 620 is wide.
    const bool nowCompact = window != nullptr && static_cast<float>(window->getWidth()) < wideFormMinWindowWidth;
    if (nowCompact == compact)
        return false;
    compact = nowCompact;
    // A button's row keeps the form it was built with, so the old buttons cannot be reused. The
    // empty list also tells makeButtons() to build new ones, and the caller has to call it or the
    // deck would have no actions.
    actionButtons.clear();
    return true;
}

// The buttons come first, since resized() counts them to size their holder. If resized() then
// finds that the form has changed, it makes them once more.
void DawCaptureDeck::rebuildActions()
{
    makeButtons();
    resized();
}

void DawCaptureDeck::makeButtons()
{
    const auto actions = actionsFor(params, compact);
    // actionsFor() gives the same number of actions in each state, so the sizes differ when the
    // list is still empty or has just been cleared. Otherwise the buttons are updated in place,
    // matched by their position.
    if (actionButtons.size() != actions.size())
    {
        actionButtons.clear();
        for (const auto& a : actions)
        {
            actionButtons.push_back(std::make_unique<ActionButton>(a, compact));
            actionHolder.addAndMakeVisible(*actionButtons.back());
        }
    }
    else
        for (std::size_t i = 0; i < actions.size(); ++i)
            actionButtons[i]->show(actions[i], compact);
}

std::vector<DawCaptureDeck::Action> DawCaptureDeck::actionsFor(const Params& p, bool compactForm)
{
    // Being busy blocks the five other actions but not the first one, which has to stay usable to
    // stop or cancel a recording.
    const bool busy = p.recording || p.preparingRecording || p.rendering;
    // An empty function disables an action while its id, its label and its place stay, so the
    // layout does not shift.
    const auto when = [](bool enabled, const std::function<void()>& fn) { return enabled ? fn : std::function<void()> {}; };
    Action record;
    record.id = "capture_deck_record_button";
    // Preparing is tested before recording, as in statusText(), so with both flags set the button
    // offers to cancel and the two texts agree.
    if (p.preparingRecording)
    {
        record.label = ui::tr("Cancel recording start");
        record.icon = EditorChromeIcon::hourglass;
    }
    else if (p.recording)
    {
        record.label = ui::tr(compactForm ? "Stop" : "Stop Recording");
        record.icon = EditorChromeIcon::stop;
    }
    else
    {
        record.label = ui::tr(compactForm ? "Record" : "Record Input");
        record.icon = EditorChromeIcon::fiberRecord;
    }
    record.accent = p.recording && ! compactForm ? deck_style::lightRed : deck_style::red;
    // Stopping and cancelling share onStopRecording, so the host has to tell them apart by its own
    // state. Rendering disables the button whatever else is set.
    record.onPressed = when(! p.rendering, p.recording || p.preparingRecording ? p.onStopRecording : p.onRecord);

    const auto other = [&](const char* id, const char* wide, const char* small, EditorChromeIcon icon, juce::Colour accent, bool allowed,
                           const std::function<void()>& fn) {
        return Action { id, ui::tr(compactForm ? small : wide), icon, accent, when(! busy && allowed, fn) };
    };
    return {
        record,
        other("capture_deck_capture_mix_button", "Capture DAW Output", "Output", EditorChromeIcon::waves, deck_style::blue, true, p.onCaptureMix),
        other("capture_deck_export_button", "Export Mix", "Export", EditorChromeIcon::share, deck_style::blue, true, p.onExportMix),
        other("capture_deck_cleanup_button", "Clean Up Recording", "Clean", EditorChromeIcon::magicWand, deck_style::green, p.canCleanUpRecording,
              p.onCleanUpRecording),
        other("capture_deck_bounce_button", "Bounce Selected Clips", "Bounce", EditorChromeIcon::merge, deck_style::blue, p.canBounceSelection,
              p.onBounceSelection),
        other("capture_deck_freeze_button", "Freeze Selected Track", "Freeze Track", EditorChromeIcon::snowflake, deck_style::blue, p.canFreezeRow, p.onFreezeRow),
    };
}

juce::String DawCaptureDeck::statusText(const Params& p)
{
    // The first state that holds wins: a recording made while the transport plays reads as
    // recording, and "Ready" is left for when none of the four flags is set.
    if (p.preparingRecording)
        return ui::tr("Preparing recording…");
    if (p.recording)
        return ui::tr("Recording input");
    if (p.rendering)
        return ui::tr("Rendering audio");
    if (p.transportPlaying)
        return ui::tr("Transport playing");
    return ui::tr("Ready");
}

juce::String DawCaptureDeck::footerText(const Params& p)
{
    if (p.selectedClipCount <= 0)
        return ui::tr("No clip selected");
    if (p.selectedClipCount == 1)
        return p.selectedClipLabel;
    // The number goes in after the translation, so a translated text may have it at any place.
    return ui::tr("{count} clips selected").replace("{count}", juce::String(p.selectedClipCount));
}

juce::Colour DawCaptureDeck::barColour(const Params& p)
{
    return (p.recording ? deck_style::red : deck_style::blue).withAlpha(p.rendering ? 0.55f : 0.90f);
}

std::span<const float> DawCaptureDeck::drawnLevels(std::span<const float> levels, float width) noexcept
{
    // There is room for one level per 3.4 px, but at least 12 are kept: a width of 350 gives
    // floor(102.9) = 102, and a width of 20 gives 5 and therefore 12. A negative width counts as
    // 0, which keeps the cast to an unsigned size valid.
    const auto most = static_cast<std::size_t>(juce::jmax(std::floor(juce::jmax(0.0f, width) / 3.4f), 12.0f));
    // The newest levels are at the end, so the tail is taken. The result is a view into the
    // caller's data and lasts no longer than that data.
    return levels.size() > most ? levels.subspan(levels.size() - most) : levels;
}

std::vector<juce::Rectangle<float>> DawCaptureDeck::levelBars(std::span<const float> levels, juce::Point<float> size)
{
    const auto drawn = drawnLevels(levels, size.x);
    const auto n = drawn.size();
    // Bars are 1.2 px wide up to an area of 432 px and grow from there: 720 px gives 2 px.
    const auto thickness = juce::jmax(size.x / 360.0f, 1.2f);
    std::vector<juce::Rectangle<float>> bars;
    bars.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        // The centres are spread from the left edge to the right one: five levels on 400 px stand
        // at 0, 100, 200, 300 and 400. A single level would divide by zero here, so it is put at
        // 0.
        const auto x = n == 1 ? 0.0f : static_cast<float>(i) * size.x / static_cast<float>(n - 1);
        // NaN counts as silence and other values are limited to 0 to 1, so a stray level cannot
        // give a bar higher than the area.
        const auto level = std::isnan(drawn[i]) ? 0.0f : juce::jlimit(0.0f, 1.0f, drawn[i]);
        // A full level takes 86 percent of the height and silence still shows as 3 px. With a
        // height of 100, a level of 0.5 gives 43 px starting at y 28.5.
        const auto h = juce::jmax(3.0f, level * 0.86f * size.y);
        bars.push_back({ x - thickness * 0.5f, (size.y - h) * 0.5f, thickness, h });
    }
    return bars;
}

void DawCaptureDeck::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour(deck_style::cardFill);
    g.fillRoundedRectangle(b, 18.0f);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.drawRoundedRectangle(b.reduced(0.5f), 18.0f, 1.0f);

    // The 18 px margin, the 11 px dot, the 10 px gap and the title's font are repeated in
    // resized() to place the spinner, so a change here needs the same one there.
    auto header = b.withHeight(headerHeight).reduced(18.0f, 0.0f);
    const auto dot = header.removeFromLeft(11.0f).withSizeKeepingCentre(11.0f, 11.0f);
    if (params.recording)
    {
        g.setColour(deck_style::red.withAlpha(0.35f));
        g.fillEllipse(dot.expanded(4.0f));
        g.setColour(deck_style::red);
    }
    else
        g.setColour(juce::Colours::white.withAlpha(0.25f));
    g.fillEllipse(dot);
    header.removeFromLeft(10.0f);
    g.setColour(EditorChromeColours::offWhite);
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    const auto title = ui::tr("Capture Deck");
    const auto titleWidth = std::ceil(g.getCurrentFont().getStringWidthFloat(title));
    g.drawText(title, header.removeFromLeft(juce::jmin(titleWidth, header.getWidth())), juce::Justification::centredLeft, true);
}

void DawCaptureDeck::resized()
{
    // The form is settled first, because the layout below depends on it and on the buttons.
    // makeButtons() is called directly, as rebuildActions() would call resized() again.
    if (chooseForm())
        makeButtons();
    const auto b = getLocalBounds().toFloat();
    // After the dot, the gap and the title.
    const auto titleWidth = std::ceil(juce::Font(15.0f, juce::Font::bold).getStringWidthFloat(ui::tr("Capture Deck")));
    spinner->setBounds(juce::Rectangle<float>(18.0f + 11.0f + 10.0f + titleWidth + 10.0f, headerHeight * 0.5f - 7.0f, 14.0f, 14.0f).toNearestInt());
    // 9 px off the top and the bottom leave 50 - 18 = 32 px, so the buttons are square. Close is
    // cut off first and is therefore the outermost.
    auto header = b.withHeight(headerHeight).reduced(12.0f, 9.0f);
    closeButton->setBounds(header.removeFromRight(32.0f).toNearestInt());
    header.removeFromRight(6.0f);
    fullscreenButton->setBounds(header.removeFromRight(32.0f).toNearestInt());

    auto body = b.withTrimmedTop(headerHeight).reduced(deck_style::bodyPadding, 0.0f).withTrimmedBottom(deck_style::bodyPadding);
    if (! compact)
    {
        auto column = body.removeFromRight(juce::jmin(actionColumnWidth, body.getWidth()));
        body.removeFromRight(14.0f);
        pane->setBounds(body.toNearestInt());
        actionScroller.setBounds(column.toNearestInt());
        const auto count = static_cast<float>(actionButtons.size());
        // The gap lies between the buttons and not after the last: six need 6 * 54 - 8 = 316 px.
        // When the holder is higher than the scroller, the viewport scrolls it.
        actionHolder.setBounds(0, 0, actionScroller.getWidth(), juce::roundToInt(juce::jmax(0.0f, count * (deck_style::wideButtonHeight + deck_style::gap) - deck_style::gap)));
        float y = 0.0f;
        for (auto& button : actionButtons)
        {
            button->setBounds(juce::Rectangle<float>(0.0f, y, column.getWidth(), deck_style::wideButtonHeight).toNearestInt());
            y += deck_style::wideButtonHeight + deck_style::gap;
        }
        return;
    }
    // A wrapping grid under the pane.
    const auto perRow = juce::jmax(1, static_cast<int>((body.getWidth() + deck_style::gap) / (deck_style::miniWidth + deck_style::gap)));
    // Rounded up to whole rows. A body 328 px wide holds (328 + 8) / 112 = 3 buttons per row, so
    // six take two rows; 300 px hold 2, which makes three rows. perRow is at least 1, so nothing
    // here divides by zero.
    const auto rows = (static_cast<int>(actionButtons.size()) + perRow - 1) / perRow;
    const auto gridHeight = juce::jmax(0.0f, static_cast<float>(rows) * (deck_style::miniHeight + deck_style::gap) - deck_style::gap);
    // If the body is too low for the whole grid, the scroller gets all of it and the pane nothing.
    // The holder keeps the full gridHeight, so the hidden rows can be scrolled to.
    auto grid = body.removeFromBottom(juce::jmin(gridHeight, body.getHeight()));
    body.removeFromBottom(10.0f);
    pane->setBounds(body.toNearestInt());
    actionScroller.setBounds(grid.toNearestInt());
    actionHolder.setBounds(0, 0, actionScroller.getWidth(), juce::roundToInt(gridHeight));
    for (std::size_t i = 0; i < actionButtons.size(); ++i)
    {
        // The grid fills row by row: with 3 per row, button 4 is in column 1 of row 1, at x 112
        // and y 50.
        const auto col = static_cast<float>(static_cast<int>(i) % perRow), row = static_cast<float>(static_cast<int>(i) / perRow);
        actionButtons[i]->setBounds(juce::Rectangle<float>(col * (deck_style::miniWidth + deck_style::gap), row * (deck_style::miniHeight + deck_style::gap), deck_style::miniWidth, deck_style::miniHeight).toNearestInt());
    }
}

} // namespace tramelo::widgets
