// The tempo area's views and dialogs: the pill, the popup's content, the
// mouse wheel over the tempo wheel, the typed entry, the key picker and the
// tempo-mode help.
#include "app/screens/audio_editor/tempo/editor_tempo.h"

#include "app/core/start_without_waiting.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/editor_help_dialog_route.h"
#include "app/screens/audio_editor/project_reading_rules.h"
#include "app/screens/audio_editor/tempo/project_tempo_rules.h"
#include "app/screens/audio_editor/tempo/tempo_dialogs.h"
#include "app/screens/audio_editor/tempo/tempo_pill.h"
#include "app/screens/audio_editor/tempo/tempo_popup.h"
#include "app/widgets/editor_help_content.h"
#include "app/widgets/editor_help_ui.h"
#include "app/widgets/editor_popup_ui.h"
#include "embedding/common/strict_number.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{

// The texts are UTF-8, and a juce::String made straight from a char pointer expects plain ASCII,
// so accented letters in a translation would be spoiled.
juce::String tempoViewText(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

} // namespace

// An empty normalized key stands for a project without one and is shown as the translated "No
// key".
EditorTempo::PillTexts EditorTempo::tempoPillTexts() const
{
    const auto& project = session.project;
    const auto key = normalizeProjectKey(project.projectKey);
    return { formatTempoBpm(project.tempo), services.translate("BPM"),
             key.empty() ? services.translate("No key") : projectKeyShortLabel(key), timeSignatureLabel() };
}

std::unique_ptr<TempoPill> EditorTempo::buildTempoPill(bool compact, const juce::String& playhead, const juce::String& duration,
                                                       widgets::HaloHighlighter& highlighter)
{
    const auto texts = tempoPillTexts();
    TempoPill::Options options;
    options.compact = compact;
    options.texts = { tempoViewText(texts.tempo), tempoViewText(texts.bpmCaption), tempoViewText(texts.key), tempoViewText(texts.metre) };
    options.playhead = playhead;
    options.duration = duration;
    options.label = tempoViewText(services.translate("Tempo and time settings"));
    // Both callbacks hold this object by plain pointer, so the pill must not be used after it. A
    // tap toggles the popup, while a long press goes straight to the typed entry.
    options.onTap = [this] { handleTempoPillTap(); };
    options.onLongPress = [this] { startWithoutWaiting(promptTempoInput(), "Typed tempo entry"); };
    options.buttonKey = buttonKey;
    return std::make_unique<TempoPill>(std::move(options), highlighter);
}

void EditorTempo::handleTempoPillTap()
{
    // Reported before the toggle, because the value is the state about to come: with the popup
    // closed it says true. After the toggle the same expression would say the opposite.
    services.trackUiClick("tempo_button", "top_bar", "toggle", ! services.tempoPopupOpen());
    services.toggleTempoPopup();
}

std::unique_ptr<juce::Component> EditorTempo::buildTempoPopupContent()
{
    // Hands over a way to read the model, not one model, because the popup calls it again at each
    // state change.
    return std::make_unique<TempoPopupContent>([this] { return tempoPopupModel(); });
}

// Takes a snapshot of the project for the popup. It isn't a pure read: it may also replace the
// picker.
TempoPopupModel EditorTempo::tempoPopupModel()
{
    const auto& project = session.project;
    const auto tr = [this](std::string_view english) { return tempoViewText(services.translate(english)); };
    TempoPopupModel model;
    model.title = tr("Tempo");
    model.typedEntryLabel = tr("Set Tempo");
    model.keyCaption = tr("Project Key");
    model.keyLabel = tempoViewText(projectKeyLabel());
    model.metreCaption = tr("Time Signature");
    model.metreLabel = tempoViewText(timeSignatureLabel());
    model.modeCaption = tr("Tempo Mode");
    model.modeHelpLabel = tr("Tempo Mode");
    model.modeLabels = { tr("Off"), tr("Resample"), tr("Stretch") };
    // The number is an index into modeLabels, so the mode's values must run in the order Off,
    // Resample, Stretch. onMode below relies on the same order when it turns an index back into
    // two flags.
    model.modeIndex = static_cast<int>(tempoStretchUiMode());
    model.numerator = project.timeSignatureNumerator;
    model.denominator = project.timeSignatureDenominator;
    model.canMutate = mutationAllowed();
    // A wheel left attached to a closed popup is replaced by one at the tempo.
    if (! picker->isAttached())
        picker = std::make_shared<TempoPickerController>(tempoPickerItemFor(project.tempo));
    // While a wheel is attached, repeated reads hand out the same controller, so a state change
    // during a drag doesn't swap it.
    model.picker = picker;
    model.onWheelSelected = [this](int item) { setProjectTempoFromUi(tempoPickerBpmForItem(item)); };
    model.onWheelScroll = [this](float deltaY) { handleTempoPickerScroll(PickerWheel::scrollPixelsDown(deltaY)); };
    model.onTypedEntry = [this] { startWithoutWaiting(promptTempoInput(), "Typed tempo entry"); };
    model.onKeyPicker = [this] { startWithoutWaiting(showProjectKeyPicker(), "Project key picker"); };
    model.onModeHelp = [this] { startWithoutWaiting(showTempoModeInfoDialog(), "Tempo mode help"); };
    model.autoDetectLabel = tr("Auto Detect Project BPM");
    // Leaving the callback empty is the signal for a disabled button. The popup compares its
    // presence between two models to notice that a detection began or ended.
    if (model.canMutate && ! services.projectTempoDetectionRunning())
        model.onAutoDetect = services.detectProjectTempo;
    model.onTimeSignature = [this](std::int64_t numerator, std::int64_t denominator) {
        setProjectTimeSignatureFromUi(numerator, denominator);
    };
    model.onMode = [this](int mode) {
        const bool keepPitch = session.project.tempoStretchPreservePitchDefault;
        const bool enabled = mode != 0;
        // Switching off keeps the stored pitch preference, so Off doesn't overwrite it. Mode 1
        // turns stretching on with pitch preservation off, and mode 2 turns both on.
        const bool preservePitch = mode == 0 ? keepPitch : mode == 2;
        startWithoutWaiting(setTempoStretchUiMode(enabled, preservePitch), "Tempo mode change");
    };
    return model;
}

// Turns mouse-wheel travel into steps of the picker. Movement that doesn't yield a step changes
// nothing.
void EditorTempo::handleTempoPickerScroll(double deltaY)
{
    if (! mutationAllowed() || ! picker->isAttached())
        return;
    const auto step = PickerWheel::scrollStep(deltaY);
    if (! step.has_value())
        return;
    const int current = picker->selectedItem();
    // At either end the clamp brings the target back to the current item, and the test below then
    // skips a tempo change that would change nothing.
    const int target = std::clamp(current + *step, 0, project_tempo::pickerItemCount - 1);
    if (target == current)
        return;
    // The tempo is set right after the move is started, from the target item, and doesn't wait for
    // the 90 ms to pass.
    picker->animateToItem(target, std::chrono::milliseconds(90));
    setProjectTempoFromUi(tempoPickerBpmForItem(target));
}

// Accepts a comma as decimal sign, so "120,5" reads as 120.5. Both limits are themselves valid.
std::optional<double> EditorTempo::typedTempo(const std::string& text)
{
    auto cleaned = text;
    std::replace(cleaned.begin(), cleaned.end(), ',', '.');
    const auto value = parseStrictDecimal(cleaned);
    // The test for a finite value is needed on its own: NaN would slip through both range
    // comparisons, as each is false for it.
    if (! value.has_value() || ! std::isfinite(*value) || *value < project_tempo::minBpm || *value > project_tempo::maxBpm)
        return std::nullopt;
    return value;
}

async::Task<> EditorTempo::promptTempoInput()
{
    if (! mutationAllowed())
        co_return;
    const auto tr = [this](std::string_view english) { return tempoViewText(services.translate(english)); };
    TempoInputDialog::Setup setup;
    setup.initialText = tempoViewText(formatTempoBpm(session.project.tempo));
    setup.title = tr("Set Tempo");
    setup.hint = "20.0 - 999.0";
    setup.cancelLabel = tr("Cancel");
    setup.applyLabel = tr("Apply");
    // Copied into the coroutine before the wait. The editor can close while the dialog is open, so
    // after the wait this copy is asked first, before any member is touched.
    const auto alive = session.alive;
    auto asking = services.showGlassDialog(std::make_unique<TempoInputDialog>(std::move(setup)), std::nullopt);
    const auto result = co_await asking;
    // Left untouched, the dialog answers none: the shown tempo is rounded.
    if (alive.isCancelled() || ! result.has_value() || result->empty())
        co_return;
    if (const auto bpm = typedTempo(*result))
    {
        setProjectTempoFromUi(*bpm);
        co_return;
    }
    // Reached only by text that was entered but isn't a valid tempo; cancelling and an untouched
    // dialog have already returned.
    if (services.isShown())
        services.showSnackBar(services.translate("Enter 20.0 to 999.0 BPM"));
}

async::Task<> EditorTempo::showProjectKeyPicker()
{
    const auto& options = projectKeyOptions();
    const auto current = normalizeProjectKey(session.project.projectKey);
    const auto found = std::find(options.begin(), options.end(), current);
    ProjectKeyPickerDialog::Setup setup;
    setup.options = options;
    for (const auto& option : options)
        setup.labels.push_back(tempoViewText(option.empty() ? services.translate("No key") : projectKeyDisplayLabel(option)));
    // A key that isn't among the options starts the picker at the first entry instead of an index
    // past the end.
    setup.initialIndex = found == options.end() ? 0 : static_cast<int>(found - options.begin());
    setup.title = tempoViewText(services.translate("Project Key"));
    setup.cancelLabel = tempoViewText(services.translate("Cancel"));
    setup.doneLabel = tempoViewText(services.translate("Done"));
    const auto alive = session.alive;
    auto asking = services.showGlassDialog(std::make_unique<ProjectKeyPickerDialog>(std::move(setup)),
                                           juce::Colours::black.withAlpha(0.58f));
    const auto result = co_await asking;
    if (alive.isCancelled() || ! result.has_value())
        co_return;
    // Both sides are normalized before the comparison, so two spellings of one key don't count as
    // a change.
    const auto chosen = normalizeProjectKey(*result);
    if (chosen == normalizeProjectKey(session.project.projectKey))
        co_return;
    auto changing = setProjectKeyFromUi(chosen);
    co_await changing;
}

// Passes on the task of the shared help dialog. There is no test of the editing rights, since
// nothing here changes the project.
async::Task<> EditorTempo::showTempoModeInfoDialog()
{
    return showEditorHelpDialog(services.showGlassDialog, [](std::function<void()> onClose) {
        auto dialog = widgets::buildTempoModeHelp(std::move(onClose));
        dialog->setComponentID("audio_editor_tempo_mode_help_dialog");
        return dialog;
    });
}

} // namespace tramelo
