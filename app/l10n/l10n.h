#pragma once

#include "app/l10n/l10n_context.h"
#include "app/l10n/locale.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo
{

namespace async
{
template <typename T>
class Task;
} // namespace async

// Placeholder names and their values, applied in this order.
using L10nParams = std::vector<std::pair<std::string, std::string>>;

// The application's localisation. The English source text is the key: a text
// without a translation shows in English. All texts are UTF-8.
class L10n
{
public:
    // The context's language: its localisation scope, else its locale
    // provider's locale, else the system's language; always en, ko or ja.
    static Locale getDeviceLocale(const L10nContext& context);

    static std::string translate(const L10nContext& context, std::string_view text);

    // A text whose English means something else elsewhere: the row keyed
    // meaning, "\x04" and the text holds its translations; English, and a
    // language that row does not translate, read as translate reads the text.
    static std::string translateInContext(const L10nContext& context, std::string_view meaning, std::string_view text);

    // Translates, then replaces every "{name}" by its value as plain text, in
    // the order of the parameters. Values are not translated; a placeholder
    // without a value stays visible.
    static std::string translateWithParams(const L10nContext& context, std::string_view text, const L10nParams& params);

    // The local time of day of a moment (milliseconds since the epoch), hour
    // and minute as the context's language writes them: "9:05 AM", "오전 9:05", "9:05".
    static std::string timeOfDay(const L10nContext& context, std::int64_t epochMs);
    // The same for an hour (0 to 23) and a minute; any other language writes English.
    static std::string timeOfDay(const Locale& locale, int hour, int minute);

    // "English", "한국어", "日本語"; any other language code upper-cased.
    static std::string languageName(const Locale& locale);

    // Resolves the locale and hands it to the context's locale provider, which
    // notifies the application at once and stores the choice; completes once
    // it is stored.
    static async::Task<void> setLocale(const L10nContext& context, const Locale& locale);

    // Translates the composite status and error texts of cloud projects piece
    // by piece ("Upload failed: Bad state: Try again", "Publishing mix 2 of 5…",
    // "... Retry in 5s.", several lines, " · " lists).
    static std::string cloudProjectMessage(const L10nContext& context, std::string_view text);

    // Translates the notices shown after a project was opened ("Row 3 FX:
    // Reverb", "Project opened with 2 loading notices. ..."); names of plug-ins
    // and effects stay as they are.
    static std::string projectRecoveryMessage(const L10nContext& context, std::string_view text);

    // Translates the account errors that carry a status code, a provider or a
    // field name ("Sign-in failed (500). Please try again."); the carried
    // value stays as it is. A message of several lines is translated line by line.
    static std::string accountMessage(const L10nContext& context, std::string_view text);
};

} // namespace tramelo
