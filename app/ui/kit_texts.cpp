/*
 * Looks up a text's translation in a fixed order: an installed translator answers alone, then the
 * application's tables are tried, then the kit's own, and failing those the text comes back
 * unchanged. The translator and the language context sit in one process-wide state, which the
 * Translation setters change and each later lookup reads.
 */
#include "app/ui/tr.h"

#include "app/l10n/l10n.h"

#include <map>
#include <string>

namespace tramelo::ui
{
namespace
{
struct Entry
{
    const char* ko;
    const char* ja;
};

// Every text the kit shows itself, with its Korean and Japanese forms, until
// they join the application's tables.
const std::map<std::string, Entry>& table()
{
    // Keys must equal the source text byte for byte, the single ellipsis character included.
    static const std::map<std::string, Entry> entries {
        { "OK", { "확인", "OK" } },
        { "No", { "아니요", "いいえ" } },
        { "Close", { "닫기", "閉じる" } },
        { "Dismiss", { "닫기", "閉じる" } },
        { "Dismiss dropdown", { "드롭다운 닫기", "ドロップダウンを閉じる" } },
        { "Home", { "홈", "ホーム" } },
        { "Demos", { "데모", "デモ" } },
        { "Projects", { "프로젝트", "プロジェクト" } },
        { "Account", { "계정", "アカウント" } },
        { "New Project", { "새 프로젝트", "新規プロジェクト" } },
        { "Creating project…", { "프로젝트 만드는 중…", "プロジェクトを作成中…" } },
    };
    return entries;
}

struct State
{
    Translation::Translator translator;
    L10nContext context;
};

State& state()
{
    static State s;
    return s;
}
} // namespace

juce::String tr(const juce::String& text)
{
    if (state().translator != nullptr)
        return state().translator(text);
    const auto key = text.toStdString();
    const auto translated = L10n::translate(state().context, key);
    // Getting the key back is read as having no translation, which lets the kit's table have its
    // turn.
    if (translated != key)
        return juce::String::fromUTF8(translated.c_str());
    const auto it = table().find(key);
    if (it == table().end())
        return text;
    const auto language = L10n::getDeviceLocale(state().context).languageCode;
    if (language == "ko")
        return juce::String::fromUTF8(it->second.ko);
    if (language == "ja")
        return juce::String::fromUTF8(it->second.ja);
    return text;
}

juce::String tr(const char* utf8) { return tr(juce::String::fromUTF8(utf8)); }

void Translation::setTranslator(Translator t) { state().translator = std::move(t); }
void Translation::setContext(L10nContext context) { state().context = std::move(context); }
// Replaces the whole context, so one given earlier through setContext is lost; an installed
// translator still takes precedence.
void Translation::setLanguage(const juce::String& code) { state().context = L10nContext { Locale::parse(code.toStdString()), nullptr }; }

} // namespace tramelo::ui
