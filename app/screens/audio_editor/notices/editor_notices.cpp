/*
 * Shows short messages as snack bars and, while an assistant capture is open, copies the small
 * ones to the chat or into a buffer. A message is put into the editor's language first, then
 * handed to the host, unless the editor is out of sight or has no host, when it is dropped.
 * Captures nest: each begin saves the buffer of the capture around it, and the matching end puts
 * that buffer back. Begin and end calls therefore have to come in pairs.
 */
#include "app/screens/audio_editor/notices/editor_notices.h"

#include "app/core/file_system.h"
#include "app/core/regex_pattern.h"
#include "embedding/async/error_hook.h"
#include "embedding/debug_output.h"
#include "embedding/common/required_services.h"
#include "app/core/text_units.h"
#include "app/l10n/failure_text.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/widgets/app_snack_bar.h"

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>

namespace tramelo
{
namespace
{

constexpr int smallNoticeDurationMs = 2000;
constexpr const char* noticeBullet = "\u2022";

// The notices whose numbers or amounts are filled in: each rule translates
// the fixed words and keeps the captured values as written.
struct NoticePatternRule
{
    RegexPattern pattern;
    std::function<std::string(const RegexMatch&, const std::function<std::string(std::string_view)>&)> build;
};

// Built on the first call and kept for later ones. The patterns are anchored at both ends and
// their fixed words differ, so a message matches at most one and their order does not matter.
const std::array<NoticePatternRule, 6>& noticePatternRules()
{
    using T = std::function<std::string(std::string_view)>;
    static const std::array<NoticePatternRule, 6> rules {
        NoticePatternRule { RegexPattern("^Project tempo set to ([0-9]+) BPM\\.$"),
                            [](const RegexMatch& m, const T& t) { return t("Project tempo set to") + " " + m.group(1) + " BPM."; } },
        NoticePatternRule { RegexPattern("^Created ([0-9]+) kick-synced sidechain clips\\.$"),
                            [](const RegexMatch& m, const T& t) {
                                return t("Created") + " " + m.group(1) + " " + t("kick-synced sidechain clips.");
                            } },
        NoticePatternRule { RegexPattern("^Created stems for ([0-9]+) clips\\.$"),
                            [](const RegexMatch& m, const T& t) { return t("Created stems for") + " " + m.group(1) + " " + t("clips."); } },
        NoticePatternRule { RegexPattern("^Shifted MIDI notes (up|down) by (.+)\\.$"),
                            [](const RegexMatch& m, const T& t) {
                                // The direction is one of two fixed words and is translated; the
                                // amount in the second group stays as the message wrote it.
                                return t("Shifted MIDI notes") + " " + t(m.group(1)) + " " + t("by") + " " + m.group(2) + ".";
                            } },
        NoticePatternRule { RegexPattern("^Extended MIDI clip to (.+)\\.$"),
                            [](const RegexMatch& m, const T& t) { return t("Extended MIDI clip to") + " " + m.group(1) + "."; } },
        NoticePatternRule { RegexPattern("^Could not load (.+) for live MIDI playback\\.$"),
                            [](const RegexMatch& m, const T& t) {
                                // Each translation of this sentence has to contain {name}: its six
                                // characters are replaced where find reports them.
                                auto text = t("Could not load {name} for live MIDI playback.");
                                // "this instrument" is a phrase standing in for a name, so it is
                                // translated; a real name is kept.
                                const auto name = m.group(1) == "this instrument" ? t(m.group(1)) : m.group(1);
                                return text.replace(text.find("{name}"), 6, name);
                            } },
    };
    return rules;
}

} // namespace

EditorNotices::EditorNotices(Services s) : services(std::move(s))
{
    // insertSystemChatText is left out of this check because it may be unset; it is tested where
    // it is used.
    requireServices("The editor's notices", { { static_cast<bool>(services.noticeHost), "noticeHost" },
                                              { static_cast<bool>(services.isMounted), "isMounted" },
                                              { static_cast<bool>(services.l10nContext), "l10nContext" },
                                              { static_cast<bool>(services.leftInBackground), "leftInBackground" } });
}

std::string EditorNotices::failureDetail(const std::exception_ptr& failure) const
{
    // The user reads a reason for a failure the system reported by number;
    // its own wording, with the path, goes to the log.
    if (failureErrorNumber(failure) != 0)
        writeDebugLine("Failure shown by its reason: ", async::describeError(failure));
    return localizedFailureText(l10nContext(), failure);
}

L10nContext EditorNotices::l10nContext() const
{
    return services.l10nContext();
}

std::string EditorNotices::translated(std::string_view text) const
{
    return L10n::translate(l10nContext(), text);
}

// Tries the cloud project texts first; an answer equal to the input means they had nothing for it.
// Then the pattern rules run: "Project tempo set to 120 BPM." has its fixed opening translated and
// 120 put back. A message that neither step knows comes back unchanged.
std::string EditorNotices::localizedNoticeMessage(const std::string& message) const
{
    const auto context = l10nContext();
    auto cloudText = L10n::cloudProjectMessage(context, message);
    if (cloudText != message)
        return cloudText;
    const auto translate = [&context](std::string_view text) { return L10n::translate(context, text); };
    for (const auto& rule : noticePatternRules())
        if (const auto match = rule.pattern.find(message))
            return rule.build(*match, translate);
    return message;
}

bool EditorNotices::inSight() const
{
    if (! services.isMounted())
        return false;
    return ! services.leftInBackground();
}

EditorNoticeHost* EditorNotices::host() const
{
    return inSight() ? services.noticeHost() : nullptr;
}

// Out of sight, the notice reaches neither the chat nor the screen. In sight, the chat gets the
// message as passed in, while the snack bar shows its localized form.
void EditorNotices::showSmallNotice(const std::string& message)
{
    if (! inSight())
        return;
    insertAssistantActionNoticeSystemText(message);
    showAppSnackBar(message);
}

void EditorNotices::showAppSnackBar(const std::string& message)
{
    showTranslatedSnackBar(localizedNoticeMessage(message), smallNoticeDurationMs);
}

void EditorNotices::showDefaultSnackBar(const std::string& message)
{
    showTranslatedSnackBar(localizedNoticeMessage(message), widgets::SnackBarOptions {}.durationMs);
}

void EditorNotices::showTranslatedSnackBar(const std::string& text, int durationMs)
{
    showSnackBar(text, durationMs, true);
}

void EditorNotices::queueTranslatedSnackBar(const std::string& text, int durationMs)
{
    showSnackBar(text, durationMs, false);
}

void EditorNotices::showSnackBar(const std::string& text, int durationMs, bool replaceCurrent)
{
    auto* host = this->host();
    if (host == nullptr)
        return;
    // Holds a copy of the host lookup, not the host pointer or this: the notice may be dismissed
    // after the host has changed or gone, so the host is asked for at that moment.
    auto hideCurrent = [hostOf = services.noticeHost] {
        if (auto* current = hostOf())
            current->hideCurrentNotice();
    };
    auto content = std::make_unique<widgets::AppSnackBarContent>(juce::String::fromUTF8(text.c_str()), std::move(hideCurrent),
                                                                 widgets::AppPopupTone::info);
    widgets::SnackBarOptions options;
    options.durationMs = durationMs;
    auto notice = widgets::buildAppSnackBar(std::move(content), nullptr, options);
    if (replaceCurrent)
        host->replaceNotice(std::move(notice));
    else
        host->showNotice(std::move(notice));
}

void EditorNotices::insertAssistantActionNoticeSystemText(const std::string& message)
{
    if (captureDepth <= 0)
        return;
    const auto text = trimmed(message);
    if (text.empty())
        return;
    // A buffer takes the line instead of the chat. A repeated text is kept once, at its first
    // place; lines sent to the chat are not compared with earlier ones.
    if (capturedLines.has_value())
    {
        auto& lines = *capturedLines;
        if (std::find(lines.begin(), lines.end(), text) == lines.end())
            lines.push_back(text);
        return;
    }
    // A text that already has a bullet at both ends goes out as it is. "Clip moved" becomes "•
    // Clip moved •".
    const bool framed = text.starts_with(noticeBullet) && text.ends_with(noticeBullet);
    const auto centred = framed ? text : std::string(noticeBullet) + " " + text + " " + noticeBullet;
    if (services.insertSystemChatText)
        services.insertSystemChatText(centred, Json { { "source", "daw_assistant_action_notice" } });
}

void EditorNotices::beginAssistantNoticeCapture(bool collectIntoBuffer)
{
    // An enclosing capture without a buffer is saved too, as an empty optional, so savedBuffers
    // has one entry for each open capture and stays in step with captureDepth. The new capture
    // replaces the outer one for its duration: an inner capture that writes to the chat adds
    // nothing to an outer buffer.
    savedBuffers.push_back(std::move(capturedLines));
    capturedLines = collectIntoBuffer ? std::optional(std::vector<std::string> {}) : std::nullopt;
    ++captureDepth;
}

std::vector<std::string> EditorNotices::endAssistantNoticeCapture()
{
    // An end without a begin returns nothing and leaves the depth at zero.
    if (savedBuffers.empty())
        return {};
    // A capture that wrote to the chat has no buffer and gives an empty list. The gathered lines
    // go to the caller only and are not added to the enclosing buffer restored below.
    auto gathered = std::move(capturedLines).value_or(std::vector<std::string> {});
    capturedLines = std::move(savedBuffers.back());
    savedBuffers.pop_back();
    --captureDepth;
    return gathered;
}

} // namespace tramelo
