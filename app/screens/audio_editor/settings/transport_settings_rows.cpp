/*
 * Turns the project's transport and engine settings into components the popup can show. A builder
 * reads its starting value from the settings once; the row's callback then passes a change to the
 * transport bar, which it holds by reference, so the bar must outlive the rows. The metronome rows
 * and the buffer size and MIDI channel menus go through readOnlyEditingControl with the bar's
 * canMutateProject() answer, while the follow-playhead switches do not.
 */
#include "app/screens/audio_editor/settings/transport_settings_rows.h"

#include "app/core/start_without_waiting.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/editor_project_settings.h"
#include "app/screens/audio_editor/frame/editor_control_wrappers.h"
#include "app/screens/audio_editor/transport/editor_transport_bar.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/editor_numeric_input_dialog.h"
#include "app/widgets/tramelo_dropdown_field.h"

#include <cmath>

namespace tramelo
{
namespace
{

const juce::Colour settingsAccent { 0xFF7C5CFF };
const juce::Colour settingsLabelColour = juce::Colours::white;
const juce::Colour settingsDescriptionColour = juce::Colours::white.withAlpha(0.6f);

juce::String settingsText(const L10nContext& context, const char* english)
{
    return juce::String(L10n::translate(context, english));
}

// The volume row: the label, the slider and round(volume x 100) on the right.
class MetronomeVolumeRow : public juce::Component
{
public:
    // The slider's parameters are built before this body runs, so volumeSlider may store the row's
    // address in a callback but must not touch the slider itself.
    MetronomeVolumeRow(EditorTransportBar& bar, double volume, const L10nContext& context)
        : label(settingsText(context, "Metronome Volume")), slider(volumeSlider(bar, volume))
    {
        setComponentID("project_settings_metronome_volume");
        auto& inner = slider.slider();
        inner.setColour(juce::Slider::thumbColourId, juce::Colours::white);
        inner.setColour(juce::Slider::trackColourId, settingsAccent);
        inner.setColour(juce::Slider::backgroundColourId, juce::Colours::white.withAlpha(0.2f));
        inner.setTitle(label);
        inner.setWantsKeyboardFocus(false);
        addAndMakeVisible(slider);
        setSize(320, 56);
    }

    void paint(juce::Graphics& g) override
    {
        auto box = getLocalBounds().toFloat().reduced(12.0f, 0.0f);
        g.setFont(juce::Font(14.0f));
        g.setColour(settingsLabelColour);
        g.drawText(label, box.removeFromTop(24.0f), juce::Justification::bottomLeft, true);
        g.drawText(volumeText(slider.parameters().value), valueBox(), juce::Justification::centredRight, false);
    }

    void resized() override
    {
        // At 320 x 56 the inset of 12 and the 44 kept for the figure leave 12 to 264; the negative
        // trim then moves the left edge out to 6 while the right edge stays. The figure's box in
        // valueBox() runs from 268 to 308, so widening it by more than 4 would put it over the
        // slider.
        auto box = getLocalBounds().reduced(12, 0);
        box.removeFromTop(24);
        box.removeFromRight(44);
        slider.setBounds(box.withTrimmedLeft(-6));
    }

private:
    // Shared by the painted figure and the accessibility text, so both round the same way: 0.256
    // gives 26.
    static juce::String volumeText(double volume)
    {
        return juce::String(juce::roundToInt(volume * 100.0));
    }

    widgets::DesktopScrollableSlider::Parameters volumeSlider(EditorTransportBar& bar, double volume)
    {
        widgets::DesktopScrollableSlider::Parameters p;
        p.value = volume;
        // A reader hears and gives the figure painted beside the track, not the 0..1 volume.
        p.semanticFormatterCallback = [](double v) { return volumeText(v).toStdString(); };
        p.semanticParser = [](const std::string& text) -> std::optional<double> {
            const auto percent = widgets::EditorNumericInputDialog::readValueInUnit(juce::String::fromUTF8(text.c_str()), "%", 0.0, 100.0);
            return percent.has_value() ? std::optional(*percent / 100.0) : std::nullopt;
        };
        // The bar answers with the volume it holds after the call. Asked for 0.8 but still holding
        // 0.5, it has the slider put back to 0.5 with its label kept.
        p.onChanged = [this, &bar](double next) {
            // A refused change (the exit has saved) leaves the slider where the project is.
            if (const double held = bar.setMetronomeVolume(next); held != next)
                slider.showValue(held, slider.parameters().label);
            // The figure is painted by this row, outside the slider's bounds, so repainting the
            // slider alone would leave the old number standing.
            repaint();
        };
        return p;
    }

    juce::Rectangle<float> valueBox() const
    {
        return getLocalBounds().toFloat().reduced(12.0f, 0.0f).withTrimmedTop(24.0f).removeFromRight(40.0f);
    }

    juce::String label;
    widgets::DesktopScrollableSlider slider;
};

// The engine rows, one under the other.
class EngineSettingsColumn : public juce::Component
{
public:
    EngineSettingsColumn()
    {
        setComponentID("daw_audio_engine_settings");
    }

    // The row must not be null. It is attached while the pointer still holds it, then moved into
    // rows, which owns it; JUCE's child list does not delete its components.
    void add(std::unique_ptr<juce::Component> row)
    {
        addAndMakeVisible(*row);
        rows.push_back(std::move(row));
        // Each row takes 62 and the last needs no gap, so three give 3 x 62 - 10 = 176. The new
        // height makes resized() run, which places the new row because it is already in the list.
        setSize(320, static_cast<int>(rows.size()) * (rowHeight + gap) - gap);
    }

    void resized() override
    {
        int y = 0;
        for (auto& row : rows)
        {
            row->setBounds(0, y, getWidth(), rowHeight);
            y += rowHeight + gap;
        }
    }

private:
    static constexpr int rowHeight = 52;
    static constexpr int gap = 10;
    std::vector<std::unique_ptr<juce::Component>> rows;
};

// A menu the state keeps shut (an apply runs, a recording runs) or that a
// project that may not be changed shows inert.
std::unique_ptr<juce::Component> gatedField(std::unique_ptr<juce::Component> field, bool enabled, bool canMutate)
{
    // The two gates are independent: this one disables and dims the field itself, and the wrapper
    // below receives it in that state, so both can apply at once.
    if (! enabled)
    {
        field->setEnabled(false);
        field->setAlpha(0.5f);
    }
    return readOnlyEditingControl(std::move(field), canMutate);
}

} // namespace

namespace
{
constexpr float switchInsetX = 12.0f, switchInsetY = 6.0f, switchTrackWidth = 44.0f, switchGap = 10.0f;

// Used for both measuring and placing, so the texts wrap alike in the two: a width of 320 leaves
// 320 - 24 - 44 - 10 = 242. A row narrower than its fixed parts gets 1, not zero or a negative
// width.
float switchTextWidth(float width)
{
    return juce::jmax(1.0f, width - 2.0f * switchInsetX - switchTrackWidth - switchGap);
}
} // namespace

SettingsSwitchRow::SettingsSwitchRow(const juce::String& key, const juce::String& label, const juce::String& text, bool on,
                                     std::function<void(bool)> onChange)
    : ui::PrimaryClickButton(label), texts(*this, label, widgets::CardTexts::style(14.0f, settingsLabelColour, false), text,
            widgets::CardTexts::style(11.5f, settingsDescriptionColour, false), 1.0f)
{
    setComponentID(key);
    setTitle(label);
    setDescription(text);
    setClickingTogglesState(true);
    // Set silently and before onClick exists, so showing the project's value is not reported as a
    // change.
    setToggleState(on, juce::dontSendNotification);
    // The space bar stays the transport's: the switch takes no focus.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    // JUCE flips the toggle state before it calls onClick, so getToggleState() is already the new
    // value. An empty onChange is allowed.
    onClick = [this, onChange = std::move(onChange)] {
        if (onChange)
            onChange(getToggleState());
    };
    setSize(320, juce::roundToInt(height));
}

// Texts 60 high need 72 with the insets; texts 30 high come to 42 and get the minimum of 56.
// Rounding up keeps a fractional height from cutting into the last line.
float SettingsSwitchRow::getPreferredHeight(float width) const
{
    return juce::jmax(height, std::ceil(texts.heightFor(switchTextWidth(width)) + 2.0f * switchInsetY));
}

void SettingsSwitchRow::resized()
{
    texts.place({ switchInsetX, 0.0f, switchTextWidth(static_cast<float>(getWidth())), static_cast<float>(getHeight()) });
}

// At 320 x 56 the track spans 264 to 308, centred in height, which leaves the gap of 10 after the
// texts. The knob's 24-wide square is cut from the right end when on and the left when off, then
// drawn as a disc 18 across. Hover and press do not change the look.
void SettingsSwitchRow::paintButton(juce::Graphics& g, bool, bool)
{
    auto box = getLocalBounds().toFloat().reduced(switchInsetX, switchInsetY);
    auto track = box.removeFromRight(switchTrackWidth).withSizeKeepingCentre(switchTrackWidth, 24.0f);
    g.setColour(getToggleState() ? settingsAccent : juce::Colours::white.withAlpha(0.22f));
    g.fillRoundedRectangle(track, 12.0f);
    const auto knob = getToggleState() ? track.removeFromRight(24.0f) : track.removeFromLeft(24.0f);
    g.setColour(juce::Colours::white);
    g.fillEllipse(knob.reduced(3.0f));
}

std::unique_ptr<juce::Component> buildMetronomeToggle(EditorTransportBar& bar, const EditorProjectSettings& settings,
                                                      const L10nContext& context)
{
    auto row = std::make_unique<SettingsSwitchRow>("project_settings_metronome_switch", settingsText(context, "Metronome"),
                                                   juce::String(), settings.metronomeEnabled,
                                                   [&bar](bool on) { bar.setMetronomeEnabled(on); });
    return readOnlyEditingControl(std::move(row), bar.canMutateProject());
}

std::unique_ptr<juce::Component> buildMetronomeVolumeSlider(EditorTransportBar& bar, const EditorProjectSettings& settings,
                                                            const L10nContext& context)
{
    return readOnlyEditingControl(std::make_unique<MetronomeVolumeRow>(bar, settings.metronomeVolume, context),
                                  bar.canMutateProject());
}

// Returned without the read-only wrapper, so this switch is built the same way whether or not the
// project may be changed.
std::unique_ptr<juce::Component> buildDesktopFollowPlayheadToggle(EditorTransportBar& bar,
                                                                  const EditorProjectSettings& settings,
                                                                  const L10nContext& context)
{
    return std::make_unique<SettingsSwitchRow>(
        "project_settings_follow_playhead_switch", settingsText(context, "Follow Playhead"),
        settingsText(context, "Keep the arrange view on the playhead while playing, recording, looping, or jumping to the start."),
        settings.desktopFollowPlayhead, [&bar](bool on) { bar.setDesktopFollowPlayhead(on); });
}

// Built without looking at desktopFollowPlayhead; a caller that wants this row only while
// following is on has to decide that itself.
std::unique_ptr<juce::Component> buildDesktopFollowPlayheadContinuousToggle(EditorTransportBar& bar,
                                                                            const EditorProjectSettings& settings,
                                                                            const L10nContext& context)
{
    return std::make_unique<SettingsSwitchRow>(
        "project_settings_follow_playhead_continuous_switch", settingsText(context, "Continuous scrolling"),
        settingsText(context, "Hold the playhead still and slide the timeline under it, like the piano roll lock."),
        settings.desktopFollowPlayheadContinuous, [&bar](bool on) { bar.setDesktopFollowPlayheadContinuous(on); });
}

std::unique_ptr<juce::Component> buildDawAudioEngineSettingsControls(EditorTransportBar& bar,
                                                                     const EditorProjectSettings& settings,
                                                                     const L10nContext& context)
{
    auto column = std::make_unique<EngineSettingsColumn>();
    const bool canMutate = bar.canMutateProject();

    const auto unavailable = settingsText(context, "Unavailable");
    widgets::TrameloDropdownFieldSetup<juce::String> rates;
    rates.label = "Sample Rate";
    rates.options = { unavailable };
    rates.value = unavailable;
    rates.textBuilder = [](const juce::String& text) { return text; };
    rates.enabled = false;
    auto rate = widgets::makeTrameloDropdownField(std::move(rates));
    rate->setComponentID("macos-daw-sample-rate:Unavailable"); // the key is the same in every language
    // No gatedField here: the setup has already turned the field off, and it has no change
    // callback.
    column->add(std::move(rate));

    widgets::TrameloDropdownFieldSetup<std::int64_t> sizes;
    sizes.label = "Sample Buffer Size";
    sizes.options.assign(std::begin(dawBufferSizes), std::end(dawBufferSizes));
    sizes.value = settings.bufferSize;
    // The context is captured by value because the field may ask for texts after this builder has
    // returned. In English, 256 reads "256 samples".
    sizes.textBuilder = [context](const std::int64_t& size) {
        return juce::String(L10n::translateWithParams(context, "{count} samples", { { "count", std::to_string(size) } }));
    };
    sizes.onChanged = [&bar](const std::int64_t& size) { startWithoutWaiting(bar.chooseBufferSize(size), "Buffer size choice"); };
    auto size = widgets::makeTrameloDropdownField(std::move(sizes));
    // The ID carries the value, 512 giving "daw-buffer-size:512", so code that looks the field up
    // needs the current size.
    size->setComponentID("daw-buffer-size:" + juce::String(settings.bufferSize));
    column->add(gatedField(std::move(size), bar.bufferSizeMenuEnabled(), canMutate));

    widgets::TrameloDropdownFieldSetup<std::int64_t> channels;
    channels.label = "MIDI Input Channel";
    // Seventeen entries: 0 is the choice of all channels, and 1 to 16 are shown under their own
    // numbers with no zero-based shift.
    for (std::int64_t channel = 0; channel <= 16; ++channel)
        channels.options.push_back(channel);
    channels.value = settings.midiInputChannel;
    channels.textBuilder = [context](const std::int64_t& channel) {
        if (channel == 0)
            return settingsText(context, "All channels");
        return juce::String(L10n::translateWithParams(context, "Channel {number}", { { "number", std::to_string(channel) } }));
    };
    channels.onChanged = [&bar](const std::int64_t& channel) {
        startWithoutWaiting(bar.chooseMidiInputChannel(channel), "MIDI input channel choice");
    };
    auto channel = widgets::makeTrameloDropdownField(std::move(channels));
    channel->setComponentID("daw-midi-input-channel:" + juce::String(settings.midiInputChannel));
    column->add(gatedField(std::move(channel), bar.midiInputChannelMenuEnabled(), canMutate));
    return column;
}

} // namespace tramelo
