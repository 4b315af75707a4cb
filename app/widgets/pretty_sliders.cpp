/*
 * Draws and runs the gain and pan sliders and the dialog in which their value can be typed. The
 * pretty_slider functions convert between the owner's value, the track position, the readout text
 * and the dialog's dB or percent. A slider's constructor stores its options and callbacks, calls
 * build to create the child controls and then refresh, which setOptions calls again. Drags reach
 * the owner through sliderParameters; step buttons and confirmed dialog values go through
 * commitImmediate. Neither path writes options.value, so the readout moves on when the owner hands
 * the new value to setOptions.
 */
#include "app/widgets/pretty_sliders.h"

#include "app/ui/dialog_field_keys.h"
#include "app/ui/tap.h"
#include "app/ui/kit_text.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/editor_numeric_input_dialog.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/number_field_filter.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/common/checked_clamp.h"
#include "embedding/common/gain_scale.h"
#include "embedding/common/number_text.h"

#include <cmath>
#include <stdexcept>

namespace tramelo::widgets
{
namespace pretty_slider
{
namespace
{
// The amplitude of -60 dB, the lowest level dbToGainUi lets through. Starting the curve here keeps
// position 0 away from the logarithm of zero.
constexpr double amplitudeFloor = 0.001;
} // namespace

double gainToDb(double gain) noexcept
{
    return gainUiToDecibels(gain);
}

// Limits before converting, so typed, stepped and dragged levels share the range of -60 to +6 dB.
double dbToGainUi(double db) noexcept
{
    return decibelsToGainUi(checkedClamp(db, -60.0, 6.0));
}

// Places a gain on the track, which runs from 0 to 3 with 0 dB at 2. Up to 0 dB the position
// follows the square root of the amplitude, which gives quiet levels more room: -6 dB is an
// amplitude of about 0.501 and lands near 1.415. Above 0 dB the gain itself is the position.
// Levels under -60 dB all end at 0.
double gainUiToVisualValue(double gain) noexcept
{
    const auto db = gainToDb(gain);
    if (db > 0.0)
        return checkedClamp(gain, 0.0, 3.0);
    const auto amplitude = std::pow(10.0, db / 20.0);
    const auto c = checkedClamp((amplitude - amplitudeFloor) / (1.0 - amplitudeFloor), 0.0, 1.0);
    return 2.0 * std::sqrt(c);
}

// The inverse of gainUiToVisualValue; the two must change together, or the thumb would jump when
// the owner sends a reported gain back. Position 1 gives an amplitude of 0.001 + 0.999 * 0.25,
// about -12 dB, position 0 gives -60 dB and position 2 gives 0 dB.
double visualValueToGainUi(double position) noexcept
{
    const auto v = checkedClamp(position, 0.0, 3.0);
    if (v > 2.0)
        return v;
    const auto t = checkedClamp(v / 2.0, 0.0, 1.0);
    const auto amplitude = amplitudeFloor + (1.0 - amplitudeFloor) * t * t;
    return dbToGainUi(20.0 * std::log10(amplitude));
}

juce::String gainReadoutText(double gain)
{
    const auto db = gainToDb(gain);
    return juce::String(db > 0.0 ? "+" : "") + juce::String(fixedDecimalsText(db, 1)) + " dB";
}

// Maps 0 to -100, 0.5 to 0 and 1 to +100, so 0.25 is -50. signedPercentToPan01 goes the other way.
double pan01ToSignedPercent(double pan) noexcept
{
    return (checkedClamp(pan, 0.0, 1.0) - 0.5) * 2.0 * 100.0;
}

juce::String panReadoutText(double pan)
{
    const auto s = pan01ToSignedPercent(pan);
    // Less than 2 percent to either side counts as the centre, so one step of 0.005 from the
    // middle, which is 1 percent, still reads as centred.
    if (std::abs(s) < 2.0)
        return ui::tr("Center");
    // The letter carries the side, so the number is written without its sign: 0.4 is -20 percent
    // and reads "L 20%".
    const auto n = static_cast<int>(std::round(std::abs(s)));
    return juce::String(s > 0.0 ? "R " : "L ") + juce::String(n) + "%";
}

juce::String formatGainDbInput(double db)
{
    // A level that would round to zero at one decimal is written as a bare 0, without decimals or
    // a sign. formatPanPercentInput does the same for whole percents, with 0.5 as its limit.
    if (db == 0.0 || std::abs(db) < 0.05)
        return "0";
    return juce::String(fixedDecimalsText(db, 1));
}

juce::String formatPanPercentInput(double percent)
{
    if (percent == 0.0 || std::abs(percent) < 0.5)
        return "0";
    return juce::String(fixedDecimalsText(percent, 0));
}

std::optional<double> parseDbInput(const juce::String& text)
{
    return EditorNumericInputDialog::readValue(text, -60.0, 6.0);
}

std::optional<double> parsePercentInput(const juce::String& text)
{
    // The dialog's pan field lets a percent sign be typed, and panReadoutText writes one, so it is
    // taken out before the number is read.
    return EditorNumericInputDialog::readValue(text.removeCharacters("%"), -100.0, 100.0);
}

// Does not limit its result, so it relies on a percent between -100 and 100. -50 gives (-0.5 + 1)
// / 2 = 0.25.
double signedPercentToPan01(double percent) noexcept
{
    return (percent / 100.0 + 1.0) / 2.0;
}

std::optional<double> parseGainReadoutDb(const juce::String& text)
{
    return EditorNumericInputDialog::readValueInUnit(text, "dB", -60.0, 6.0);
}

std::optional<double> parseGainReadout(const juce::String& text)
{
    // Text that gives no level stays none all the way, so the caller can tell it from a gain of 0.
    const auto db = parseGainReadoutDb(text);
    return db.has_value() ? std::optional(dbToGainUi(*db)) : std::nullopt;
}

// Reads back what panReadoutText writes, and a plain signed percent as well. "L 20%" has the side
// L and the size 20, so it becomes -20 and then 0.4; "-20%" names no side and gives the same 0.4.
// The word for the centre is compared in the current language.
std::optional<double> parsePanReadout(const juce::String& text)
{
    const auto trimmedText = text.trim();
    if (trimmedText.equalsIgnoreCase(ui::tr("Center")))
        return 0.5;
    // The left and right forms are not translated; their number is a size.
    const auto side = juce::CharacterFunctions::toUpperCase(trimmedText[0]);
    if (side != 'L' && side != 'R')
    {
        const auto signedPercent = parsePercentInput(trimmedText);
        return signedPercent.has_value() ? std::optional(signedPercentToPan01(*signedPercent)) : std::nullopt;
    }
    const auto size = parsePercentInput(trimmedText.substring(1));
    // The letter already tells the side, so a sign as in "L -20" would contradict it and is
    // refused.
    if (! size.has_value() || *size < 0.0)
        return std::nullopt;
    return signedPercentToPan01(side == 'L' ? -*size : *size);
}
} // namespace pretty_slider

namespace
{
// An owner may answer a report by giving the slider new options at once,
// which replaces the callbacks while one still runs: the call goes to a copy,
// so what the running one captured lives until it returns.
void report(std::function<void(double)> callback, double value)
{
    callback(value);
}
} // namespace

namespace
{
using EditorChromeColours::offWhite;

// Differences below this count as no change in commitImmediate, which absorbs the rounding of a
// level turned into a gain and back.
constexpr double minimumChange = 1e-6;
// markerInset is used for the marker and for the slider's thumb radius alike; with different
// values the marker would no longer sit under the thumb's centre at the same position.
constexpr float markerInset = 12.0f, trackAreaHeight = 24.0f, thumbRadius = 11.0f, trackThickness = 6.0f;
constexpr float stepSize = 24.0f, readoutHeight = 28.0f;
const juce::Colour fixedActiveTrack(0xFF0095FF);
const juce::Colour fixedInactiveTrack = juce::Colour(0xFFF4F4F4).withAlpha(0.22f);
// A press on the track that moves this far is no long press.
constexpr int longPressSlop = 8;

// A minus or plus drawn as strokes, the step buttons' content.
class SignGlyph : public juce::Component, public ui::PreferredWidth, public ui::PreferredHeight
{
public:
    explicit SignGlyph(bool p) : plus(p)
    {
        // Lets a press on the sign go to the button that holds it.
        setInterceptsMouseClicks(false, false);
        setSize(15, 15);
    }
    float getPreferredWidth() const override { return 15.0f; }
    float getPreferredHeight(float) const override { return 15.0f; }
    void paint(juce::Graphics& g) override
    {
        const auto c = getLocalBounds().toFloat().getCentre();
        g.setColour(offWhite);
        g.drawLine(c.x - 5.0f, c.y, c.x + 5.0f, c.y, 1.8f);
        if (plus)
            g.drawLine(c.x, c.y - 5.0f, c.x, c.y + 5.0f, 1.8f);
    }

private:
    bool plus;
};

// The sliders and the adjust dialog both take their step buttons from here, so the component IDs
// below occur in both.
std::unique_ptr<EditorParameterAction> stepButton(bool plus, const juce::String& tip, std::function<void()> onTap)
{
    EditorParameterAction::Options o;
    o.tooltip = tip;
    o.onTap = std::move(onTap);
    o.width = o.height = stepSize;
    o.radius = 7.0f;
    o.filled = true;
    auto button = std::make_unique<EditorParameterAction>(std::make_unique<SignGlyph>(plus), o);
    button->setComponentID(plus ? "slider_step_plus" : "slider_step_minus");
    return button;
}

ui::KitText::Style readoutStyle()
{
    auto s = EditorParameterAction::textStyle();
    // The readout's box has a fixed width, 64 or 50, so a longer text shrinks to stay on its line.
    s.singleLineShrinkToFit = true;
    return s;
}

juce::Font titleFont()
{
    return juce::Font(14.0f, juce::Font::bold);
}

// The stacked title row: the title, then minus, readout and plus at the right.
void layOutTitleRow(juce::Rectangle<int> row, juce::Component& minus, juce::Component& readout, juce::Component& plus, juce::Rectangle<int>& title)
{
    // Works from the right edge leftwards, as each control is placed against the one before it. In
    // a row 300 wide the plus starts at 276, the readout at 206 and the minus at 176, which leaves
    // the title everything up to 170.
    const auto centreY = row.getCentreY();
    plus.setBounds(juce::Rectangle<int>(row.getRight() - 24, centreY - 12, 24, 24));
    readout.setBounds(juce::Rectangle<int>(plus.getX() - 6 - 64, centreY - 14, 64, 28));
    minus.setBounds(juce::Rectangle<int>(readout.getX() - 6 - 24, centreY - 12, 24, 24));
    title = row.withRight(juce::jmax(row.getX(), minus.getX() - 6));
}
} // namespace

// The track: 6 px, rounded, coloured up to the thumb; a white round thumb
// of radius 11 with a soft shadow. Its ends sit 12 px in, as the marker's do.
class PrettySliderBase::TrackLook : public juce::LookAndFeel_V4
{
public:
    bool pressed = false;

    // JUCE insets a horizontal slider's travel by this radius, so the thumb's centre runs from 12
    // to the width less 12, the same span the marker uses. The thumb itself is drawn with radius
    // 11.
    int getSliderThumbRadius(juce::Slider&) override { return static_cast<int>(markerInset); }

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float, juce::Slider::SliderStyle,
                          juce::Slider& s) override
    {
        const auto centreY = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
        const auto left = static_cast<float>(x), right = static_cast<float>(x + width);
        const juce::Rectangle<float> whole(left, centreY - trackThickness * 0.5f, right - left, trackThickness);
        g.setColour(s.findColour(juce::Slider::backgroundColourId));
        g.fillRoundedRectangle(whole, trackThickness * 0.5f);
        g.setColour(s.findColour(juce::Slider::trackColourId));
        // The coloured part is laid over the whole track. Its right end is kept from falling left
        // of the start, so the width cannot be negative.
        g.fillRoundedRectangle(whole.withRight(juce::jmax(left, sliderPos)), trackThickness * 0.5f);
        // A held thumb looks lifted: its shadow drops by 3 and grows by 1.5, against 0.5 and 0.25
        // at rest.
        const auto elevation = s.isMouseButtonDown() ? 6.0f : 1.0f;
        const juce::Rectangle<float> thumb(sliderPos - thumbRadius, centreY - thumbRadius, thumbRadius * 2.0f, thumbRadius * 2.0f);
        g.setColour(juce::Colours::black.withAlpha(0.25f));
        g.fillEllipse(thumb.translated(0.0f, elevation * 0.5f).expanded(elevation * 0.25f));
        g.setColour(juce::Colours::white);
        g.fillEllipse(thumb);
    }
};

// ---- marker

SliderDefaultMarker::SliderDefaultMarker(double p, juce::Colour c, float i) : position(p), colour(c), inset(i)
{
    // The marker shares the track with the slider and must not take its presses.
    setInterceptsMouseClicks(false, false);
}

void SliderDefaultMarker::paint(juce::Graphics& g)
{
    const auto usable = static_cast<float>(getWidth()) - 2.0f * inset;
    // Written as a negated comparison so that a width which is not a number stops here too, as
    // well as a track narrower than its two insets.
    if (! (usable > 0.0f))
        return;
    // On a track 324 wide with insets of 12 there are 300 to use, so position 0.5 is drawn at 162.
    const auto x = inset + usable * static_cast<float>(checkedClamp(position, 0.0, 1.0));
    const auto mid = static_cast<float>(getHeight()) * 0.5f;
    juce::Path line;
    line.startNewSubPath(x, mid - 8.0f);
    line.lineTo(x, mid + 8.0f);
    g.setColour(colour);
    g.strokePath(line, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// ---- shared slider

PrettySliderBase::PrettySliderBase() : look(std::make_unique<TrackLook>()) {}

PrettySliderBase::~PrettySliderBase()
{
    // The long press calls back into this object, so a pending one has to be stopped before the
    // members go.
    longPress.cancel();
    // The inner slider refers to the look without owning it, so the two are parted before either
    // is destroyed. The pointer is null when build was never reached.
    if (slider != nullptr)
        slider->slider().setLookAndFeel(nullptr);
}

// Kept out of the base constructor because it asks the derived class for its readout, marker,
// slider parameters and colours, which needs that class's options in place. It must run once,
// before refresh or resized, since both use the controls made here without a check.
void PrettySliderBase::build(const juce::String& decreaseTip, const juce::String& increaseTip, const juce::String& readoutTip)
{
    decrease = stepButton(false, decreaseTip, [this] { step(-1); });
    increase = stepButton(true, increaseTip, [this] { step(1); });
    auto label = std::make_unique<ui::KitText>(readoutText(), readoutStyle());
    // Taken before the label moves into the button, which then owns it; refresh changes the text
    // through this pointer.
    readoutLabel = label.get();
    EditorParameterAction::Options o;
    o.tooltip = readoutTip;
    o.width = 64.0f;
    o.height = readoutHeight;
    o.radius = 6.0f;
    // After the current frame, and only while this slider is still shown.
    o.onTap = [this] {
        // By the time the callback runs the slider may have been deleted, which the safe pointer
        // shows, or hidden, which isStillShown shows; in both cases no dialog opens.
        async::FrameScheduler::current().callAfterNextFrame([self = juce::Component::SafePointer<PrettySliderBase>(this)] {
            if (self != nullptr && self->isStillShown())
                self->showAdjustDialog();
        });
    };
    readout = std::make_unique<EditorParameterAction>(std::move(label), o);
    readout->setComponentID("slider_value_button");

    track = std::make_unique<juce::Component>();
    track->setComponentID("sliderTrack");
    trackMarker = std::make_unique<SliderDefaultMarker>(markerPosition(), markerColour(), markerInset);
    marker = trackMarker.get();
    // The marker is added before the slider and so lies behind it, with the thumb passing over the
    // line.
    track->addAndMakeVisible(*marker);
    trackSlider = std::make_unique<DesktopScrollableSlider>(sliderParameters());
    slider = trackSlider.get();
    slider->slider().setLookAndFeel(look.get());
    styleTrack(slider->slider());
    track->addAndMakeVisible(*slider);
    // Double taps and long presses anywhere on the track, while the slider keeps its drags.
    track->addMouseListener(this, true);

    addAndMakeVisible(*decrease);
    addAndMakeVisible(*increase);
    addAndMakeVisible(*readout);
    addAndMakeVisible(*track);
}

// Brings the controls into line with the current options, without reporting anything itself. The
// callbacks inside the parameters look up the stored reports when they run, and so reach the
// newest ones.
void PrettySliderBase::refresh()
{
    slider->setParameters(sliderParameters());
    slider->slider().setTitle(sliderTitle());
    styleTrack(slider->slider());
    // The cast relies on build having made the label as a KitText.
    static_cast<ui::KitText*>(readoutLabel)->setText(readoutText());
    if (marker->getPosition() != markerPosition() || marker->getColour() != markerColour())
    {
        auto replacement = std::make_unique<SliderDefaultMarker>(markerPosition(), markerColour(), markerInset);
        // The new marker takes over the old one's bounds, and the old one leaves the track before
        // the assignment below deletes it.
        replacement->setBounds(marker->getBounds());
        track->removeChildComponent(marker);
        trackMarker = std::move(replacement);
        marker = trackMarker.get();
        // Index 0 puts the marker at the back again; added without it, the line would be drawn
        // over the thumb.
        track->addAndMakeVisible(*marker, 0);
    }
    // A change between the stacked and the one-row form keeps the component's size, so no resize
    // would come by itself and the layout is redone here.
    resized();
    repaint();
}

juce::String PrettySliderBase::getReadoutText() const
{
    return static_cast<const ui::KitText*>(readoutLabel)->getText();
}

// Reports a step or a typed value as a complete gesture: the start with the old value, then the
// change and the end with the new one. An owner that groups a drag between start and end can treat
// this alike.
void PrettySliderBase::commitImmediate(double target)
{
    const auto next = checkedClamp(target, 0.0, maximum());
    const auto old = checkedClamp(currentValue(), 0.0, maximum());
    // At the end of the range a further step is limited back to the current value, so no gesture
    // is reported for it.
    if (std::abs(next - old) < minimumChange)
        return;
    const auto& r = reports();
    r.onChangeStart(old);
    repaint();
    r.onChanged(next);
    r.onChangeEnd(next);
}

bool PrettySliderBase::isStillShown() const
{
    // Headless trees have no window, so shown means visible up to the top.
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

void PrettySliderBase::showAdjustDialog()
{
    // The setup is a snapshot from the moment the dialog opens. toValue is copied out of it
    // because the answer arrives in the dialog's unit, dB or percent, and has to become a gain or
    // pan before it is committed.
    auto setup = dialogSetup();
    auto toValue = setup.toValue;
    // A value confirmed after this slider has gone is dropped.
    showEditorGlassDialog<double>([setup] { return std::make_unique<SliderAdjustDialog>(setup); }, *this)
        .then([self = juce::Component::SafePointer<PrettySliderBase>(this), toValue](std::optional<double> typed) {
            // A cancelled dialog answers with none, so nothing is reported then.
            if (self != nullptr && typed.has_value() && std::isfinite(*typed))
                self->commitImmediate(toValue(*typed));
        });
}

void PrettySliderBase::mouseDown(const juce::MouseEvent& e)
{
    // A new press drops one still waiting, so two presses cannot both count down.
    longPress.cancel();
    // The long press and the reset are the primary button's, as the drag is.
    if (ui::isSecondaryClick(e) || ! track->isParentOf(e.eventComponent) || ! reports().onLongPress)
        return;
    // Looked up again when the time is up, since setOptions may have taken the long press callback
    // away during the wait.
    longPress.begin([this] {
        if (reports().onLongPress)
            reports().onLongPress();
    });
}

void PrettySliderBase::mouseDrag(const juce::MouseEvent& e)
{
    // Small movements of a resting finger up to 8 px still count as holding; at 9 the press is a
    // drag.
    if (e.getDistanceFromDragStart() > longPressSlop)
        longPress.cancel();
}

void PrettySliderBase::mouseUp(const juce::MouseEvent&)
{
    longPress.end();
}

void PrettySliderBase::mouseDoubleClick(const juce::MouseEvent& e)
{
    // This component hears its own double clicks as well as those from the track; the parent test
    // lets through the ones inside the track, so a double click on the title resets nothing.
    if (! ui::isSecondaryClick(e) && track->isParentOf(e.eventComponent))
        resetToDefault();
}

void PrettySliderBase::requireChangeCallbacks(const std::function<void(double)>& start, const std::function<void(double)>& changed,
                                              const std::function<void(double)>& end)
{
    // The three callbacks are called without a test for being empty, so one left out is refused
    // here, with a message, and not in the middle of a drag.
    if (! start || ! changed || ! end)
        throw std::invalid_argument("a mix slider needs onChangeStart, onChanged and onChangeEnd");
}

// ---- gain

PrettyGainSlider::PrettyGainSlider(Options o) : options(std::move(o))
{
    // The callbacks and options have to be in place before build, which reads the value and
    // colours from them.
    callbacks = requiredReports(options);
    setComponentID("pretty_gain_slider");
    build(ui::tr("Decrease gain"), ui::tr("Increase gain"), ui::tr("Set gain"));
    refresh();
}

void PrettyGainSlider::setOptions(Options o)
{
    // Taken from the new options before the next line moves them away, after which o no longer
    // holds its callbacks.
    callbacks = requiredReports(o);
    options = std::move(o);
    refresh();
}

// In one row the title is a fixed word with a colon and the label is not drawn; sliderTitle still
// gives the inner slider that label.
juce::String PrettyGainSlider::getTitleText() const
{
    if (! options.stacked)
        return ui::tr("Gain:");
    return options.label.value_or(ui::tr("Gain"));
}

// The inner slider works in track positions from 0 to 3, not in gains, so each value going in
// passes gainUiToVisualValue and each one coming out passes visualValueToGainUi.
DesktopScrollableSlider::Parameters PrettyGainSlider::sliderParameters()
{
    DesktopScrollableSlider::Parameters p;
    p.value = checkedClamp(pretty_slider::gainUiToVisualValue(options.value), 0.0, 3.0);
    p.min = 0.0;
    p.max = 3.0;
    // One division is 0.01 of a position, so its size in dB varies along the curve.
    p.divisions = 300;
    // A double tap resets: its first tap must not jump the thumb first.
    p.tapsWaitForDoubleTap = true;
    // Every position the slider reports reaches the owner as a gain.
    p.onChangeStart = [this](double v) { report(callbacks.onChangeStart, pretty_slider::visualValueToGainUi(v)); };
    // The callback is looked up when the slider moves, not when the parameters are made, and
    // report gets its own copy of it.
    p.onChanged = [this](double v) { report(callbacks.onChanged, pretty_slider::visualValueToGainUi(v)); };
    p.onChangeEnd = [this](double v) { report(callbacks.onChangeEnd, pretty_slider::visualValueToGainUi(v)); };
    p.semanticFormatterCallback = [](double v) { return pretty_slider::gainReadoutText(pretty_slider::visualValueToGainUi(v)).toStdString(); };
    // A reader's "-6 dB" is -6 dB, as the adjust dialog's is, not the
    // division nearest to it.
    p.namedValuesOffGrid = true;
    // Must answer in track positions, as the slider's other values are. "-6 dB" becomes about
    // 1.415, which lies between two divisions.
    p.semanticParser = [](const std::string& text) -> std::optional<double> {
        const auto gain = pretty_slider::parseGainReadout(juce::String::fromUTF8(text.c_str()));
        return gain.has_value() ? std::optional(pretty_slider::gainUiToVisualValue(*gain)) : std::nullopt;
    };
    return p;
}

juce::String PrettyGainSlider::sliderTitle() const
{
    return options.label.value_or(ui::tr("Gain"));
}

juce::String PrettyGainSlider::readoutText() const
{
    return pretty_slider::gainReadoutText(options.value);
}

double PrettyGainSlider::markerPosition() const
{
    // Divided by 3, the end of the track, because the marker takes a fraction of the usable width.
    return checkedClamp(pretty_slider::gainUiToVisualValue(pretty_slider::unityGain) / 3.0, 0.0, 1.0);
}

juce::Colour PrettyGainSlider::markerColour() const
{
    return juce::Colours::white.withAlpha(options.stacked ? 0.36f : 0.24f);
}

// Steps by a quarter of a dB wherever the thumb is, so the distance it moves on the track differs.
// At +6 dB the next level is limited back to +6 and nothing is reported.
void PrettyGainSlider::step(int direction)
{
    const auto db = pretty_slider::gainToDb(options.value);
    commitImmediate(pretty_slider::dbToGainUi(db + 0.25 * direction));
}

void PrettyGainSlider::styleTrack(juce::Slider& inner)
{
    const bool fixed = options.stacked;
    // The colours in the options count in the one-row form; the stacked form uses the same fixed
    // pair as the pan slider.
    inner.setColour(juce::Slider::trackColourId, fixed ? fixedActiveTrack : options.activeTrackColor);
    inner.setColour(juce::Slider::backgroundColourId, fixed ? fixedInactiveTrack : options.inactiveTrackColor);
}

void PrettyGainSlider::resized()
{
    auto area = getLocalBounds();
    if (options.stacked)
    {
        // Shown again explicitly, because an earlier one-row layout without step buttons may have
        // hidden them.
        decrease->setVisible(true);
        increase->setVisible(true);
        juce::Rectangle<int> title;
        layOutTitleRow(area.removeFromTop(28), *decrease, *readout, *increase, title);
        // The stacked form needs 28 for the title row, 7 of space and 24 for the track, 59 in all.
        area.removeFromTop(7);
        track->setBounds(area.removeFromTop(static_cast<int>(trackAreaHeight)));
    }
    else
    {
        const bool steps = options.showStepButtons;
        decrease->setVisible(steps);
        increase->setVisible(steps);
        const auto centreY = area.getCentreY();
        // With step buttons the title has a fixed 42, the width paint uses too; without them it is
        // measured, as the translated word varies in length.
        const auto titleWidth = steps ? 42 : juce::roundToInt(std::ceil(titleFont().getStringWidthFloat(getTitleText())));
        area.removeFromLeft(titleWidth + 6);
        const auto readoutWidth = steps ? 64 : 50;
        readout->setBounds(juce::Rectangle<int>(area.getRight() - readoutWidth, centreY - 14, readoutWidth, 28));
        // The outer parts are taken off first and the track gets the rest. At a width of 400 with
        // step buttons the title ends at 48 with its gap, the readout starts at 336, the minus
        // covers 48 to 72 and the plus 306 to 330, and the track runs from 75 to 303.
        area.setRight(readout->getX() - (steps ? 6 : 4));
        if (steps)
        {
            decrease->setBounds(juce::Rectangle<int>(area.getX(), centreY - 12, 24, 24));
            area.removeFromLeft(24 + 3);
            increase->setBounds(juce::Rectangle<int>(area.getRight() - 24, centreY - 12, 24, 24));
            area.removeFromRight(24 + 3);
        }
        track->setBounds(area.withSizeKeepingCentre(juce::jmax(0, area.getWidth()), static_cast<int>(trackAreaHeight)));
    }
    // The marker and the slider get the same bounds, so their equal insets put the line and the
    // thumb on one scale.
    marker->setBounds(track->getLocalBounds());
    slider->setBounds(track->getLocalBounds());
}

void PrettyGainSlider::paint(juce::Graphics& g)
{
    g.setColour(offWhite);
    g.setFont(titleFont());
    if (options.stacked)
    {
        // Ends the title 6 px before the minus button, whose place resized has set.
        const auto right = decrease->getX() - 6;
        g.drawText(getTitleText(), juce::Rectangle<int>(0, 0, juce::jmax(0, right), 28), juce::Justification::centredLeft, true);
        return;
    }
    const auto width = options.showStepButtons ? 42 : getWidth();
    g.drawText(getTitleText(), juce::Rectangle<int>(0, 0, width, getHeight()), juce::Justification::centredLeft, false);
}

// The dialog works in dB and toValue turns its answer into a gain. The step is the same quarter dB
// the slider's own buttons use.
SliderAdjustDialog::Setup PrettyGainSlider::dialogSetup() const
{
    SliderAdjustDialog::Setup s;
    s.title = ui::tr("Set gain");
    s.decreaseTip = ui::tr("Decrease gain");
    s.increaseTip = ui::tr("Increase gain");
    s.hint = ui::tr("-60 to +6 dB");
    s.suffix = "dB";
    // A gain below -60 dB opens the dialog at -60, the lowest level it can show.
    s.initial = checkedClamp(pretty_slider::gainToDb(options.value), -60.0, 6.0);
    s.min = -60.0;
    s.max = 6.0;
    s.step = 0.25;
    s.format = pretty_slider::formatGainDbInput;
    s.parse = pretty_slider::parseDbInput;
    // Converted to a gain and back, so the preview reads as the slider's own readout would for
    // that gain.
    s.readout = [](double db) { return pretty_slider::gainReadoutText(pretty_slider::dbToGainUi(db)); };
    s.toValue = pretty_slider::dbToGainUi;
    return s;
}

// ---- pan

PrettyStereoSlider::PrettyStereoSlider(Options o) : options(std::move(o))
{
    callbacks = requiredReports(options);
    setComponentID("pretty_stereo_slider");
    build(ui::tr("Pan left"), ui::tr("Pan right"), ui::tr("Set pan"));
    refresh();
}

void PrettyStereoSlider::setOptions(Options o)
{
    callbacks = requiredReports(o);
    options = std::move(o);
    refresh();
}

// A pan is its own track position, so values pass in and out without the conversion the gain
// slider needs.
DesktopScrollableSlider::Parameters PrettyStereoSlider::sliderParameters()
{
    DesktopScrollableSlider::Parameters p;
    p.value = checkedClamp(options.value, 0.0, 1.0);
    p.min = 0.0;
    p.max = 1.0;
    // A division is 0.005, which is 1 percent and the same distance as one press of a step button.
    p.divisions = 200;
    p.tapsWaitForDoubleTap = true;
    p.onChangeStart = [this](double v) { report(callbacks.onChangeStart, v); };
    p.onChanged = [this](double v) { report(callbacks.onChanged, v); };
    p.onChangeEnd = [this](double v) { report(callbacks.onChangeEnd, v); };
    // The readout follows the thumb while it is dragged.
    p.label = pretty_slider::panReadoutText(options.value).toStdString();
    p.semanticFormatterCallback = [](double v) { return pretty_slider::panReadoutText(v).toStdString(); };
    p.semanticParser = [](const std::string& text) { return pretty_slider::parsePanReadout(juce::String::fromUTF8(text.c_str())); };
    return p;
}

juce::String PrettyStereoSlider::sliderTitle() const
{
    // A slider without a drawn label still needs a name for screen readers, so this falls back to
    // a general word, while paint draws the empty label as it is.
    return options.label.isEmpty() ? ui::tr("Pan") : options.label;
}

juce::String PrettyStereoSlider::readoutText() const
{
    return pretty_slider::panReadoutText(options.value);
}

void PrettyStereoSlider::step(int direction)
{
    commitImmediate(options.value + 0.005 * direction);
}

void PrettyStereoSlider::styleTrack(juce::Slider& inner)
{
    inner.setColour(juce::Slider::trackColourId, fixedActiveTrack);
    inner.setColour(juce::Slider::backgroundColourId, fixedInactiveTrack);
}

void PrettyStereoSlider::resized()
{
    auto area = getLocalBounds();
    // The title's rectangle is not kept; paint finds its right end from the minus button instead.
    juce::Rectangle<int> title;
    layOutTitleRow(area.removeFromTop(28), *decrease, *readout, *increase, title);
    area.removeFromTop(7);
    track->setBounds(area.removeFromTop(static_cast<int>(trackAreaHeight)));
    marker->setBounds(track->getLocalBounds());
    slider->setBounds(track->getLocalBounds());
}

void PrettyStereoSlider::paint(juce::Graphics& g)
{
    g.setColour(offWhite);
    g.setFont(titleFont());
    g.drawText(options.label, juce::Rectangle<int>(0, 0, juce::jmax(0, decrease->getX() - 6), 28), juce::Justification::centredLeft, true);
}

SliderAdjustDialog::Setup PrettyStereoSlider::dialogSetup() const
{
    SliderAdjustDialog::Setup s;
    s.title = ui::tr("Set pan");
    s.decreaseTip = ui::tr("Pan left");
    s.increaseTip = ui::tr("Pan right");
    s.hint = ui::tr("-100 left, 0 center, +100 right");
    s.suffix = "%";
    // A pan of 0.25 opens the dialog at -50.
    s.initial = checkedClamp(pretty_slider::pan01ToSignedPercent(options.value), -100.0, 100.0);
    s.min = -100.0;
    s.max = 100.0;
    s.step = 1.0;
    s.format = pretty_slider::formatPanPercentInput;
    s.parse = pretty_slider::parsePercentInput;
    s.toValue = pretty_slider::signedPercentToPan01;
    // Holds its own copy of the conversion. A reference to s would be left dangling once the setup
    // is returned.
    s.readout = [to = s.toValue](double percent) { return pretty_slider::panReadoutText(to(percent)); };
    return s;
}

// ---- adjust dialog

// The minus, field and plus row, the hint under the field and the readout.
class SliderAdjustDialog::Content : public juce::Component, public ui::PreferredHeight
{
public:
    // Takes over the two buttons, while the field stays the dialog's member and is just shown
    // here.
    Content(SliderAdjustDialog& d, std::unique_ptr<EditorParameterAction> minus, std::unique_ptr<EditorParameterAction> plus)
        : dialog(d), decrease(std::move(minus)), increase(std::move(plus))
    {
        addAndMakeVisible(*decrease);
        addAndMakeVisible(dialog.field);
        addAndMakeVisible(*increase);
    }

    // The sum of what paint and resized place by fixed numbers: the row of 48, the hint from 50 to
    // 70 and the readout from 70 to 98. A change to one of them has to be made in all three
    // places.
    float getPreferredHeight(float) const override { return 48.0f + 22.0f + 28.0f; }

    // Reads the dialog's working value on each call, so a repaint is enough to show a new one.
    juce::String readoutText() const { return dialog.setup.readout(dialog.working); }

    void resized() override
    {
        auto row = getLocalBounds().removeFromTop(48);
        decrease->setBounds(row.removeFromLeft(24).withSizeKeepingCentre(24, 24));
        increase->setBounds(row.removeFromRight(24).withSizeKeepingCentre(24, 24));
        fieldBox = row.reduced(8, 0);
        // The field ends 40 px before the box does, which keeps typed text off the unit painted
        // there. A content 300 wide has a box of 236 and a field of 196.
        dialog.field.setBounds(fieldBox.withTrimmedRight(suffixWidth));
    }

    void paint(juce::Graphics& g) override
    {
        const auto box = fieldBox.toFloat();
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        g.fillRoundedRectangle(box, 12.0f);
        g.setColour(juce::Colours::white.withAlpha(0.3f));
        g.drawRoundedRectangle(box.reduced(0.5f), 12.0f, 1.0f);
        g.setColour(offWhite.withAlpha(0.7f));
        g.setFont(juce::Font(14.0f));
        // A copy: taking the unit's strip from the member would narrow the box at every repaint.
        g.drawText(dialog.setup.suffix, fieldBox.withLeft(fieldBox.getRight() - suffixWidth).withTrimmedRight(10),
                   juce::Justification::centredRight, false);
        g.setFont(juce::Font(12.0f));
        g.drawText(dialog.setup.hint, juce::Rectangle<int>(fieldBox.getX(), 50, fieldBox.getWidth(), 20), juce::Justification::centred, true);
        g.setColour(offWhite);
        g.setFont(juce::Font(15.0f, juce::Font::bold));
        g.drawText(readoutText(), juce::Rectangle<int>(0, 70, getWidth(), 28), juce::Justification::centred, true);
    }

private:
    static constexpr int suffixWidth = 40;
    SliderAdjustDialog& dialog;
    std::unique_ptr<EditorParameterAction> decrease, increase;
    juce::Rectangle<int> fieldBox;
};

namespace
{
EditorDialogButton adjustButton(const juce::String& label, bool primary, std::function<void()> onPressed)
{
    EditorDialogButton button;
    button.kind = primary ? EditorDialogButton::Kind::filled : EditorDialogButton::Kind::text;
    button.key = primary ? "slider_adjust_apply" : "slider_adjust_cancel";
    button.child = std::make_unique<ui::KitText>(label, EditorPopupButton::textStyle());
    button.onPressed = std::move(onPressed);
    return button;
}
} // namespace

// s has been moved from by the time working is set, so the limits are read from setup.
SliderAdjustDialog::SliderAdjustDialog(Setup s) : setup(std::move(s)), working(checkedClamp(setup.initial, setup.min, setup.max))
{
    setComponentID("slider_adjust_dialog");
    // Remembers the opening text, by which apply later tells whether the user changed anything.
    // The field gets the same text without a notification, and the listener is added further down,
    // so filling it in does not count as an edit.
    shown.show(setup.format(working));
    field.setText(shown.text(), false);
    field.setJustification(juce::Justification::centred);
    field.setKeyboardType(juce::TextInputTarget::decimalKeyboard);
    // The comma is among the allowed characters, so the filter leaves it as typed and setup.parse
    // gets to see it. The percent sign is let through for the pan dialog alone.
    restrictToNumber(field, setup.suffix == "%" ? "0123456789+-.,%" : "0123456789+-.,");
    field.setFont(juce::Font(15.0f));
    field.setComponentID("slider_adjust_field");
    field.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::textColourId, offWhite);
    // Escape closes the dialog without a value.
    ui::handEscapeToTheDialog(field);
    field.addListener(this);

    auto minus = stepButton(false, setup.decreaseTip, [this] { setWorking(working - setup.step); });
    auto plus = stepButton(true, setup.increaseTip, [this] { setWorking(working + setup.step); });
    // The buttons are about to move into the content, and the content into the alert; the plain
    // pointers kept here and below are valid for as long as the alert lives.
    decrease = minus.get();
    increase = plus.get();
    auto body = std::make_unique<Content>(*this, std::move(minus), std::move(plus));
    content = body.get();

    std::vector<EditorAlertAction> actions;
    actions.emplace_back(adjustButton(ui::tr("Cancel"), false, [this] { cancel(); }));
    actions.emplace_back(adjustButton(ui::tr("Apply"), true, [this] { apply(); }));
    alert = std::make_unique<EditorGlassAlertDialog>(std::make_unique<ui::KitText>(setup.title, EditorGlassAlertDialog::titleStyle()),
                                                     std::move(body), std::move(actions));
    addAndMakeVisible(*alert);
}

SliderAdjustDialog::~SliderAdjustDialog()
{
    field.removeListener(this);
}

juce::String SliderAdjustDialog::getReadoutText() const
{
    return content->readoutText();
}

// Used by the step buttons. The text is set without a notification, so its rounded number is not
// read back into the working value: two steps of 0.25 dB from 0 arrive at 0.5, whatever the first
// one was rounded to in the field.
void SliderAdjustDialog::setWorking(double value)
{
    // Marked before the text is set, so stepping away and back to the opening text still counts as
    // an edit.
    shown.markEdited();
    working = checkedClamp(value, setup.min, setup.max);
    field.setText(setup.format(working), false);
    field.moveCaretToEnd();
    content->repaint();
}

void SliderAdjustDialog::textEditorTextChanged(juce::TextEditor&)
{
    // Any typing counts as an edit, even when it gives no number. While the field holds just "-",
    // the working value and the readout stay at the last number.
    shown.markEdited();
    // The field keeps what was typed; only a number moves the working value.
    if (const auto value = setup.parse(field.getText()))
    {
        working = *value;
        content->repaint();
    }
}

void SliderAdjustDialog::textEditorReturnKeyPressed(juce::TextEditor&)
{
    apply();
}

void SliderAdjustDialog::apply()
{
    // The slider's value may have moved since the dialog opened: its first
    // text applied would put an older gain back (or -7.21 dB to -7.2).
    if (std::isfinite(setup.initial) && shown.untouched(field.getText()))
        return close(std::nullopt);
    // The field's text is the answer. Text that gives no number closes the dialog without a value,
    // as cancelling does.
    close(setup.parse(field.getText()));
}

void SliderAdjustDialog::cancel()
{
    close(std::nullopt);
}

void SliderAdjustDialog::close(std::optional<double> value)
{
    // The first call wins. Return and a button press close to each other would otherwise pop a
    // second route, the one beneath this dialog.
    if (std::exchange(closed, true))
        return;
    // Done while the field is still in place, before its route is popped.
    if (field.hasKeyboardFocus(false))
        field.giveAwayKeyboardFocus();
    // The value is popped as a double, the type showAdjustDialog opened the dialog for; popping
    // without one is its empty answer.
    if (value.has_value())
        ui::Route::popFrom(*this, *value);
    else
        ui::Route::popFrom(*this);
}

void SliderAdjustDialog::resized()
{
    alert->setBounds(getLocalBounds());
}

bool SliderAdjustDialog::hitTest(int x, int y)
{
    // This component fills the area it is given, but just the alert's own shape takes presses;
    // beside it they go on to what lies behind.
    return alert->hitTest(x, y);
}

} // namespace tramelo::widgets
