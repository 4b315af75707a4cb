#pragma once

#include "app/models/automation_lane_snapshot.h"
#include "app/screens/audio_editor/project_model.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{

// What building the document needs beyond the project itself.
struct ProjectDocumentBuildContext
{
    std::int64_t nowMs = 0;
    // Runs the event loop once; called before every 24th clip (and every
    // 32nd in the row preparation) so large projects keep the interface alive.
    std::function<void()> yieldToEventLoop;
    // External plug-in instruments recorded from the compatibility manifest at load.
    std::set<std::string> thirdPartyInstrumentIds;
    // The instrument catalogue's answer: does this id resolve to an external plug-in?
    std::function<bool(const std::string&)> isCatalogExternalInstrument;
    // Whether a saved effect can run here (its restore did not fail and its
    // plug-in is available); lanes count effect positions through it.
    std::function<bool(const EffectSnapshot&)> isEffectUsable;
};

// The rows to save: each instrument row's blank instrument fields filled
// from the first MIDI clip on it, in clip order, that has a value.
std::vector<TimelineRow> rowsWithMidiInstrumentMetadataForSave(const std::vector<TimelineRow>& rows,
                                                               const std::vector<EditorClip>& clips,
                                                               const std::function<void()>& yieldToEventLoop);

// The lanes saved for one row: the volume lane first, then every explicit
// target with points; effect indexes counted in the full saved chain.
std::vector<AutomationLaneSnapshot> automationLanesForRowSave(const ProjectModel& project, std::size_t rowIndex,
                                                              const ProjectDocumentBuildContext& context);

// The version 6 document, without "undoHistory". Never touches a file.
Json buildProjectJsonSnapshot(const ProjectModel& project, const ProjectDocumentBuildContext& context);

} // namespace tramelo
