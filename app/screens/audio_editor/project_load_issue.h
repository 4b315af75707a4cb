#pragma once

#include "app/screens/audio_editor/preserved_project_track.h"
#include "tramelo_engine/juce_mutation_result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

enum class ProjectLoadIssueType
{
    missingAudio,
    missingPlugin,
    partialPluginRestore,
    recoveredFromBackup,
    newerVersion,
};

// One load notice: what a load kept or recovered instead of failing. The
// title is short (it also makes the opening notice); the detail may hold
// several lines. Both are English and localised when shown.
struct ProjectLoadIssue
{
    ProjectLoadIssueType type = ProjectLoadIssueType::missingAudio;
    std::string title;
    std::string detail;

    bool operator==(const ProjectLoadIssue&) const = default;
};

// The bare name of a result ("internalFailure"), as load diagnostics print it.
std::string mutationResultName(JuceMutationResult result);

// One notice counting the preserved clips by reason (missing media, device
// capacity, everything else); none when nothing was preserved.
std::optional<ProjectLoadIssue> preservedProjectTrackNotice(const std::map<std::string, PreservedProjectTrack>& preserved);

// The notice of a document written by a newer version of the program, which
// this one opens without changing or saving it.
ProjectLoadIssue newerDocumentVersionIssue();

// The notice shown once the editor is ready: empty for no titles, the one
// title, or the number of notices.
std::string audioEditorProjectOpeningNotice(const std::vector<std::string>& titles);

// The launcher card's badge: "Clear" for no notices, else their number.
std::string projectRecoveryBadgeText(std::int64_t noticeCount);

// The notice shown once after a successful load, in English (translated
// when shown): about unavailable plug-ins when the project needs some this
// computer cannot host (never while the rendered compatibility audio plays),
// else the opening notice of the load's issues.
struct ProjectRecoveryNoticeInputs
{
    bool usingCompatibilityAudio = false;
    bool sourceRequiresUnhostedPlugins = false;
    std::int64_t activePluginRestoreEntries = 0;
    bool compatibilityAudioCurrent = false;
    std::vector<std::string> issueTitles;
};

struct ProjectRecoveryNotice
{
    std::string message;
    std::optional<std::string> actionLabel;   // "Listen to rendered audio" or "Details"
    bool offersRenderedAudio = false;         // the action switches to the rendered audio
    bool persistsUntilDismissed = false;
    int seconds = 8;

    bool operator==(const ProjectRecoveryNotice&) const = default;
};

std::optional<ProjectRecoveryNotice> projectLoadRecoveryNotice(const ProjectRecoveryNoticeInputs& inputs);

// Timings and outcome of one load attempt, printed as one debug line.
struct ProjectLoadSummary
{
    bool success = false;
    std::int64_t rows = 0;
    std::int64_t activeClips = 0;
    std::int64_t preservedClips = 0;
    std::int64_t rowRestoreMs = 0;
    std::int64_t clipAdmissionMs = 0;
    std::int64_t nativeFinalizeMs = 0;
    std::int64_t deferredSyncMs = 0;
    std::int64_t effectsRestoreMs = 0;
    std::int64_t totalMs = 0;
    std::int64_t nativeTransactions = 0;
    std::int64_t nativeDetailedFinalizations = 0;
    JuceMutationResult nativeResult = JuceMutationResult::success;

    std::string line() const;
};

} // namespace tramelo
