#pragma once

#include "app/widgets/desktop_scrollable_slider.h"
#include "app/ui/long_press.h"
#include "app/widgets/shown_field_text.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace tramelo::widgets
{

class EditorParameterAction;

// The numbers behind the gain and pan sliders and their adjust dialogs.
namespace pretty_slider
{
inline constexpr double unityGain = 2.0;

// The shared gain law (embedding/common/gain_scale.h), over 0..3 and -60..+6 dB.
double gainToDb(double gain) noexcept;
double dbToGainUi(double db) noexcept;

// The thumb's position 0..3: the gain itself above unity, below it the square
// root of the linear amplitude over the -60 dB floor, so quiet levels get room.
double gainUiToVisualValue(double gain) noexcept;
double visualValueToGainUi(double position) noexcept;

// "+1.5 dB", "0.0 dB", "-12.0 dB".
juce::String gainReadoutText(double gain);
// -100 full left .. +100 full right.
double pan01ToSignedPercent(double pan) noexcept;
// "Center" (translated) within 2 %, else "L 37%" / "R 37%".
juce::String panReadoutText(double pan);

// A dialog field's first text: "0" near zero, else one decimal / whole percent.
juce::String formatGainDbInput(double db);
juce::String formatPanPercentInput(double percent);
// Typed text to a number ("," as the point, "+" and for percent "%" ignored),
// clamped; none for an empty text, "-" or anything that is not a finite number.
std::optional<double> parseDbInput(const juce::String& text);
std::optional<double> parsePercentInput(const juce::String& text);
// -100 .. +100 back to the pan 0..1.
double signedPercentToPan01(double percent) noexcept;
// A readout's text, as a reader gives it back, to its decibels ("-6.0 dB",
// "-6") or its pan 0..1 ("L 20%", "R 5", the translated "Center", "-20");
// none when it names no value.
std::optional<double> parseGainReadoutDb(const juce::String& text);
// The same reading, as the gain-scale value it names.
std::optional<double> parseGainReadout(const juce::String& text);
std::optional<double> parsePanReadout(const juce::String& text);
} // namespace pretty_slider

// The thin upright line that marks a slider's default value on its track.
class SliderDefaultMarker : public juce::Component
{
public:
    SliderDefaultMarker(double position, juce::Colour colour, float inset);
    void paint(juce::Graphics& g) override;

    double getPosition() const noexcept { return position; }
    juce::Colour getColour() const noexcept { return colour; }

private:
    double position;
    juce::Colour colour;
    float inset;
};

// The adjust dialog of both sliders: a value typed, or stepped with the
// minus and plus buttons, its readout under the field. Closes its route with
// the typed number (dB or percent), or without one; the first text left as
// it was (never typed into nor stepped) asks for no change and closes
// without one too.
class SliderAdjustDialog : public juce::Component, private juce::TextEditor::Listener
{
public:
    struct Setup
    {
        juce::String title, decreaseTip, increaseTip, hint, suffix;
        double initial = 0.0, min = 0.0, max = 0.0, step = 1.0;
        std::function<juce::String(double)> format;
        std::function<std::optional<double>(const juce::String&)> parse;
        std::function<juce::String(double)> readout; // of the working value
        std::function<double(double)> toValue;       // the typed number as the slider's value
    };

    explicit SliderAdjustDialog(Setup setup);
    ~SliderAdjustDialog() override;

    juce::TextEditor& getField() noexcept { return field; }
    double getWorkingValue() const noexcept { return working; }
    juce::String getReadoutText() const;
    EditorParameterAction& getDecreaseButton() noexcept { return *decrease; }
    EditorParameterAction& getIncreaseButton() noexcept { return *increase; }
    // As Apply and Cancel do.
    void apply();
    void cancel();

    void resized() override;
    bool hitTest(int x, int y) override;

private:
    class Content;
    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void setWorking(double value);
    void close(std::optional<double> value);

    Setup setup;
    double working = 0.0;
    bool closed = false;
    ShownFieldText shown;
    juce::TextEditor field;
    EditorParameterAction* decrease = nullptr;
    EditorParameterAction* increase = nullptr;
    Content* content = nullptr;
    std::unique_ptr<juce::Component> alert;
};

// A controlled slider of one mix value: it shows the value its owner gives,
// reports every change (start with the old value, changed, end), and moves
// only when the owner gives it the new value. Dragging, the wheel, the step
// buttons, a double tap on the track (reset) and the readout's adjust dialog
// all change it.
class PrettySliderBase : public juce::Component
{
public:
    ~PrettySliderBase() override;

    // Step button, readout button and the track.
    EditorParameterAction& getDecreaseButton() noexcept { return *decrease; }
    EditorParameterAction& getIncreaseButton() noexcept { return *increase; }
    EditorParameterAction& getReadoutButton() noexcept { return *readout; }
    DesktopScrollableSlider& getSlider() noexcept { return *slider; }
    const SliderDefaultMarker& getMarker() const noexcept { return *marker; }
    juce::String getReadoutText() const;
    // Opens the adjust dialog now (the readout button opens it after the frame).
    void showAdjustDialog();

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

protected:
    struct Reports
    {
        std::function<void(double)> onChangeStart, onChanged, onChangeEnd;
        std::function<void()> onLongPress;
    };

    PrettySliderBase();
    // The change reports of a slider's options; throws std::invalid_argument
    // without the three change callbacks.
    template <typename SliderOptions>
    static Reports requiredReports(const SliderOptions& o)
    {
        requireChangeCallbacks(o.onChangeStart, o.onChanged, o.onChangeEnd);
        return { o.onChangeStart, o.onChanged, o.onChangeEnd, o.onLongPress };
    }
    static void requireChangeCallbacks(const std::function<void(double)>& start, const std::function<void(double)>& changed,
                                       const std::function<void(double)>& end);
    // Builds the children once; the subclasses then lay them out.
    void build(const juce::String& decreaseTip, const juce::String& increaseTip, const juce::String& readoutTip);
    void refresh();
    // The target clamped against the current value clamped; nothing within 1e-6.
    void commitImmediate(double target);
    bool isStillShown() const;

    virtual double currentValue() const = 0;
    virtual double maximum() const = 0;
    virtual const Reports& reports() const = 0;
    virtual DesktopScrollableSlider::Parameters sliderParameters() = 0;
    virtual juce::String readoutText() const = 0;
    // The track's name to readers: the title the slider paints beside it.
    virtual juce::String sliderTitle() const = 0;
    virtual double markerPosition() const = 0;
    virtual juce::Colour markerColour() const = 0;
    virtual void step(int direction) = 0;
    virtual SliderAdjustDialog::Setup dialogSetup() const = 0;
    virtual void resetToDefault() = 0;
    virtual void styleTrack(juce::Slider& inner) = 0;

    class TrackLook;
    std::unique_ptr<TrackLook> look;
    std::unique_ptr<EditorParameterAction> decrease, increase, readout;
    std::unique_ptr<juce::Component> track;
    // The track's children, which a JUCE component does not delete; they go before it.
    std::unique_ptr<SliderDefaultMarker> trackMarker;
    std::unique_ptr<DesktopScrollableSlider> trackSlider;
    DesktopScrollableSlider* slider = nullptr;
    SliderDefaultMarker* marker = nullptr;
    juce::Component* readoutLabel = nullptr;
    ui::LongPress longPress;
};

class PrettyGainSlider : public PrettySliderBase
{
public:
    struct Options
    {
        double value = pretty_slider::unityGain;
        std::function<void(double)> onChangeStart, onChanged, onChangeEnd; // required
        juce::Colour activeTrackColor = juce::Colour(0xFF0095FF);
        juce::Colour inactiveTrackColor = juce::Colour(0xFFF4F4F4).withAlpha(0.22f);
        std::function<void()> onLongPress;
        bool showStepButtons = true;
        bool stacked = false;
        std::optional<juce::String> label; // stacked title; none: "Gain"
    };

    // Throws std::invalid_argument without the three change callbacks.
    explicit PrettyGainSlider(Options options);
    // The owner's rebuild.
    void setOptions(Options options);
    const Options& getOptions() const noexcept { return options; }
    // The title of the stacked layout, or the inline "Gain:".
    juce::String getTitleText() const;

    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    double currentValue() const override { return options.value; }
    double maximum() const override { return 3.0; }
    const Reports& reports() const override { return callbacks; }
    DesktopScrollableSlider::Parameters sliderParameters() override;
    juce::String readoutText() const override;
    juce::String sliderTitle() const override;
    double markerPosition() const override;
    juce::Colour markerColour() const override;
    void step(int direction) override;
    SliderAdjustDialog::Setup dialogSetup() const override;
    void resetToDefault() override { commitImmediate(pretty_slider::unityGain); }
    void styleTrack(juce::Slider& inner) override;

    Options options;
    Reports callbacks;
};

class PrettyStereoSlider : public PrettySliderBase
{
public:
    struct Options
    {
        double value = 0.5;
        std::function<void(double)> onChangeStart, onChanged, onChangeEnd; // required
        std::function<void()> onLongPress;
        juce::String label;
    };

    // Throws std::invalid_argument without the three change callbacks.
    explicit PrettyStereoSlider(Options options);
    void setOptions(Options options);
    const Options& getOptions() const noexcept { return options; }

    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    double currentValue() const override { return options.value; }
    double maximum() const override { return 1.0; }
    const Reports& reports() const override { return callbacks; }
    DesktopScrollableSlider::Parameters sliderParameters() override;
    juce::String readoutText() const override;
    juce::String sliderTitle() const override;
    double markerPosition() const override { return 0.5; }
    juce::Colour markerColour() const override { return juce::Colours::white.withAlpha(0.34f); }
    void step(int direction) override;
    SliderAdjustDialog::Setup dialogSetup() const override;
    void resetToDefault() override { commitImmediate(0.5); }
    void styleTrack(juce::Slider& inner) override;

    Options options;
    Reports callbacks;
};

} // namespace tramelo::widgets
