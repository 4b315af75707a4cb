#include "app/ui/tr.h"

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

// Every text the kit shows itself, with its Korean and Japanese forms.
const std::map<std::string, Entry>& table()
{
    static const std::map<std::string, Entry> entries {
        { "OK", { "확인", "OK" } },
        { "No", { "아니요", "いいえ" } },
        { "Yes", { "예", "はい" } },
        { "Cancel", { "취소", "キャンセル" } },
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
    juce::String language = "en";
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
    const auto it = table().find(text.toStdString());
    if (it == table().end() || state().language == "en")
        return text;
    return juce::String::fromUTF8(state().language == "ko" ? it->second.ko : it->second.ja);
}

juce::String tr(const char* utf8) { return tr(juce::String::fromUTF8(utf8)); }

void Translation::setTranslator(Translator t) { state().translator = std::move(t); }
void Translation::setLanguage(const juce::String& code) { state().language = code; }
juce::String Translation::getLanguage() { return state().language; }

} // namespace tramelo::ui
