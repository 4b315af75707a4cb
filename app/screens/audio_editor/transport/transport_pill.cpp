/*
 * Builds the dock's transport control as a row of icon buttons over one sheet of glass, each
 * button wrapped in a halo that owns it. The builder function turns the editor's fields into a
 * plain state and a set of actions, and the pill's constructor picks labels, glyphs and tints from
 * them once. Nothing here listens for changes, so a new state needs a new pill. Clicks run the
 * stored actions, which start the transport's work without waiting for it. Layout leaves a
 * one-pixel gap between halos, and the dividers are painted into those gaps.
 */
#include "app/screens/audio_editor/transport/transport_pill.h"

#include "app/core/start_without_waiting.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/transport/editor_transport.h"
#include "app/ui/primary_presses_only.h"
#include "app/widgets/editor_bottom_ui.h"
#include "app/widgets/halo.h"

namespace tramelo
{
namespace
{

// The dock's pill glass, as the undo/redo pill beside it.
const juce::Colour pillGlass { 0x4DF4F4F4 };
const juce::Colour pillDivider { 0x33FFFFFF };
const juce::Colour pillIconColour { 0xFFF4F4F4 };
const juce::Colour pillRecordRed { 0xFFE53C31 };
// The first byte is alpha: 0x66 is 102 of 255, so this tint covers the glass at 40%.
const juce::Colour pillRecordActiveBackground { 0x66E53C31 };

enum class PillGlyph
{
    skipToStart,
    play,
    pause,
    record,
    stopCircle,
    hourglass,
};

// Points are fractions of the box, so a glyph scales with the icon size. In a 21-pixel box each
// pause bar is about 3.6 wide, with a gap of about 3.4 between them.
void drawPillGlyph(juce::Graphics& g, PillGlyph glyph, juce::Rectangle<float> box, juce::Colour colour)
{
    g.setColour(colour);
    const auto x = box.getX();
    const auto y = box.getY();
    const auto w = box.getWidth();
    const auto h = box.getHeight();
    juce::Path p;
    switch (glyph)
    {
        case PillGlyph::skipToStart:
            g.fillRect(juce::Rectangle<float>(x + w * 0.25f, y + h * 0.25f, w * 0.09f, h * 0.5f));
            p.addTriangle(x + w * 0.75f, y + h * 0.25f, x + w * 0.75f, y + h * 0.75f, x + w * 0.37f, y + h * 0.5f);
            g.fillPath(p);
            break;
        case PillGlyph::play:
            p.addTriangle(x + w * 0.33f, y + h * 0.21f, x + w * 0.33f, y + h * 0.79f, x + w * 0.79f, y + h * 0.5f);
            g.fillPath(p);
            break;
        case PillGlyph::pause:
            g.fillRect(juce::Rectangle<float>(x + w * 0.25f, y + h * 0.21f, w * 0.17f, h * 0.58f));
            g.fillRect(juce::Rectangle<float>(x + w * 0.58f, y + h * 0.21f, w * 0.17f, h * 0.58f));
            break;
        case PillGlyph::record:
            g.fillEllipse(box.reduced(w * 0.25f));
            break;
        case PillGlyph::stopCircle:
            // The stroke is centred on the ellipse's edge, so the inset must exceed half the
            // stroke to stay inside the box: 0.12 of the width against 0.045.
            g.drawEllipse(box.reduced(w * 0.12f), w * 0.09f);
            g.fillRect(box.withSizeKeepingCentre(w * 0.34f, h * 0.34f));
            break;
        case PillGlyph::hourglass:
            // The two triangles share their tip at the centre of the box, which makes the waist.
            p.addTriangle(x + w * 0.25f, y + h * 0.12f, x + w * 0.75f, y + h * 0.12f, x + w * 0.5f, y + h * 0.5f);
            p.addTriangle(x + w * 0.25f, y + h * 0.88f, x + w * 0.75f, y + h * 0.88f, x + w * 0.5f, y + h * 0.5f);
            g.fillPath(p);
            break;
    }
}

} // namespace

// One segment: an accessible button whose ID and title are the segment's;
// the pill holds the glass, the segment draws only its icon and its own tint.
class TransportPill::Segment : public ui::PrimaryClickButton
{
public:
    enum class Side
    {
        left,
        middle,
        right,
    };

    Segment(const juce::String& identifier, const juce::String& label, PillGlyph glyph, float iconSize, juce::Colour colour,
            juce::Colour background, Side side, std::function<void()> action)
        : ui::PrimaryClickButton(label), glyph(glyph), iconSize(iconSize), colour(colour), background(background), side(side)
    {
        setComponentID(identifier);
        setTitle(label);
        setWantsKeyboardFocus(false);
        setMouseClickGrabsKeyboardFocus(false);
        // Read the action before the next line moves it out; afterwards it could no longer tell
        // whether the segment has one.
        setEnabled(static_cast<bool>(action));
        onClick = std::move(action);
    }

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto box = getLocalBounds().toFloat();
        if (! background.isTransparent())
        {
            juce::Path fill;
            const bool left = side == Side::left;
            const bool right = side == Side::right;
            // Only corners on the pill's outer end are rounded, so the tint follows the glass
            // there and stays square against a neighbour. The radius of 24 is half the pill's
            // height of 48, which makes that end a half circle.
            fill.addRoundedRectangle(box.getX(), box.getY(), box.getWidth(), box.getHeight(), radius, radius, left, right,
                                     left, right);
            g.setColour(background);
            g.fillPath(fill);
        }
        // A disabled segment gives no hover or press shade, and its icon is drawn at 40% of its
        // alpha.
        if (isEnabled() && (highlighted || down))
        {
            g.setColour(juce::Colours::black.withAlpha(down ? 0.08f : 0.04f));
            g.fillRect(box);
        }
        const auto shown = isEnabled() ? colour : colour.withMultipliedAlpha(0.4f);
        drawPillGlyph(g, glyph, box.withSizeKeepingCentre(iconSize, iconSize), shown);
    }

private:
    PillGlyph glyph;
    float iconSize;
    juce::Colour colour;
    juce::Colour background;
    Side side;
};

TransportPill::TransportPill(State state, Actions actions, L10nContext context, widgets::HaloHighlighter& highlighter)
{
    setComponentID("daw.transport.pill");
    // The pill takes no clicks on its own area but lets its children take theirs, so a click on a
    // divider gap is not caught here.
    setInterceptsMouseClicks(false, true);
    // Added before the halos, the glass is painted behind them.
    glass = std::make_unique<widgets::EditorBottomGlassSurface>(std::make_unique<juce::Component>(), pillGlass, radius);
    glass->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*glass);
    const auto text = [&](const char* english) { return juce::String(L10n::translate(context, english)); };
    const bool recordActive = state.recording || state.recordingPending;
    struct Made
    {
        const char* haloKey;
        std::unique_ptr<Segment> segment;
    };
    // The order of this list is the order from left to right, for both layout and dividers.
    std::vector<Made> made;
    // Tested before the action is moved, since it also decides whether Play/Pause is the right end
    // of the pill.
    const bool withRecord = static_cast<bool>(actions.record);
    made.push_back({ "tutorial:transport:restart",
                     std::make_unique<Segment>("daw.transport.restart", text("Restart"), PillGlyph::skipToStart, 21.0f,
                                               pillIconColour, juce::Colours::transparentBlack, Segment::Side::left,
                                               std::move(actions.restart)) });
    made.push_back({ "tutorial:transport:play",
                     std::make_unique<Segment>("daw.transport.play_pause", text(state.playing ? "Pause" : "Play"),
                                               state.playing ? PillGlyph::pause : PillGlyph::play, 21.0f, pillIconColour,
                                               juce::Colours::transparentBlack,
                                               withRecord ? Segment::Side::middle : Segment::Side::right,
                                               std::move(actions.playPause)) });
    if (withRecord)
    {
        // A pending start wins over a running recording, here and in the glyph: with both flags
        // set the segment offers to cancel and shows the hourglass. The tint is the same for
        // either.
        const char* label = state.recordingPending ? "Cancel recording start" : state.recording ? "Stop recording" : "Record";
        const auto glyph = state.recordingPending ? PillGlyph::hourglass : state.recording ? PillGlyph::stopCircle : PillGlyph::record;
        // In a project that may not be changed the segment stays in place but gets no action,
        // which disables it.
        made.push_back({ "tutorial:transport:record",
                         std::make_unique<Segment>("daw.transport.record", text(label), glyph, 19.0f,
                                                   recordActive ? juce::Colours::white : pillRecordRed,
                                                   recordActive ? pillRecordActiveBackground : juce::Colours::transparentBlack,
                                                   Segment::Side::right,
                                                   state.canMutateProject ? std::move(actions.record) : nullptr) });
    }
    for (auto& m : made)
    {
        // The plain pointer is taken before the halo receives ownership. It stays valid as long as
        // the halos do, and they live as long as the pill.
        segments.push_back(m.segment.get());
        auto halo = std::make_unique<widgets::Halo>(highlighter, widgets::HaloKey(m.haloKey), std::move(m.segment));
        addAndMakeVisible(*halo);
        halos.push_back(std::move(halo));
    }
}

TransportPill::~TransportPill() = default;

// The returned button still belongs to the pill, so a caller must not keep it past a rebuild.
juce::Button* TransportPill::segment(const juce::String& identifier) const
{
    for (auto* s : segments)
        if (s->getComponentID() == identifier)
            return s;
    return nullptr;
}

void TransportPill::paintOverChildren(juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat();
    g.setColour(pillDivider);
    for (std::size_t i = 1; i < halos.size(); ++i)
    {
        // Each halo after the first has its divider in the pixel just left of it. At a height of
        // 48 the line runs from 12 to 36.
        const auto x = static_cast<float>(halos[i]->getX()) - 1.0f;
        g.fillRect(juce::Rectangle<float>(x, box.getHeight() * 0.25f, 1.0f, box.getHeight() * 0.5f));
    }
}

void TransportPill::resized()
{
    glass->setBounds(getLocalBounds());
    const int n = static_cast<int>(halos.size());
    if (n == 0)
        return;
    const int dividers = n - 1;
    // Whole pixels are shared out after the dividers are taken off, and the last segment takes the
    // remainder. A width of 201 with three segments gives 199 / 3 = 66: they start at 0, 67 and
    // 134, and the last is 67 wide, so the row ends exactly at the pill's edge.
    const int each = (getWidth() - dividers) / n;
    int x = 0;
    for (int i = 0; i < n; ++i)
    {
        const int w = i == n - 1 ? getWidth() - x : each;
        halos[static_cast<std::size_t>(i)]->setBounds(x, 0, w, getHeight());
        x += w + 1;
    }
}

std::unique_ptr<TransportPill> buildTabletDesktopTransportPill(float width, EditorTransport& transport,
                                                               const EditorStateFields& fields, bool canMutateProject,
                                                               std::function<void()> recordPressed, L10nContext context,
                                                               widgets::HaloHighlighter& highlighter)
{
    TransportPill::State state;
    state.playing = fields.transport.isPlaying;
    state.recording = fields.recordingRuns();
    state.recordingPending = fields.recording.recordingStartPending;
    state.canMutateProject = canMutateProject;
    TransportPill::Actions actions;
    // Asked once, when the pill is built: without an action Restart is disabled until the next
    // rebuild. Both lambdas hold the transport by reference, so it must outlive the pill.
    if (! transport.recordingRunsOrIsPending())
        actions.restart = [&transport] { startWithoutWaiting(transport.restartAudio(), "Transport restart"); };
    actions.playPause = [&transport] {
        startWithoutWaiting(transport.playPauseFromTransportPill(), "Transport play/pause");
    };
    actions.record = std::move(recordPressed);
    auto pill = std::make_unique<TransportPill>(state, std::move(actions), std::move(context), highlighter);
    // Setting the size triggers the first layout, so it comes after the constructor has made the
    // glass and halos.
    pill->setSize(juce::roundToInt(width), juce::roundToInt(TransportPill::height));
    return pill;
}

} // namespace tramelo
