/*
 * Converts the editor's project settings to and from a JSON object. Reading goes field by field: a
 * missing key falls back to a default, and values with a limited range pass through the project
 * reading rules or a clamp. Two switches also depend on what the caller allows. The key names are
 * written out once per direction, so a renamed key has to change in both.
 */
#include "app/screens/audio_editor/editor_project_settings.h"

#include "app/core/json_fields.h"
#include "app/screens/audio_editor/project_reading_rules.h"
#include "embedding/common/checked_clamp.h"

namespace tramelo
{

Json EditorProjectSettings::toJson() const
{
    Json object = Json::object();
    // A held choice wins over the visible switch. With true stored and the switch not offered on
    // load, the switch shows false, the held value is true, and true is written back.
    object["showProducerCaptureUi"] = heldShowProducerCaptureUi.value_or(showProducerCaptureUi);
    object["desktopKeyboardMidiEnabled"] = desktopKeyboardMidiEnabled;
    object["desktopSpacebarStopReturnsToStart"] = desktopSpacebarStopReturnsToStart;
    object["desktopFollowPlayhead"] = desktopFollowPlayhead;
    object["desktopFollowPlayheadContinuous"] = desktopFollowPlayheadContinuous;
    object["allowMultipleExpandedRows"] = allowMultipleExpandedRows;
    object["expandRowsOnTrackSelect"] = expandRowsOnTrackSelect;
    object["closeRowsOnOutsideTap"] = closeRowsOnOutsideTap;
    object["crossfadeMode"] = crossfadeMode;
    object["metronomeEnabled"] = metronomeEnabled;
    object["metronomeVolume"] = metronomeVolume;
    object["sampleRate"] = sampleRate;
    object["useMacSampleRate"] = useDeviceSampleRate;
    object["bufferSize"] = bufferSize;
    object["midiInputChannel"] = midiInputChannel;
    object["loopEnabled"] = loopEnabled;
    object["loopStartMs"] = loopStartMs;
    object["loopEndMs"] = loopEndMs;
    return object;
}

EditorProjectSettings EditorProjectSettings::fromJson(const Json& object, bool producerCaptureOffered,
                                                      bool canMutateProject)
{
    EditorProjectSettings settings;
    const bool producerCaptureStored = boolField(object, "showProducerCaptureUi").value_or(false);
    settings.showProducerCaptureUi = producerCaptureOffered && producerCaptureStored;
    // Set even when the stored choice is false or missing, so the save after such a load goes by
    // the held value and not by the visible switch.
    if (! producerCaptureOffered)
        settings.heldShowProducerCaptureUi = producerCaptureStored;
    // Unlike the capture switch, no stored choice is held here: without the right to change the
    // project the setting is false, and toJson writes false.
    settings.desktopKeyboardMidiEnabled
        = canMutateProject && boolField(object, "desktopKeyboardMidiEnabled").value_or(false);
    settings.desktopSpacebarStopReturnsToStart = boolField(object, "desktopSpacebarStopReturnsToStart").value_or(false);
    settings.desktopFollowPlayhead = boolField(object, "desktopFollowPlayhead").value_or(false);
    settings.desktopFollowPlayheadContinuous = boolField(object, "desktopFollowPlayheadContinuous").value_or(false);
    settings.allowMultipleExpandedRows = boolField(object, "allowMultipleExpandedRows").value_or(true);
    settings.expandRowsOnTrackSelect = boolField(object, "expandRowsOnTrackSelect").value_or(true);
    settings.closeRowsOnOutsideTap = boolField(object, "closeRowsOnOutsideTap").value_or(true);
    settings.crossfadeMode = normalizeProjectCrossfadeMode(stringField(object, "crossfadeMode").value_or(""));
    settings.metronomeEnabled = boolField(object, "metronomeEnabled").value_or(false);
    settings.metronomeVolume = checkedClamp(numberField(object, "metronomeVolume").value_or(0.5), 0.0, 1.0);
    // The field goes in as found, with no fallback here: what a missing or unusual rate becomes is
    // the normaliser's decision. The buffer size below works the same way.
    settings.sampleRate = normalizeDawSampleRate(presentField(object, "sampleRate"));
    // The stored "useMacSampleRate" is not read; the setting is on after a load.
    settings.useDeviceSampleRate = true;
    settings.bufferSize = normalizeDawBufferSize(presentField(object, "bufferSize"));
    settings.midiInputChannel = normalizeMidiInputChannel(object);
    settings.loopEnabled = boolField(object, "loopEnabled").value_or(false);
    settings.loopStartMs = integerField(object, "loopStartMs").value_or(0);
    settings.loopEndMs = integerField(object, "loopEndMs").value_or(0);
    return settings;
}

} // namespace tramelo
