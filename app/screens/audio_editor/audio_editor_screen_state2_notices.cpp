/*
 * Shows short editor notices in a snack bar and, during a notice capture, also gathers them for
 * the chat. showSmallNotice hands the untranslated message to the capture step first, then
 * translates it and replaces whatever notice the host is showing. Captures nest:
 * beginAssistantNoticeCapture sets the outer buffer aside on a stack and endAssistantNoticeCapture
 * puts it back, so the two calls must come in pairs. Depending on how a capture was begun, its
 * notices are collected as lines or go straight into the chat.
 */
#include "app/core/regex_pattern.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/widgets/app_snack_bar.h"

#include <algorithm>
#include <array>
#include <functional>

namespace tramelo
{
namespace
{

constexpr int smallNoticeDurationMs = 2000;
constexpr const char* noticeBullet = "\u2022";

std::string trimmedNoticeText(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // Some visible character exists here, so the last one is found too. For "  Hi \n" first is 2
    // and the last is 3, which gives a length of 3 - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The notices whose numbers or amounts are filled in: each rule translates
// the fixed words and keeps the captured values as written.
struct NoticePatternRule
{
    RegexPattern pattern;
    std::function<std::string(const RegexMatch&, const std::function<std::string(std::string_view)>&)> build;
};

const std::array<NoticePatternRule, 6>& noticePatternRules()
{
    using T = std::function<std::string(std::string_view)>;
    // Built once, on the first call, and shared by later ones.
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
                                return t("Shifted MIDI notes") + " " + t(m.group(1)) + " " + t("by") + " " + m.group(2) + ".";
                            } },
        NoticePatternRule { RegexPattern("^Extended MIDI clip to (.+)\\.$"),
                            [](const RegexMatch& m, const T& t) { return t("Extended MIDI clip to") + " " + m.group(1) + "."; } },
        NoticePatternRule { RegexPattern("^Could not load (.+) for live MIDI playback\\.$"),
                            [](const RegexMatch& m, const T& t) {
                                auto text = t("Could not load {name} for live MIDI playback.");
                                // "this instrument" is a fixed English phrase and gets translated;
                                // a real instrument name stays as written.
                                const auto name = m.group(1) == "this instrument" ? t(m.group(1)) : m.group(1);
                                // The 6 is the length of "{name}", so a translation of this
                                // sentence has to keep that placeholder.
                                return text.replace(text.find("{name}"), 6, name);
                            } },
    };
    return rules;
}

} // namespace

std::string AudioEditorScreenState2::localizedNoticeMessage(const std::string& message) const
{
    const auto context = services.l10nContext ? services.l10nContext() : L10nContext {};
    auto cloudText = L10n::cloudProjectMessage(context, message);
    // An unchanged text means the message was not a cloud project message, so the pattern rules
    // get their turn.
    if (cloudText != message)
        return cloudText;
    const auto translate = [&context](std::string_view text) { return L10n::translate(context, text); };
    // The patterns are anchored at both ends, so a rule applies to a whole message and not to a
    // part of one. The first match wins.
    for (const auto& rule : noticePatternRules())
        if (const auto match = rule.pattern.find(message))
            return rule.build(*match, translate);
    return message;
}

void AudioEditorScreenState2::showSmallNotice(const std::string& message)
{
    if (services.isMounted && ! services.isMounted())
        return;
    // Done before the host is looked up, so a notice is captured even when there is no host to
    // show it.
    insertAssistantActionNoticeSystemText(message);
    auto* host = services.noticeHost ? services.noticeHost() : nullptr;
    if (host == nullptr)
        return;
    const auto text = localizedNoticeMessage(message);
    // Asks for the host again when it runs, since the host of this moment may be gone by then.
    auto hideCurrent = [hostOf = services.noticeHost] {
        if (auto* current = hostOf())
            current->hideCurrentNotice();
    };
    auto content = std::make_unique<widgets::AppSnackBarContent>(juce::String::fromUTF8(text.c_str()), std::move(hideCurrent),
                                                                 widgets::AppPopupTone::info);
    widgets::SnackBarOptions options;
    options.durationMs = smallNoticeDurationMs;
    host->hideCurrentNotice();
    host->showNotice(widgets::buildAppSnackBar(std::move(content), nullptr, options));
}

void AudioEditorScreenState2::insertAssistantActionNoticeSystemText(const std::string& message)
{
    auto& chat = stateFields.chat;
    if (chat.assistantActionNoticeCaptureDepth <= 0)
        return;
    const auto trimmed = trimmedNoticeText(message);
    if (trimmed.empty())
        return;
    // With a buffer, a line already in it is skipped wherever it stands, not just when it repeats
    // the last one.
    if (chat.assistantActionNoticeLines.has_value())
    {
        auto& lines = *chat.assistantActionNoticeLines;
        if (std::find(lines.begin(), lines.end(), trimmed) == lines.end())
            lines.push_back(trimmed);
        return;
    }
    // "Saved" becomes "• Saved •", while a text that already has both bullets is left alone.
    const bool framed = trimmed.starts_with(noticeBullet) && trimmed.ends_with(noticeBullet);
    const auto centred = framed ? trimmed : std::string(noticeBullet) + " " + trimmed + " " + noticeBullet;
    if (services.insertSystemChatText)
        services.insertSystemChatText(centred, Json { { "source", "daw_assistant_action_notice" } });
}

void AudioEditorScreenState2::beginAssistantNoticeCapture(bool collectIntoBuffer)
{
    auto& chat = stateFields.chat;
    savedNoticeBuffers.push_back(std::move(chat.assistantActionNoticeLines));
    // A moved-from optional still counts as filled, so it has to be assigned anew here. An empty
    // vector means collect; no value means send to the chat.
    chat.assistantActionNoticeLines = collectIntoBuffer ? std::optional(std::vector<std::string> {}) : std::nullopt;
    ++chat.assistantActionNoticeCaptureDepth;
}

std::vector<std::string> AudioEditorScreenState2::endAssistantNoticeCapture()
{
    auto& chat = stateFields.chat;
    // An end without a begin returns nothing and leaves the depth untouched.
    if (savedNoticeBuffers.empty())
        return {};
    auto gathered = std::move(chat.assistantActionNoticeLines).value_or(std::vector<std::string> {});
    chat.assistantActionNoticeLines = std::move(savedNoticeBuffers.back());
    savedNoticeBuffers.pop_back();
    --chat.assistantActionNoticeCaptureDepth;
    return gathered;
}

} // namespace tramelo
