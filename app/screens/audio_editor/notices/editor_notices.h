#pragma once

// The editor's short notices at the bottom of the screen, their translation,
// and the capture of notices while assistant actions run (into the chat, or
// into a buffer the running action collects). Message thread only.

#include "app/core/json_text.h"
#include "app/l10n/l10n_context.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class EditorNoticeHost;

class EditorNotices
{
public:
    struct Services
    {
        // Required, but for the chat: a missing one throws std::invalid_argument.
        // The host of the notices; it answers null while there is none.
        std::function<EditorNoticeHost*()> noticeHost;
        // Whether the editor is mounted.
        std::function<bool()> isMounted;
        // The language of the texts.
        std::function<L10nContext()> l10nContext;
        // Puts a centred system line into the co-producer chat (unset: no chat yet).
        std::function<void(const std::string& text, const Json& metadata)> insertSystemChatText {};
        // Whether the editor has been left in the background: mounted still,
        // but the user is on another screen.
        std::function<bool()> leftInBackground;
    };

    explicit EditorNotices(Services services);

    // A short notice; a newer one replaces it.
    void showSmallNotice(const std::string& message);
    // The same snack bar without the copy into the co-producer chat.
    void showAppSnackBar(const std::string& message);
    // The app's snack bar for as long as it shows by default (4 s), no chat copy.
    void showDefaultSnackBar(const std::string& message);
    // The snack bar with a text the caller has translated, shown for that long.
    void showTranslatedSnackBar(const std::string& text, int durationMs);
    // The same, shown once the current notice has had its time: what follows
    // a message that must stay readable.
    void queueTranslatedSnackBar(const std::string& text, int durationMs);
    // The message in the editor's language: fixed words translated, values kept.
    std::string localizedNoticeMessage(const std::string& message) const;
    std::string translated(std::string_view text) const;
    // What follows the ": " of a failure's notice, in the editor's language:
    // never the system's English wording of an error number.
    std::string failureDetail(const std::exception_ptr& failure) const;
    L10nContext l10nContext() const;
    // The host now; null when there is none or the editor is out of sight
    // (unmounted, or left in the background), whose notices would speak of a
    // project the user has gone from.
    EditorNoticeHost* host() const;
    const std::function<EditorNoticeHost*()>& hostOf() const noexcept { return services.noticeHost; }

    // While assistant actions run: each notice also goes to the chat, or
    // into this buffer when the running action collects its notices.
    void beginAssistantNoticeCapture(bool collectIntoBuffer);
    // Ends the innermost capture; returns the notices its buffer gathered.
    std::vector<std::string> endAssistantNoticeCapture();
    std::int64_t assistantNoticeCaptureDepth() const noexcept { return captureDepth; }

private:
    bool inSight() const;
    void insertAssistantActionNoticeSystemText(const std::string& message);
    void showSnackBar(const std::string& text, int durationMs, bool replaceCurrent);

    Services services;
    std::int64_t captureDepth = 0;
    std::optional<std::vector<std::string>> capturedLines;
    // The buffers of the enclosing captures.
    std::vector<std::optional<std::vector<std::string>>> savedBuffers;
};

} // namespace tramelo
