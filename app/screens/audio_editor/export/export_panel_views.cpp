/*
 * Builds the export views of the right panel, the settings sheet and the toolbar's Export button.
 * One settings form serves both the panel and the sheet: it reads the settings through its Source,
 * sends each choice back as an edit function, and is rebuilt on the next turn so that the pressed
 * control outlives its own event. In the panel the edits go through the exporter into the shared
 * editor fields, while the sheet edits a copy that its caller gets back once "Start export" closes
 * it. The progress panel holds no export state of its own and copies its values from the same
 * fields on each update.
 */
#include "app/screens/audio_editor/export/export_panel_views.h"

#include "app/helpers/media/export_progress_ui.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/export/editor_export.h"
#include "app/screens/audio_editor/export/export_settings_sheet.h"
#include "app/screens/audio_editor/export/export_success_panel.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "app/screens/audio_editor/settings/transport_settings_rows.h"
#include "app/ui/glass_painter.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/next_turn.h"
#include "app/ui/primary_presses_only.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/editor_control_density.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/editor_numeric_input_dialog.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/halo.h"
#include "app/widgets/tramelo_dropdown_field.h"
#include "embedding/async/run_detached.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
using widgets::EditorChromeColours::editorBlue;
using widgets::EditorChromeColours::offWhite;

// Text from the export helpers is UTF-8. The plain juce::String constructor expects ASCII, so
// translated labels with accents must come through here.
juce::String exportUiText(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

ui::KitText::Style exportTitleStyle()
{
    ui::KitText::Style style;
    style.size = 16.0f;
    style.semibold = true;
    style.justification = juce::Justification::centred;
    return style;
}

ui::KitText::Style exportCaptionStyle()
{
    ui::KitText::Style style;
    style.size = 12.0f;
    style.colour = offWhite.withAlpha(0.72f);
    style.justification = juce::Justification::centredLeft;
    return style;
}

// One segment of the format selector: bold with a check mark while
// selected; its highlight's share comes from the form's motion.
class ExportFormatSegment : public ui::PrimaryClickButton
{
public:
    // Whether a segment is selected is settled for its whole life, so a new choice needs a new
    // segment. The highlight's share is asked for again on every paint, which lets the motion run
    // with repaints alone.
    ExportFormatSegment(const juce::String& text, bool isSelected, std::function<float()> highlightShare, std::function<void()> pressed)
        : ui::PrimaryClickButton(text), selected(isSelected), share(std::move(highlightShare))
    {
        setTitle(text);
        onClick = std::move(pressed);
        setWantsKeyboardFocus(false);
    }

    void paintButton(juce::Graphics& g, bool highlighted, bool) override
    {
        auto box = getLocalBounds().toFloat().reduced(2.0f);
        // The highlight moves apart from the text: bold and the check mark switch at once with the
        // rebuild, while the fill fades. At a share of 0.5 its alpha is 0.275, and a share of 0
        // draws no fill.
        const float lit = share();
        if (highlighted && ! selected)
        {
            g.setColour(juce::Colours::white.withAlpha(0.06f));
            g.fillRoundedRectangle(box, 12.0f);
        }
        if (lit > 0.0f)
        {
            g.setColour(editorBlue.withAlpha(0.55f * lit));
            g.fillRoundedRectangle(box, 12.0f);
        }
        juce::Font font(13.0f, selected ? juce::Font::bold : juce::Font::plain);
        g.setFont(font);
        g.setColour(offWhite.withAlpha(selected ? 1.0f : 0.7f));
        // Text, gap and check mark are centred as one group. A selected label 40 px wide gives 40
        // + 4 + 14 = 58, so it starts 29 px left of the centre. The label's box gets one extra
        // pixel because it is drawn without an ellipsis and a width rounded down could cut the
        // last letter.
        const float textWidth = font.getStringWidthFloat(getButtonText());
        const float icon = selected ? 14.0f : 0.0f;
        const float gap = selected ? 4.0f : 0.0f;
        const float left = box.getCentreX() - (textWidth + gap + icon) / 2.0f;
        g.drawText(getButtonText(), juce::Rectangle<float>(left, box.getY(), textWidth + 1.0f, box.getHeight()),
                   juce::Justification::centredLeft, false);
        if (selected)
            ui::drawKitIcon(g, ui::KitIcon::checkCircleOutline,
                            juce::Rectangle<float>(left + textWidth + gap, box.getCentreY() - icon / 2.0f, icon, icon), offWhite);
    }

private:
    bool selected;
    std::function<float()> share;
};

// The three formats in equal segments with thin dividers between them.
class ExportFormatSelector : public juce::Component
{
public:
    ExportFormatSelector(ExportAudioFormat current, std::function<float(ExportAudioFormat)> share,
                         std::function<void(ExportAudioFormat)> choose)
    {
        // This order is the order on screen from left to right. The painting and the layout both
        // divide the width by three, so a further format here means changing them as well.
        for (const auto format : { ExportAudioFormat::wav, ExportAudioFormat::mp3, ExportAudioFormat::flac })
        {
            auto segment = std::make_unique<ExportFormatSegment>(exportUiText(exportFormatLabel(format)), format == current,
                                                                 [share, format] { return share(format); },
                                                                 [choose, format] { choose(format); });
            segment->setComponentID("export_format_" + exportName(format));
            addAndMakeVisible(*segment);
            segments.push_back(std::move(segment));
        }
    }

    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colours::white.withAlpha(0.06f));
        g.fillRoundedRectangle(getLocalBounds().toFloat(), 14.0f);
        g.setColour(juce::Colours::white.withAlpha(0.14f));
        // The dividers are painted at the exact thirds, behind the segments, while the segments
        // themselves lie on whole pixels. The two can differ by a fraction of a pixel.
        const float third = static_cast<float>(getWidth()) / 3.0f;
        for (int i = 1; i < 3; ++i)
            g.fillRect(juce::Rectangle<float>(third * static_cast<float>(i), 8.0f, 1.0f, static_cast<float>(getHeight()) - 16.0f));
    }

    void resized() override
    {
        // Whole-number division leaves a rest, which the last segment takes so that no strip stays
        // uncovered: a width of 200 gives 66, 66 and 68.
        const int third = getWidth() / 3;
        for (std::size_t i = 0; i < segments.size(); ++i)
            segments[i]->setBounds(static_cast<int>(i) * third, 0, i == 2 ? getWidth() - 2 * third : third, getHeight());
    }

private:
    std::vector<std::unique_ptr<ExportFormatSegment>> segments;
};

// "Advanced options" with its chevron, which turns half a turn as the section opens.
class ExportAdvancedHeader : public ui::PrimaryClickButton
{
public:
    ExportAdvancedHeader(std::function<float()> turnShare, std::function<void()> pressed)
        : ui::PrimaryClickButton(ui::tr("Advanced options")), turn(std::move(turnShare))
    {
        setComponentID("export_advanced_options");
        onClick = std::move(pressed);
        setWantsKeyboardFocus(false);
    }

    void paintButton(juce::Graphics& g, bool, bool) override
    {
        auto box = getLocalBounds().toFloat();
        g.setFont(juce::Font(13.0f, juce::Font::bold));
        g.setColour(offWhite.withAlpha(0.85f));
        g.drawText(getButtonText(), box.withTrimmedRight(24.0f), juce::Justification::centredLeft, true);
        const auto icon = box.removeFromRight(18.0f).withSizeKeepingCentre(14.0f, 14.0f);
        // The rotation applies to whatever is drawn after it, so the text comes first and the
        // saved state ends the transform with this method. Half a turn is pi, so a share of 0.5
        // leaves the chevron on its side.
        juce::Graphics::ScopedSaveState saved(g);
        g.addTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::pi * turn(), icon.getCentreX(), icon.getCentreY()));
        ui::drawKitIcon(g, ui::KitIcon::chevronDown, icon, offWhite);
    }

private:
    std::function<float()> turn;
};

// The callers have to name T, as in exportDropdown<int>: it cannot be deduced from a lambda passed
// where a std::function is expected.
template <typename T>
std::unique_ptr<juce::Component> exportDropdown(const std::string& label, std::vector<T> options, T value,
                                          std::function<juce::String(const T&)> text, std::function<void(const T&)> changed,
                                          float height, float radius)
{
    widgets::TrameloDropdownFieldSetup<T> setup;
    setup.label = label;
    setup.options = std::move(options);
    setup.value = value;
    setup.textBuilder = std::move(text);
    setup.onChanged = std::move(changed);
    setup.height = height;
    setup.radius = radius;
    return widgets::makeTrameloDropdownField(std::move(setup));
}

// The ceiling's presets in one row.
class ExportCeilingChips : public juce::Component
{
public:
    ExportCeilingChips(double ceiling, std::function<void(double)> choose)
    {
        for (const double preset : { -0.3, -1.0, -2.0 })
        {
            widgets::EditorPanelAction::Options options;
            options.label = exportUiText(exportCeilingText(preset));
            options.onTap = [choose, preset] { choose(preset); };
            // The slider stores tenths of a dB, so half a step of tolerance marks a chip for its
            // own preset and leaves the neighbours unmarked: -1.0 lights the middle chip, -1.1
            // lights none. The tiny extra term absorbs floating-point error.
            options.selected = std::abs(ceiling - preset) <= 0.05 + 1e-9;
            options.height = 30.0f;
            options.radius = 15.0f;
            auto chip = std::make_unique<widgets::EditorPanelAction>(options.label, options);
            chip->setComponentID("export_ceiling_" + exportCeilingText(preset));
            addAndMakeVisible(*chip);
            chips.push_back(std::move(chip));
        }
    }

    void resized() override
    {
        const int gap = 6;
        // Two gaps lie between three chips. A width of 200 gives (200 - 12) / 3 = 62 px each, and
        // the 2 px left over stay empty at the right.
        const int width = (getWidth() - 2 * gap) / 3;
        for (std::size_t i = 0; i < chips.size(); ++i)
            chips[i]->setBounds(static_cast<int>(i) * (width + gap), 0, width, getHeight());
    }

    std::vector<std::unique_ptr<widgets::EditorPanelAction>> chips;
};

std::unique_ptr<juce::Component> exportKitText(const juce::String& value, ui::KitText::Style style)
{
    return std::make_unique<ui::KitText>(value, style);
}
} // namespace

// ---- The form

ExportSettingsForm::Motion ExportSettingsForm::sheetMotion() noexcept
{
    // The durations are matched to Motion's fields by position and all are plain ints, so a
    // swapped pair would compile without a word.
    const auto ms = [](int value) { return static_cast<int>(editorMotionDuration(value).count()); };
    return { ms(140), ms(220), ms(260), ms(180) };
}

ExportSettingsForm::Motion ExportSettingsForm::panelMotion() noexcept
{
    // One duration for all four motions, so that the chevron, the section's size and its opacity
    // start and end together in the panel.
    const int ms = widgets::EditorPanelStyle::duration();
    return { ms, ms, ms, ms };
}

// Sets up the section and the animations' callbacks before the first rebuild, which places the
// animations at their resting values. The section is added hidden, and resized shows it once its
// share is above zero.
ExportSettingsForm::ExportSettingsForm(Source s) : source(std::move(s))
{
    setComponentID("export_settings_form");
    section.setInterceptsMouseClicks(false, false);
    addChildComponent(section);
    for (auto* animation : { &segment, &chevron, &sectionSize, &sectionOpacity })
        animation->onValue = [this](float) { showMotion(); };
    // A closed section's controls go once it has shrunk away.
    sectionSize.onDone = [this] {
        // Three cases are left alone: an end reported while rebuild itself is running, which would
        // re-enter it, the end of an opening, and a section that is already empty. Since the share
        // is 0 by then, the rebuild creates no advanced rows and this cannot repeat itself.
        if (! building && shownOpen == false && ! advancedRows.empty())
        {
            rebuild();
            showMotion();
        }
    };
    rebuild();
}

// The order of the calls is the order of the rows from top to bottom. The row owns its view, so
// clearing the list also takes the view off the form.
void ExportSettingsForm::add(std::unique_ptr<juce::Component> view, float height, float gapAfter)
{
    addAndMakeVisible(*view);
    rows.push_back({ std::move(view), height, gapAfter });
}

// These views are children of the section, not of the form: their places count from the section's
// top, and its bounds clip them while it opens or closes.
void ExportSettingsForm::addAdvanced(std::unique_ptr<juce::Component> view, float height, float gapAfter)
{
    section.addAndMakeVisible(*view);
    advancedRows.push_back({ std::move(view), height, gapAfter });
}

// Brings the animations in line with the state about to be built. The first call jumps straight to
// it, so a form that appears with its section open does not play the opening. Later calls animate
// just what differs from the last call.
void ExportSettingsForm::follow(bool open, ExportAudioFormat format)
{
    if (! shownOpen.has_value())
    {
        const float at = open ? 1.0f : 0.0f;
        for (auto* animation : { &chevron, &sectionSize, &sectionOpacity })
            animation->setValue(at);
        // Equal ends mean that no change is under way, and segmentHighlight then gives the chosen
        // segment its full share.
        segmentFrom = segmentTo = format;
        segment.setValue(1.0f);
    }
    else if (open != *shownOpen)
    {
        // The animations start from where they are now, so a section toggled again halfway turns
        // back from there instead of jumping to an end.
        const float target = open ? 1.0f : 0.0f;
        chevron.animateTo(target, source.motion.chevronMs, ui::Curves::easeInOut);
        sectionOpacity.animateTo(target, source.motion.sectionOpacityMs, ui::Curves::easeInOut);
        sectionSize.animateTo(target, source.motion.sectionSizeMs, ui::Curves::easeInOut);
    }
    if (format != segmentTo)
    {
        // From what is lit now: a second change mid-way starts from the segment that was lit most.
        segmentFrom = segment.value() >= 0.5f ? segmentTo : segmentFrom;
        // The line above reads the old target and the old share, so both may be overwritten only
        // after it. Say WAV to MP3 has reached 0.3 when FLAC is chosen: WAV was lit by 0.7 and
        // becomes the start. At 0.6 the start would be MP3.
        segmentTo = format;
        segment.setValue(0.0f);
        segment.animateTo(1.0f, source.motion.segmentMs, ui::Curves::easeInOut);
    }
    shownOpen = open;
}

float ExportSettingsForm::segmentHighlight(ExportAudioFormat format) const noexcept
{
    const float t = segment.value();
    // Both ends are the same format at rest after the first build, and also when the user returns
    // to the old format before the halfway point. Without this case the sole lit segment would
    // fade in from nothing.
    if (format == segmentTo)
        return segmentFrom == segmentTo ? 1.0f : t;
    return format == segmentFrom ? 1.0f - t : 0.0f;
}

bool ExportSettingsForm::isMoving() const noexcept
{
    return segment.isAnimating() || chevron.isAnimating() || sectionSize.isAnimating() || sectionOpacity.isAnimating();
}

// Applies one step of the motion: repaint what draws a share, lay out the rows again, then tell
// the owner that the height has changed. resized is called directly because the form's own size
// may still be the same.
void ExportSettingsForm::showMotion()
{
    // In the middle of a rebuild the rows are already cleared, so selector and header still point
    // to destroyed views until they are set again. An animation that reports a value then must not
    // reach them.
    if (building)
        return;
    if (selector != nullptr)
        selector->repaint();
    if (header != nullptr)
        header->repaint();
    resized();
    if (source.heightChanged != nullptr)
        source.heightChanged();
}

// Destroys every control and makes them anew from the current settings. It must therefore not run
// inside an event of one of these controls, so the owners put it off with
// rebuildFormAfterThisPress.
void ExportSettingsForm::rebuild()
{
    const juce::ScopedValueSetter<bool> inBuild(building, true);
    rows.clear();
    advancedRows.clear();
    const auto settings = source.read();
    const bool open = source.advancedOpen();
    // Has to come before the rows are made: whether the advanced rows are built depends on the
    // section's share, which the first call sets here.
    follow(open, settings.format);
    // The controls' callbacks capture this copy of the function, so they need neither the form nor
    // its source to pass on an edit.
    const auto change = source.change;
    const float h = source.fieldHeight, r = source.fieldRadius;
    add(exportKitText(ui::tr("Export"), exportTitleStyle()), 24.0f, 12.0f);
    auto formats = std::make_unique<ExportFormatSelector>(
        settings.format, [this](ExportAudioFormat format) { return segmentHighlight(format); },
        [change](ExportAudioFormat format) {
            // Format and rate change in one edit, so nobody who reads the settings meets the new
            // format together with a rate that was not yet adjusted to it.
            change([format](AudioExportSettings& s) {
                s.format = format;
                s.sampleRate = normalizeExportSampleRateForFormat(format, s.sampleRate);
            });
        });
    // The raw pointer is taken before the selector moves into the rows, which own it from then on.
    // It holds until the next rebuild clears them.
    selector = formats.get();
    add(std::move(formats), 44.0f, 12.0f);
    auto advancedHeader = std::make_unique<ExportAdvancedHeader>([this] { return chevronTurn(); }, source.toggleAdvanced);
    header = advancedHeader.get();
    add(std::move(advancedHeader), 32.0f, 0.0f);
    // While it shrinks away a closed section keeps its controls, taking no input.
    if (open || sectionSize.value() > 0.0f)
    {
        // The labels are made later, inside the fields' text callbacks, so each callback keeps its
        // own copy of the language context taken here.
        const auto context = ui::Translation::currentContext();
        // The list of rates depends on the format, which is one reason why a change of format
        // rebuilds the whole form instead of repainting the selector.
        addAdvanced(exportDropdown<int>("Sample rate", exportSampleRatesForFormat(settings.format), settings.sampleRate,
                                        [](const int& rate) { return exportUiText(exportSampleRateText(rate)); },
                                        [change](const int& rate) { change([rate](AudioExportSettings& s) { s.sampleRate = rate; }); }, h, r),
                    h);
        addAdvanced(exportDropdown<ExportChannelMode>(
                        "Channels", { ExportChannelMode::stereo, ExportChannelMode::mono }, settings.channelMode,
                        [context](const ExportChannelMode& m) { return exportUiText(exportChannelModeLabel(context, m)); },
                        [change](const ExportChannelMode& m) { change([m](AudioExportSettings& s) { s.channelMode = m; }); }, h, r),
                    h);
        addAdvanced(exportDropdown<ExportResampleQuality>(
                        "Resample quality",
                        { ExportResampleQuality::draft, ExportResampleQuality::good, ExportResampleQuality::best }, settings.resampleQuality,
                        [context](const ExportResampleQuality& q) { return exportUiText(exportResampleQualityLabel(context, q)); },
                        [change](const ExportResampleQuality& q) { change([q](AudioExportSettings& s) { s.resampleQuality = q; }); }, h, r),
                    h);
        addAdvanced(std::make_unique<SettingsSwitchRow>("export_normalize", ui::tr("Normalize loudness"), juce::String(), settings.normalize,
                                                        [change](bool on) { change([on](AudioExportSettings& s) { s.normalize = on; }); }),
                    SettingsSwitchRow::height, 4.0f);
        // With normalizing off, the ceiling's controls are not built, but its value stays in the
        // settings and shows again when the switch goes back on. The section takes its new height
        // at once here: just opening and closing are animated.
        if (settings.normalize)
        {
            addAdvanced(exportKitText(ui::tr("Limiter ceiling (dBTP)"), exportCaptionStyle()), 18.0f, 4.0f);
            widgets::DesktopScrollableSliderParameters slider;
            slider.value = settings.normalizeTargetDb;
            slider.min = -2.0;
            slider.max = -0.3;
            // The range from -2.0 to -0.3 is 1.7 dB wide, so 17 divisions make steps of 0.1 dB. A
            // change of either limit needs a new count.
            slider.divisions = 17;
            slider.label = exportCeilingText(settings.normalizeTargetDb);
            // A reader hears and gives the ceiling as its label paints it ("-1.0 dB").
            slider.semanticFormatterCallback = [](double db) { return exportCeilingText(db); };
            slider.semanticParser = [](const std::string& text) {
                return widgets::EditorNumericInputDialog::readValueInUnit(juce::String::fromUTF8(text.c_str()), "dB", -2.0, -0.3);
            };
            slider.onChanged = [change](double value) {
                // Rounding to tenths clears the slider's floating-point remainders: -1.2999999
                // times 10 rounds to -13 and is stored as -1.3. The clamp then keeps the result
                // within the slider's ends.
                const double rounded = std::clamp(std::round(value * 10.0) / 10.0, -2.0, -0.3);
                change([rounded](AudioExportSettings& s) { s.normalizeTargetDb = rounded; });
            };
            auto view = std::make_unique<widgets::DesktopScrollableSlider>(slider);
            view->setComponentID("export_ceiling_slider");
            view->slider().setTitle(ui::tr("Limiter ceiling (dBTP)"));
            addAdvanced(std::move(view), 28.0f, 4.0f);
            // The sheet asks for this extra line with the value, right-aligned under the slider.
            if (source.ceilingValueText)
            {
                auto style = exportCaptionStyle();
                style.justification = juce::Justification::centredRight;
                addAdvanced(exportKitText(exportUiText(exportCeilingText(settings.normalizeTargetDb)), style), 16.0f, 4.0f);
            }
            // The presets are stored as they are, without rounding or clamping, so each of them
            // has to be a whole tenth within the slider's range.
            addAdvanced(std::make_unique<ExportCeilingChips>(settings.normalizeTargetDb,
                                                             [change](double preset) {
                                                                 change([preset](AudioExportSettings& s) { s.normalizeTargetDb = preset; });
                                                             }),
                        30.0f);
        }
        // The values of the controls left out are not reset: a bit depth chosen for WAV is still
        // there after a visit to MP3.
        if (settings.format == ExportAudioFormat::wav)
        {
            addAdvanced(exportDropdown<int>("Bit depth", { 16, 24 }, settings.wavBitDepth,
                                            [](const int& d) { return exportUiText(exportBitDepthText(d)); },
                                            [change](const int& d) { change([d](AudioExportSettings& s) { s.wavBitDepth = d; }); }, h, r),
                        h);
            addAdvanced(std::make_unique<SettingsSwitchRow>(
                            "export_dithering", ui::tr("Enable dithering"), juce::String(), settings.wavDithering,
                            [change](bool on) { change([on](AudioExportSettings& s) { s.wavDithering = on; }); }),
                        SettingsSwitchRow::height);
        }
        else
        {
            // FLAC shows the MP3 controls too; its sample format follows the WAV bit depth.
            addAdvanced(exportDropdown<ExportMp3Mode>("Encoding mode", { ExportMp3Mode::cbr, ExportMp3Mode::vbr }, settings.mp3Mode,
                                                      [](const ExportMp3Mode& m) { return exportUiText(exportMp3ModeLabel(m)); },
                                                      [change](const ExportMp3Mode& m) { change([m](AudioExportSettings& s) { s.mp3Mode = m; }); },
                                                      h, r),
                        h);
            // One of the two rows shows, depending on the mode. The bit rate and the VBR quality
            // are separate settings, so switching the mode back and forth loses neither.
            if (settings.mp3Mode == ExportMp3Mode::cbr)
                addAdvanced(exportDropdown<int>("Bit rate", { 128, 192, 256, 320 }, settings.mp3BitrateKbps,
                                                [](const int& k) { return exportUiText(exportBitrateText(k)); },
                                                [change](const int& k) { change([k](AudioExportSettings& s) { s.mp3BitrateKbps = k; }); }, h, r),
                            h);
            else
                addAdvanced(exportDropdown<int>("VBR quality", { 0, 2, 4, 6 }, settings.mp3VbrQuality,
                                                [context](const int& q) { return exportUiText(exportVbrQualityText(context, q)); },
                                                [change](const int& q) { change([q](AudioExportSettings& s) { s.mp3VbrQuality = q; }); }, h, r),
                            h);
        }
    }
    // The section itself takes no clicks in any state, so presses between its rows fall through.
    // Its rows take them only while it is open: one that is still fading out can no longer change
    // a setting.
    section.setInterceptsMouseClicks(false, open);
    // The new rows have no bounds yet, and the form's size may stay as it was, in which case JUCE
    // would not call this by itself.
    resized();
}

// The part that is visible in every state. With the rows built above this is 24 + 12 for the
// title, 44 + 12 for the formats and 32 for the header: 124.
float ExportSettingsForm::headHeight() const noexcept
{
    float total = 0.0f;
    for (const auto& row : rows)
        total += row.height + row.gapAfter;
    return total;
}

// The full height of the open section, whatever its animation shows now. The callers multiply it
// by the share.
float ExportSettingsForm::sectionHeight() const noexcept
{
    float total = 0.0f;
    for (const auto& row : advancedRows)
        total += row.height + row.gapAfter;
    return total;
}

// The width plays no part, since every row has a set height and no text here wraps onto further
// lines.
float ExportSettingsForm::getPreferredHeight(float) const
{
    // The gap under the header and the section grow and shrink together.
    const float reveal = advancedRows.empty() ? 0.0f : sectionSize.value();
    // With a head of 124 and a section of 300 the form asks for 124 when closed, 278 at a share of
    // 0.5 and 432 when open. resized has to use the same share and the same 8 px, or the form's
    // end would be cut off or leave a gap.
    return headHeight() + (8.0f + sectionHeight()) * reveal;
}

void ExportSettingsForm::resized()
{
    float y = 0.0f;
    const float width = static_cast<float>(getWidth());
    for (const auto& row : rows)
    {
        row.view->setBounds(juce::Rectangle<float>(0.0f, y, width, row.height).toNearestInt());
        y += row.height + row.gapAfter;
    }
    const float reveal = advancedRows.empty() ? 0.0f : sectionSize.value();
    y += 8.0f * reveal;
    // Grows and shrinks from the top: the rows keep their places, the section shows its top part.
    section.setBounds(juce::Rectangle<float>(0.0f, y, width, sectionHeight() * reveal).toNearestInt());
    // The opacity has an animation of its own, which may take another time than the size.
    // Visibility follows the size alone, so a closed section is hidden and not just transparent.
    section.setAlpha(sectionOpacity.value());
    section.setVisible(reveal > 0.0f);
    // These places count from the section's top and use the full heights, also while the section
    // is partly shown. That way the rows are uncovered without being squeezed.
    float rowY = 0.0f;
    for (const auto& row : advancedRows)
    {
        row.view->setBounds(juce::Rectangle<float>(0.0f, rowY, width, row.height).toNearestInt());
        rowY += row.height + row.gapAfter;
    }
}

std::unique_ptr<widgets::EditorPanelAction> exportPanelButton(const juce::String& label, std::function<void()> onTap, bool primary)
{
    widgets::EditorPanelAction::Options options;
    options.label = label;
    options.onTap = std::move(onTap);
    options.primary = primary;
    // The height follows the scaled font size, so callers ask the button for it instead of
    // assuming 38. The sheet sets its own 44 px when it lays the buttons out.
    options.height = widgets::EditorControlDensity::textHeight(38.0f, widgets::EditorControlDensity::fontSize(12.5f));
    options.radius = 19.0f;
    options.showTooltip = true;
    return std::make_unique<widgets::EditorPanelAction>(label, options);
}

namespace
{
// A control's own press must not rebuild the control under it: the view's
// form is rebuilt once the press has returned (nothing when the view went).
void rebuildFormAfterThisPress(juce::Component& view, ExportSettingsForm& form)
{
    // The check covers the view, while the form is a bare reference. Both callers pass a form that
    // lives inside that view, so it is there whenever the view is. The layout runs after the
    // rebuild because the form may now ask for another height.
    ui::onNextTurnWhileAlive(view, [&view, &form] {
        form.rebuild();
        view.resized();
    });
}

// The progress track: the fill covers the clamped fraction from the left.
class ExportProgressTrack : public juce::Component
{
public:
    ExportProgressTrack() { setTitle(ui::tr("Export progress")); }

    void setProgress(double value)
    {
        // std::clamp lets NaN through, since every comparison with it is false. Such a value would
        // never equal the stored one and would reach the fill's width, so it counts as 0.
        const double clamped = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
        if (clamped == progress)
            return;
        // The value is stored before the description is written, as the percent text is made from
        // it. Repeated equal values have returned above, so a screen reader's text changes with
        // the progress alone.
        progress = clamped;
        setDescription(exportUiText(ExportProgressUi::progressPercentLabel(progress)));
        repaint();
    }
    double shownProgress() const noexcept { return progress; }

    void paint(juce::Graphics& g) override
    {
        const auto box = getLocalBounds().toFloat();
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        g.fillRoundedRectangle(box, box.getHeight() / 2.0f);
        // A rounded fill of width 0 is skipped. Otherwise the fill is a plain share of the track:
        // 0.4 of 150 px is 60 px.
        if (progress > 0.0)
        {
            g.setColour(editorBlue.brighter(0.35f));
            g.fillRoundedRectangle(box.withWidth(static_cast<float>(box.getWidth() * progress)), box.getHeight() / 2.0f);
        }
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        // Offers the percentage to screen readers as text that cannot be edited. It is read from
        // the track at the moment it is asked for, so it needs no update of its own.
        class Value final : public juce::AccessibilityTextValueInterface
        {
        public:
            explicit Value(ExportProgressTrack& t) : track(t) {}
            bool isReadOnly() const override { return true; }
            juce::String getCurrentValueAsString() const override
            {
                return exportUiText(ExportProgressUi::progressPercentLabel(track.shownProgress()));
            }
            void setValueAsString(const juce::String&) override {}

        private:
            ExportProgressTrack& track;
        };
        return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::progressBar, juce::AccessibilityActions {},
                                                            juce::AccessibilityHandler::Interfaces { std::make_unique<Value>(*this) });
    }

private:
    // Lies outside the range of clamped values on purpose: a first value of 0 then counts as a
    // change and sets the description.
    double progress = -1.0;
};

class ExportProgressPanel final : public RightPanelLiveBody
{
public:
    ExportProgressPanel(EditorExport& e, EditorStateFields& f) : exporter(e), fields(f)
    {
        setComponentID("export_progress_panel");
        ui::KitText::Style style;
        style.size = 14.0f;
        style.semibold = true;
        style.justification = juce::Justification::centredRight;
        // The label and the dots are two texts that meet at one edge: the label is right-aligned
        // and the dots left-aligned in a box of constant width. The label therefore stays still
        // while the number of dots changes.
        label = std::make_unique<ui::KitText>(exportUiText(ExportProgressUi::normalizedExportingLabel(ui::tr("Exporting...").toStdString())), style);
        style.justification = juce::Justification::centredLeft;
        dots = std::make_unique<ui::KitText>(juce::String(), style);
        cancel = exportPanelButton(ui::tr("Cancel"), [this] { exporter.cancelContainedExportProgress(); });
        cancel->setComponentID("export_cancel_button");
        for (juce::Component* child : { static_cast<juce::Component*>(label.get()), static_cast<juce::Component*>(dots.get()),
                                        static_cast<juce::Component*>(&track), static_cast<juce::Component*>(cancel.get()) })
            addAndMakeVisible(child);
        // Fills the values in before the first layout, so the panel does not appear with an empty
        // track and wait for the next update.
        updateValues();
    }

    void updateValues() override
    {
        track.setProgress(fields.exportPanel.containedExportProgress);
        const auto shown = exportUiText(ExportProgressUi::animatedDots(fields.exportPanel.containedExportEllipsisPhase));
        // The engine's progress is polled every 120 ms but the dots step every 500 ms, so an
        // update often finds the same dots and leaves the text alone.
        if (dots->getText() != shown)
            dots->setText(shown);
    }

    void resized() override
    {
        // The width of the track and the button, held between 112 and 150. A panel of 160 gives
        // 134 with 13 px at each side, and one of 200 gives 150 with 25 px.
        const float width = std::clamp(static_cast<float>(getWidth()) - 26.0f, 112.0f, 150.0f);
        const float left = (static_cast<float>(getWidth()) - width) / 2.0f;
        float y = 20.0f;
        const float dotsWidth = 18.0f;
        // The label may begin 40 px left of the track, which gives a longer translation room. Its
        // right end is left + width - 18, exactly where the dots begin.
        label->setBounds(juce::Rectangle<float>(left - 40.0f, y, width + 40.0f - dotsWidth, 20.0f).toNearestInt());
        dots->setBounds(juce::Rectangle<float>(left + width - dotsWidth, y, dotsWidth, 20.0f).toNearestInt());
        y += 20.0f + 14.0f;
        track.setBounds(juce::Rectangle<float>(left, y, width, 8.0f).toNearestInt());
        y += 8.0f + 17.0f;
        cancel->setBounds(juce::Rectangle<float>(left, y, width, cancel->getPreferredHeight(width)).toNearestInt());
    }

private:
    EditorExport& exporter;
    EditorStateFields& fields;
    std::unique_ptr<ui::KitText> label, dots;
    ExportProgressTrack track;
    std::unique_ptr<widgets::EditorPanelAction> cancel;
};

class ExportSettingsPanelView final : public RightPanelLiveBody
{
public:
    ExportSettingsPanelView(EditorExport& e, EditorStateFields& f) : exporter(e), fields(f)
    {
        setComponentID("export_settings_panel");
        ExportSettingsForm::Source source;
        // Settings are normalized on every read, here and in the comparison of updateValues.
        // Comparing raw settings with normalized ones could report a change at every refresh.
        source.read = [this] { return normalizeAudioExportSettings(fields.exportPanel.audioExportSettings); };
        // applySettings may refresh the editor while the pressed control is still in its event.
        // The flag makes updateValues skip that refresh, and the rebuild queued after it brings
        // the form up to date on the next turn.
        source.change = [this](std::function<void(AudioExportSettings&)> edit) {
            const juce::ScopedValueSetter<bool> changing(changingFromForm, true);
            exporter.applySettings(edit);
            rebuildFormAfterThisPress(*this, *form);
        };
        source.advancedOpen = [this] { return fields.exportPanel.exportAdvancedOptionsOpen; };
        source.toggleAdvanced = [this] {
            // The flag lives in the editor's fields and not in this view, so a panel built later
            // opens its section the same way.
            fields.exportPanel.exportAdvancedOptionsOpen = ! fields.exportPanel.exportAdvancedOptionsOpen;
            rebuildFormAfterThisPress(*this, *form);
        };
        source.motion = ExportSettingsForm::panelMotion();
        // This needs form and start, which are not set while the form is being constructed. It
        // cannot be called that early: the first rebuild runs with building set, so showMotion
        // returns before it reports a height.
        source.heightChanged = [this] { resized(); };
        form = std::make_unique<ExportSettingsForm>(std::move(source));
        content.addAndMakeVisible(*form);
        // The press does not wait for the export, which goes on as a detached task of the
        // exporter. This view may be replaced by the progress panel meanwhile.
        start = exportPanelButton(ui::tr("Start export"), [this] { async::runDetached(exporter.startFromPanel()); }, true);
        start->setComponentID("export_start_button");
        content.addAndMakeVisible(*start);
        // False leaves the ownership here: the content is a member of this view, so the viewport
        // must not delete it.
        viewport.setViewedComponent(&content, false);
        viewport.setScrollBarsShown(true, false);
        addAndMakeVisible(viewport);
    }

    void updateValues() override
    {
        if (changingFromForm)
            return;
        const auto now = normalizeAudioExportSettings(fields.exportPanel.audioExportSettings);
        // A refresh that changed nothing on show must not rebuild, since that would replace a
        // control the user is just working with. Changes made elsewhere, such as by another run's
        // settings, do rebuild.
        if (now != shown || fields.exportPanel.exportAdvancedOptionsOpen != shownOpen)
        {
            form->rebuild();
            resized();
        }
    }

    void resized() override
    {
        // What is on show is recorded here because each rebuild of the form ends in this method,
        // whether it came from an update, a press or a section that has finished closing.
        shown = normalizeAudioExportSettings(fields.exportPanel.audioExportSettings);
        shownOpen = fields.exportPanel.exportAdvancedOptionsOpen;
        viewport.setBounds(getLocalBounds());
        const float width = static_cast<float>(getWidth()) - 20.0f;
        const float formHeight = form->getPreferredHeight(width);
        form->setBounds(juce::Rectangle<float>(10.0f, 14.0f, width, formHeight).toNearestInt());
        const float startY = 14.0f + formHeight + 12.0f;
        start->setBounds(juce::Rectangle<float>(10.0f, startY, width, start->getPreferredHeight(width)).toNearestInt());
        // The content takes the height it needs, and the viewport scrolls when that exceeds the
        // panel. A form of 124 puts the button at 14 + 124 + 12 = 150, and a button of 38 makes
        // the content 200 high.
        content.setSize(getWidth(), juce::roundToInt(startY + start->getPreferredHeight(width) + 12.0f));
    }

private:
    EditorExport& exporter;
    EditorStateFields& fields;
    juce::Viewport viewport;
    juce::Component content;
    std::unique_ptr<ExportSettingsForm> form;
    std::unique_ptr<widgets::EditorPanelAction> start;
    AudioExportSettings shown;
    bool shownOpen = false;
    // While the form's own change runs: the editor's refresh reaches
    // updateValues inside the control's event, and the control must outlive it.
    bool changingFromForm = false;
};

} // namespace

// The panels keep references to the exporter and the fields, so both must outlive the returned
// body.
std::unique_ptr<RightPanelLiveBody> containedExportPanel(EditorExport& exporter, EditorStateFields& fields, ContainedExportStage stage)
{
    if (stage == ContainedExportStage::exporting)
        return containedExportProgressPanel(exporter, fields);
    // The success stage always comes with its payload: the run sets both in one update.
    if (stage == ContainedExportStage::success && fields.exportPanel.containedExportRenderedPath.has_value())
        return containedExportSuccessPanel(exporter, fields);
    // Everything else gets the settings, including a success stage without a rendered path, which
    // would give the success panel nothing to show.
    return containedExportSettingsPanel(exporter, fields);
}

std::unique_ptr<RightPanelLiveBody> containedExportProgressPanel(EditorExport& exporter, EditorStateFields& fields)
{
    return std::make_unique<ExportProgressPanel>(exporter, fields);
}

std::unique_ptr<RightPanelLiveBody> containedExportSettingsPanel(EditorExport& exporter, EditorStateFields& fields)
{
    return std::make_unique<ExportSettingsPanelView>(exporter, fields);
}

std::unique_ptr<juce::Component> exportToolbarButton(EditorExport& exporter, widgets::HaloHighlighter& highlighter, float size,
                                                     std::function<void()> reportClick)
{
    widgets::EditorToolbarCircle::Options options;
    options.tooltip = ui::tr("Export");
    options.identifier = "daw.export";
    options.size = size;
    options.extent = size;
    // Read once while the button is built: the toolbar has to build it anew to show another state.
    options.active = exporter.isTabletExportControlActive();
    // The owner's share choice comes with sharing; until then the press exports at once.
    options.onTap = [&exporter, reportClick = std::move(reportClick)] {
        // Called without a check, and an empty std::function throws here before the export begins,
        // so the caller has to pass a callable one.
        reportClick();
        exporter.exportButtonTapped();
    };
    auto button = std::make_unique<widgets::EditorToolbarCircle>(
        std::make_unique<widgets::EditorAssetIcon>("assets/daw/editor_export.svg", 16.0f, 15.996f), options);
    button->setComponentID("audio_editor_export_button");
    auto target = std::make_unique<widgets::Halo>(highlighter, widgets::HaloKey("tutorial:export"), std::move(button), 24.0f);
    target->setSize(juce::roundToInt(size), juce::roundToInt(size));
    return target;
}

namespace
{
class ExportSelectorGroupView : public juce::Component
{
public:
    ExportSelectorGroupView(std::unique_ptr<juce::Component> s, double sw, std::unique_ptr<juce::Component> b, double bs)
        : selector(std::move(s)), button(std::move(b)), selectorWidth(static_cast<float>(sw)), buttonSize(static_cast<float>(bs))
    {
        // The group takes no clicks itself, so the empty space beside and between its children
        // stays open to what lies behind.
        setInterceptsMouseClicks(false, true);
        if (selector != nullptr)
            addAndMakeVisible(*selector);
        addAndMakeVisible(*button);
    }

    void resized() override
    {
        const float natural = selectorWidth + gap + buttonSize;
        // The group shrinks but never grows. A selector of 200 and a button of 40 need 252: a
        // width of 126 halves both, while a width of 300 keeps them at full size and starts at x =
        // 48, against the right edge. The inner maximum guards the division against a width of
        // zero.
        const float scale = std::min(1.0f, static_cast<float>(getWidth()) / std::max(natural, 1.0f));
        const float height = static_cast<float>(getHeight());
        float x = static_cast<float>(getWidth()) - natural * scale;
        if (selector != nullptr)
        {
            const float selectorHeight = static_cast<float>(selector->getHeight());
            // The children keep their natural size at the origin, and the transform alone scales
            // and places them, so their inner layout does not change with the room. getHeight does
            // not include the transform, so repeated layouts do not shrink the selector further.
            selector->setBounds(0, 0, juce::roundToInt(selectorWidth), juce::roundToInt(selectorHeight));
            selector->setTransform(juce::AffineTransform::scale(scale).translated(x, (height - selectorHeight * scale) / 2.0f));
        }
        // The step applies without a selector too: its width and the gap stay reserved, and the
        // button keeps its place at the right.
        x += (selectorWidth + gap) * scale;
        button->setBounds(0, 0, juce::roundToInt(buttonSize), juce::roundToInt(buttonSize));
        button->setTransform(juce::AffineTransform::scale(scale).translated(x, (height - buttonSize * scale) / 2.0f));
    }

private:
    static constexpr float gap = 12.0f;
    std::unique_ptr<juce::Component> selector, button;
    float selectorWidth, buttonSize;
};
} // namespace

std::unique_ptr<juce::Component> exportSelectorGroup(std::unique_ptr<juce::Component> selector, double selectorWidth,
                                                     std::unique_ptr<juce::Component> exportButton, double buttonSize)
{
    // Has to come before the next line, which moves the selector away and would leave nothing to
    // measure.
    const int height = std::max(selector != nullptr ? selector->getHeight() : 0, static_cast<int>(std::ceil(buttonSize)));
    auto group = std::make_unique<ExportSelectorGroupView>(std::move(selector), selectorWidth, std::move(exportButton), buttonSize);
    // The 12 is the view's own gap and must change together with it. Rounding up matters: a
    // natural width of 252.4 gives 253, and the scale stays 1, where 252 would shrink the group
    // slightly.
    group->setSize(static_cast<int>(std::ceil(selectorWidth + 12.0 + buttonSize)), height);
    return group;
}

// ---- The sheet

// The card's content: the form scrolling over "Cancel" and "Start export".
class ExportSettingsSheet::Body : public juce::Component
{
public:
    // The sheet also uses these two when it works out the card's height, so the card and its
    // content agree on the room below the form.
    static constexpr float buttonsHeight = 44.0f;
    static constexpr float buttonsGap = 16.0f;

    explicit Body(std::unique_ptr<ExportSettingsForm> f) : form(std::move(f))
    {
        // The form stays owned by this class and the viewport just shows it, hence false.
        scroller.setViewedComponent(form.get(), false);
        scroller.setScrollBarsShown(true, false);
        addAndMakeVisible(scroller);
        cancel = exportPanelButton(ui::tr("Cancel"), [this] { ui::Route::popFrom(*this); });
        cancel->setComponentID("export_sheet_cancel_button");
        // The text "start" is the route's result, and showExportSettingsSheet compares against
        // exactly this word. Cancel closes without one.
        start = exportPanelButton(ui::tr("Start export"), [this] { ui::Route::popFrom(*this, std::string("start")); }, true);
        start->setComponentID("export_start_button");
        addAndMakeVisible(*cancel);
        addAndMakeVisible(*start);
    }

    ExportSettingsForm& getForm() noexcept { return *form; }
    // The scroll area's height for the form at the width, at most the limit.
    float scrollHeight(float width, float limit) const { return std::min(form->getPreferredHeight(width), limit); }

    // Takes the scroll area's height from outside, because the sheet calls this directly as well:
    // when the form grows but the card keeps its size, JUCE calls no resized here.
    void layOut(float scrollH)
    {
        const float width = static_cast<float>(getWidth());
        // The form gets its full height even when the scroll area is lower, and the difference is
        // what can be scrolled.
        form->setSize(juce::roundToInt(width), juce::roundToInt(form->getPreferredHeight(width)));
        scroller.setBounds(juce::Rectangle<float>(0.0f, 0.0f, width, scrollH).toNearestInt());
        // Two halves with 10 px between them: a width of 300 gives two buttons of 145, the second
        // at 155.
        const float half = (width - 10.0f) / 2.0f;
        const float buttonsY = static_cast<float>(getHeight()) - buttonsHeight;
        cancel->setBounds(juce::Rectangle<float>(0.0f, buttonsY, half, buttonsHeight).toNearestInt());
        start->setBounds(juce::Rectangle<float>(10.0f + half, buttonsY, half, buttonsHeight).toNearestInt());
    }

    void resized() override { layOut(static_cast<float>(getHeight()) - buttonsGap - buttonsHeight); }

private:
    std::unique_ptr<ExportSettingsForm> form;
    juce::Viewport scroller;
    std::unique_ptr<widgets::EditorPanelAction> cancel, start;
};

// The settings are shared with the coroutine that opened the sheet. Edits go straight into them,
// so the last state can still be read after the sheet itself is gone.
ExportSettingsSheet::ExportSettingsSheet(std::shared_ptr<AudioExportSettings> c) : copies(std::move(c))
{
    setComponentID("export_settings_sheet");
    ExportSettingsForm::Source source;
    source.read = [this] { return *copies; };
    source.change = [this](std::function<void(AudioExportSettings&)> edit) {
        edit(*copies);
        rebuildFormAfterThisPress(*this, *form);
    };
    // Belongs to this sheet alone: opening the section here does not touch the panel's flag.
    source.advancedOpen = [this] { return advanced; };
    source.toggleAdvanced = [this] {
        advanced = ! advanced;
        rebuildFormAfterThisPress(*this, *form);
    };
    source.fieldHeight = 54.0f;
    source.fieldRadius = 22.0f;
    source.ceilingValueText = true;
    source.motion = ExportSettingsForm::sheetMotion();
    source.heightChanged = [this] { resized(); };
    auto ownForm = std::make_unique<ExportSettingsForm>(std::move(source));
    // Plain pointers to the form and its body are kept before the ownership passes on, from the
    // form to the body and from there to the surface. They hold for as long as the surface does.
    form = ownForm.get();
    auto ownBody = std::make_unique<Body>(std::move(ownForm));
    body = ownBody.get();
    surface = std::make_unique<widgets::EditorPopupSurface>(std::move(ownBody), ui::EdgeInsets::all(padding), radius);
    surface->setComponentID("export_settings_sheet_card");
    addAndMakeVisible(*surface);
}

float ExportSettingsSheet::getPreferredHeight(float) const
{
    // The sheet fills its parent so that it can place the card at the bottom. hitTest then narrows
    // the area that takes presses to the card.
    return static_cast<float>(getParentHeight());
}

void ExportSettingsSheet::resized()
{
    const float screenH = static_cast<float>(getHeight());
    const float cardW = std::min(348.0f, static_cast<float>(getWidth()) - 24.0f);
    const float inner = cardW - 2.0f * padding;
    // On a screen 800 high the form may show up to 464 px and the card may reach 656. At 400 the
    // lower limits of 250 and 360 apply, at 1000 the upper ones of 520 and 700.
    const float scrollH = body->scrollHeight(inner, std::clamp(screenH * 0.58f, 250.0f, 520.0f));
    const float cardMax = std::clamp(screenH * 0.82f, 360.0f, 700.0f);
    // The card is as high as its content, up to the limit, so a short form gives a small card 16
    // px above the bottom edge.
    const float cardH = std::min(cardMax, 2.0f * padding + scrollH + Body::buttonsGap + Body::buttonsHeight);
    card = juce::Rectangle<float>((static_cast<float>(getWidth()) - cardW) / 2.0f, screenH - cardH - 16.0f, cardW, cardH);
    surface->setBounds(card.toNearestInt());
    // The scroll height is worked out again from the final card, since the limit may have cut it
    // below what the form was given above. The buttons then keep their room and the form scrolls
    // in the rest.
    body->layOut(std::max(0.0f, cardH - 2.0f * padding - Body::buttonsGap - Body::buttonsHeight));
}

bool ExportSettingsSheet::hitTest(int x, int y)
{
    // A press beside the card misses the sheet and goes to whatever lies behind it.
    return card.contains(static_cast<float>(x), static_cast<float>(y));
}

async::Task<std::optional<AudioExportSettings>> showExportSettingsSheet(const GlassDialogPresenter& present,
                                                                        AudioExportSettings stored, L10nContext)
{
    // The sheet works on its own copy, so closing it without "Start export" leaves the stored
    // settings as they were.
    auto copies = std::make_shared<AudioExportSettings>(exportSheetCopies(stored));
    auto closing = present(std::make_unique<ExportSettingsSheet>(copies), juce::Colours::black.withAlpha(0.58f));
    const auto closedWith = co_await closing;
    // Each other way of closing counts as no choice, whether the Cancel button or a dismissal
    // without a result.
    if (closedWith != "start")
        co_return std::nullopt;
    auto chosen = *copies;
    // In the sheet the rate is adjusted when a format is picked. This covers the case where no
    // format was touched and the rate comes from the copy as it was opened.
    chosen.sampleRate = normalizeExportSampleRateForFormat(chosen.format, chosen.sampleRate);
    co_return chosen;
}

} // namespace tramelo
