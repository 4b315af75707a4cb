#pragma once

#include "app/models/automation_lane_snapshot.h"
#include "app/screens/audio_editor/project_model.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{

// The document version this program writes; it knows every key up to it.
inline constexpr std::int64_t currentProjectDocumentVersion = 6;

// What building the document needs beyond the project itself.
struct ProjectDocumentBuildContext
{
    std::int64_t nowMs = 0;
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
                                                               const std::vector<EditorClip>& clips);

// The lanes saved for one row: the volume lane first, then every explicit
// target with points; effect indexes counted in the full saved chain.
std::vector<AutomationLaneSnapshot> automationLanesForRowSave(const ProjectModel& project, std::size_t rowIndex,
                                                              const ProjectDocumentBuildContext& context);

// The editor's answers a build asks for, taken once: the rows to save,
// which instrument ids are written as external plug-ins, and which positions
// of each saved chain hold usable effects.
struct ProjectDocumentAnswers
{
    std::int64_t nowMs = 0;
    std::vector<TimelineRow> rowsForSave;
    std::set<std::string> thirdPartyInstrumentIds;
    std::map<std::int64_t, std::vector<std::int64_t>> usableRowEffectPositions;   // by row id
    std::vector<std::int64_t> usableMasterEffectPositions;
};

// What building the document reads, taken from the open project in one
// step: a copy of the project whose clips are objects of their own, and the
// editor's answers. Building from it touches nothing of the editor, so it
// runs on a worker while the editor goes on editing, and an edit is in a
// document whole or not at all.
struct ProjectDocumentSnapshot
{
    ProjectModel project;
    ProjectDocumentAnswers answers;
};

ProjectDocumentSnapshot snapshotForProjectDocument(const ProjectModel& project, const ProjectDocumentBuildContext& context);

// The version 6 document, without "undoHistory", of the project as the
// snapshot took it. Never touches a file; safe on any thread.
Json buildProjectJsonSnapshot(const ProjectDocumentSnapshot& snapshot);

} // namespace tramelo
