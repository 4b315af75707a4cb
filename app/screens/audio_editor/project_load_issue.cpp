/*
 * Turns the outcome of a project load into English texts: load notices, the opening message, a
 * badge and one debug line. preservedProjectTrackNotice and newerDocumentVersionIssue build full
 * ProjectLoadIssue values, while projectLoadRecoveryNotice takes only issue titles and flags and
 * chooses a single message from them. A plug-in notice takes precedence there, and otherwise the
 * titles go through audioEditorProjectOpeningNotice. The functions share no state, so the order of
 * calls does not matter.
 */
#include "app/screens/audio_editor/project_load_issue.h"

namespace tramelo
{

std::string mutationResultName(JuceMutationResult result)
{
    const auto full = toString(result);
    // The name starts after the first dot, so a text such as "Type.name" gives "name"; a text
    // without a dot is returned whole.
    const auto dot = full.find('.');
    return dot == std::string::npos ? full : full.substr(dot + 1);
}

std::optional<ProjectLoadIssue> preservedProjectTrackNotice(const std::map<std::string, PreservedProjectTrack>& preserved)
{
    if (preserved.empty())
        return std::nullopt;
    std::int64_t missing = 0;
    std::int64_t capacity = 0;
    for (const auto& [key, track] : preserved)
    {
        if (track.reason == JuceMutationResult::missingMedia)
            ++missing;
        else if (track.reason == JuceMutationResult::resourceExhausted)
            ++capacity;
    }
    const auto total = static_cast<std::int64_t>(preserved.size());
    // Every reason not counted above falls in here, so the three counts add up to the total. With
    // 5 preserved clips, 2 missing media and 1 out of capacity, this is 2, and the parts read "2
    // missing-media, 1 device-capacity, 2 other".
    const auto other = total - missing - capacity;
    std::string parts;
    const auto add = [&parts](std::int64_t count, const char* what) {
        if (count <= 0)
            return;
        if (! parts.empty())
            parts += ", ";
        parts += std::to_string(count) + " " + what;
    };
    add(missing, "missing-media");
    add(capacity, "device-capacity");
    add(other, "other");
    return ProjectLoadIssue { ProjectLoadIssueType::missingAudio, "Some Clips Are Unavailable",
                              "Tramelo kept " + std::to_string(total) + " unavailable clip" + (total == 1 ? "" : "s")
                                  + " in the saved project (" + parts
                                  + "). They will be retried the next time the project opens." };
}

ProjectLoadIssue newerDocumentVersionIssue()
{
    return ProjectLoadIssue { ProjectLoadIssueType::newerVersion, "Saved by a Newer Version",
                              "This project was saved by a newer version of Tramelo. It opens view only, so that nothing "
                              "in it is lost. Update Tramelo to edit it." };
}

std::string audioEditorProjectOpeningNotice(const std::vector<std::string>& titles)
{
    if (titles.empty())
        return {};
    if (titles.size() == 1)
        return "Project opened: " + titles.front() + ". See Project Settings for details.";
    return "Project opened with " + std::to_string(titles.size()) + " loading notices. See Project Settings for details.";
}

std::string projectRecoveryBadgeText(std::int64_t noticeCount)
{
    // A negative count reads as "Clear" too.
    return noticeCount <= 0 ? std::string("Clear") : std::to_string(noticeCount);
}

std::optional<ProjectRecoveryNotice> projectLoadRecoveryNotice(const ProjectRecoveryNoticeInputs& inputs)
{
    // Compatibility audio silences only the plug-in notice; issue titles still lead to an opening
    // notice while it plays.
    const bool pluginNotice = ! inputs.usingCompatibilityAudio
                              && (inputs.sourceRequiresUnhostedPlugins || inputs.activePluginRestoreEntries > 0);
    if (inputs.issueTitles.empty() && ! pluginNotice)
        return std::nullopt;
    ProjectRecoveryNotice notice;
    notice.offersRenderedAudio = pluginNotice && inputs.compatibilityAudioCurrent;
    // Both plug-in messages replace the opening notice, so issue titles given alongside them do
    // not appear in the text.
    if (notice.offersRenderedAudio)
        notice.message = "Original opened with unavailable plugins disabled. Rendered audio is available for the full sound.";
    else if (pluginNotice)
        notice.message = "Some plugins are unavailable. Their instruments are silent and effects are skipped. Your notes "
                         "and settings are kept. See Project Settings for details.";
    else
        notice.message = audioEditorProjectOpeningNotice(inputs.issueTitles);
    // An opening notice gets no action label and keeps the default duration.
    if (pluginNotice)
    {
        notice.actionLabel = notice.offersRenderedAudio ? "Listen to rendered audio" : "Details";
        notice.persistsUntilDismissed = true;
    }
    return notice;
}

std::string ProjectLoadSummary::line() const
{
    // std::to_string would print a bool as 1 or 0, hence the words.
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    return std::string("[ProjectLoadSummary] success=") + flag(success) + " rows=" + std::to_string(rows)
           + " activeClips=" + std::to_string(activeClips) + " preservedClips=" + std::to_string(preservedClips)
           + " rowRestoreMs=" + std::to_string(rowRestoreMs) + " clipAdmissionMs=" + std::to_string(clipAdmissionMs)
           + " nativeFinalizeMs=" + std::to_string(nativeFinalizeMs) + " deferredSyncMs=" + std::to_string(deferredSyncMs)
           + " effectsRestoreMs=" + std::to_string(effectsRestoreMs) + " totalMs=" + std::to_string(totalMs)
           + " nativeTransactions=" + std::to_string(nativeTransactions)
           + " nativeDetailedFinalizations=" + std::to_string(nativeDetailedFinalizations)
           + " nativeResult=" + mutationResultName(nativeResult);
}

} // namespace tramelo
