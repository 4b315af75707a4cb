#include "app/l10n/l10n.h"

#include "app/l10n/l10n_table.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include <pthread.h>

namespace tramelo
{
namespace
{
L10nContext contextIn(const char* language)
{
    return L10nContext { Locale { language, {} }, nullptr };
}

// Runs the work on a thread of a small stack and waits for it.
void runOnSmallStack(const std::function<void()>& work)
{
    pthread_attr_t attributes;
    ASSERT_EQ(::pthread_attr_init(&attributes), 0);
    ASSERT_EQ(::pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(::pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    ::pthread_attr_destroy(&attributes);
    ASSERT_EQ(::pthread_join(thread, nullptr), 0);
}

TEST(L10nTest, TranslatesThroughTheLanguageThenEnglishThenTheTextItself)
{
    EXPECT_EQ(L10n::translate(contextIn("ko"), "Try again"), "다시 시도");
    EXPECT_EQ(L10n::translate(contextIn("ja"), "Try again"), "再試行");
    EXPECT_EQ(L10n::translate(contextIn("en"), "Try again"), "Try again");
    EXPECT_EQ(L10n::translate(contextIn("ko"), "Nothing translates this"), "Nothing translates this");
    // A regional or unsupported scope locale resolves first.
    EXPECT_EQ(L10n::translate(L10nContext { Locale { "ko", "KR" }, nullptr }, "Try again"), "다시 시도");
    EXPECT_EQ(L10n::translate(contextIn("fr"), "Try again"), "Try again");
}

TEST(L10nTest, WithoutScopeOrProviderFollowsTheSystemLanguage)
{
    const char* names[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names)
    {
        const char* value = std::getenv(name);
        saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }

    ::setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(L10n::translate(L10nContext {}, "Try again"), "再試行");
    ::setenv("LANG", "fr_FR.UTF-8", 1);
    EXPECT_EQ(L10n::getDeviceLocale(L10nContext {}), (Locale { "en", {} }));
    // The first supported one of the preferred languages decides, as when the provider loads.
    ::setenv("LANGUAGE", "fr:ja", 1);
    EXPECT_EQ(L10n::getDeviceLocale(L10nContext {}), (Locale { "ja", {} }));

    for (size_t index = 0; index < saved.size(); ++index)
    {
        if (saved[index].has_value())
            ::setenv(names[index], saved[index]->c_str(), 1);
        else
            ::unsetenv(names[index]);
    }
}

TEST(L10nTest, LookupOrderPrefersTheSupplementaryTableAndFallsBackToEnglish)
{
    const L10nEntry supplementaryRows[] = { { "Shared", "보충", "" } };
    const L10nEntry generalRows[] = { { "Shared", "일반", "一般" }, { "English only", "", "" } };
    const L10nTable supplementary { supplementaryRows };
    const L10nTable general { generalRows };

    EXPECT_EQ(L10nTable::lookUp(supplementary, general, "ko", "Shared"), "보충");
    EXPECT_EQ(L10nTable::lookUp(supplementary, general, "ja", "Shared"), "一般");
    EXPECT_EQ(L10nTable::lookUp(supplementary, general, "ja", "English only"), "English only");
    EXPECT_EQ(L10nTable::lookUp(supplementary, general, "ko", "Unknown"), std::nullopt);
}

// The same English with another meaning takes its own row; English shows
// the text, and the text alone keeps its translation.
TEST(L10nTest, ATextInContextHasItsOwnTranslation)
{
    const struct
    {
        const char* language;
        const char* inContext;
        const char* alone;
    } cases[] = { { "en", "Clear", "Clear" }, { "ko", "이상 없음", "지우기" }, { "ja", "問題なし", "クリア" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(L10n::translateInContext(contextIn(c.language), "project recovery badge", "Clear"), c.inContext);
        EXPECT_EQ(L10n::translate(contextIn(c.language), "Clear"), c.alone);
        EXPECT_EQ(L10n::translateInContext(contextIn(c.language), "no such meaning", "Clear"), c.alone) << "the text's own row";
    }
}

TEST(L10nTest, FillsPlaceholdersAfterTranslation)
{
    EXPECT_EQ(L10n::translateWithParams(contextIn("ja"), "{count} replies", { { "count", "3" } }), "返信3件");
    EXPECT_EQ(L10n::translateWithParams(contextIn("en"), "{count} replies", { { "count", "3" } }), "3 replies");
    // Values are plain text, placed as they are; a missing value stays visible.
    EXPECT_EQ(L10n::translateWithParams(contextIn("ko"), "Save as “{name}” instead?", { { "name", "Try again $1 \\1" } }),
              "대신 “Try again $1 \\1”(으)로 저장할까요?");
    EXPECT_EQ(L10n::translateWithParams(contextIn("en"), "{a} and {b}", { { "a", "x" } }), "x and {b}");
    // Entries apply in order: a value holding a later placeholder is filled again.
    EXPECT_EQ(L10n::translateWithParams(contextIn("en"), "{a}", { { "a", "{b}{a}" }, { "b", "B" } }), "B{a}");
}

TEST(L10nTest, NamesLanguages)
{
    EXPECT_EQ(L10n::languageName(Locale { "en", {} }), "English");
    EXPECT_EQ(L10n::languageName(Locale { "ko", {} }), "한국어");
    EXPECT_EQ(L10n::languageName(Locale { "ja", {} }), "日本語");
    EXPECT_EQ(L10n::languageName(Locale { "de", {} }), "DE");
}

struct MessageCase
{
    const char* language;
    const char* text;
    const char* expected;
};

TEST(L10nTest, TimeOfDayAsEachLanguageWritesIt)
{
    struct Case
    {
        const char* language;
        int hour, minute;
        const char* shown;
    };
    const Case cases[] = {
        { "en", 9, 5, "9:05 AM" },  { "en", 0, 0, "12:00 AM" }, { "en", 12, 30, "12:30 PM" }, { "en", 23, 59, "11:59 PM" },
        { "ko", 9, 5, "오전 9:05" }, { "ko", 12, 0, "오후 12:00" }, { "ko", 13, 5, "오후 1:05" }, { "ja", 9, 5, "9:05" },
        { "ja", 0, 7, "0:07" },     { "ja", 13, 5, "13:05" },    { "fr", 13, 5, "1:05 PM" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(L10n::timeOfDay(Locale { c.language, {} }, c.hour, c.minute), c.shown) << c.language << " " << c.hour;

    // A moment is read in local time.
    const auto morning = juce::Time(2026, 11, 19, 9, 5, 42, 0, true).toMilliseconds();
    EXPECT_EQ(L10n::timeOfDay(contextIn("ko"), morning), "오전 9:05");
}

TEST(L10nTest, CloudProjectMessageTranslatesPieceByPiece)
{
    const MessageCase cases[] = {
        MessageCase { "ko", "Try again", "다시 시도" },
        MessageCase { "ko", "Upload failed: Bad state: Try again", "업로드 실패: 다시 시도" },
        MessageCase { "ko", "Bad state: Try again", "다시 시도" },
        MessageCase { "ko", "FormatException: Try again", "다시 시도" },
        // Known suffixes are recognised whatever the language; the leaked name still goes.
        MessageCase { "en", "Upload failed: Bad state: Try again", "Upload failed: Try again" },
        // Only a whole "Bad state" at the end of the prefix is dropped.
        MessageCase { "ko", "Not a Bad state: Try again", "Not a Bad state: 다시 시도" },
        MessageCase { "ko", "Publishing mix 2 of 5…", "믹스 게시 중 (2/5)…" },
        MessageCase { "ja", "Publishing mix 2 of 5: Try again · Upload failed", "ミックスを公開中 (2/5): 再試行 · アップロードに失敗しました" },
        // A known last suffix is handled before the template.
        MessageCase { "ja", "Publishing mix 2 of 5: Upload failed", "Publishing mix 2 of 5: アップロードに失敗しました" },
        MessageCase { "ko", "Upload failed Retry in 5s.", "업로드 실패 5초 후 다시 시도합니다." },
        MessageCase { "ko", "Try again\nPublishing mix 1 of 2…", "다시 시도\n믹스 게시 중 (1/2)…" },
        MessageCase { "ja", "Try again · Upload failed · Other", "再試行 · アップロードに失敗しました · Other" },
        // Anchored at both ends: "$" does not match before a final line break,
        // so that text is handled line by line and keeps its line break.
        MessageCase { "ko", "Publishing mix 2 of 5…\n", "믹스 게시 중 (2/5)…\n" },
        MessageCase { "ko", "Publishing mix 2 of 5x", "Publishing mix 2 of 5x" },
        MessageCase { "ko", "Something unknown", "Something unknown" },
        // The failure of every cloud check after a sign-out or a cancel.
        MessageCase { "ko", "Cloud opening was cancelled. Please try again.", "클라우드 열기가 취소되었습니다. 다시 시도해 주세요." },
        MessageCase { "ja", "Cloud opening was cancelled. Please try again.",
                      "クラウドからのオープンがキャンセルされました。もう一度お試しください。" },
        // Nested progress prefixes and trailing retry pieces, one to three
        // of each, alone and together.
        MessageCase { "en", "Upload failed Retry in 5s.", "Upload failed Retry in 5s." },
        MessageCase { "ko", "Upload failed Retry in 5s. Retry in 10s.", "업로드 실패 5초 후 다시 시도합니다. 10초 후 다시 시도합니다." },
        MessageCase { "ja", "Upload failed Retry in 1s. Retry in 2s. Retry in 3s.",
                      "アップロードに失敗しました 1秒後に再試行します。 2秒後に再試行します。 3秒後に再試行します。" },
        // A piece before which nothing is left, and a number that is no number.
        MessageCase { "ko", " Retry in 5s.", " 5초 후 다시 시도합니다." },
        MessageCase { "ko", "Upload failed Retry in 5s. Retry in xs.", "Upload failed Retry in 5s. Retry in xs." },
        MessageCase { "en", "Publishing mix 1 of 2: Upload failed Retry in 5s.", "Publishing mix 1 of 2: Upload failed Retry in 5s." },
        MessageCase { "ko", "Publishing mix 1 of 2: Publishing mix 3 of 4…", "믹스 게시 중 (1/2): 믹스 게시 중 (3/4)…" },
        MessageCase { "ja", "Publishing mix 1 of 2: Publishing mix 3 of 4: Publishing mix 5 of 6: Other",
                      "ミックスを公開中 (1/2): ミックスを公開中 (3/4): ミックスを公開中 (5/6): Other" },
        // Each piece's text goes through every step again: a known last
        // suffix, a progress prefix or a retry piece, in that order.
        MessageCase { "ko", "Publishing mix 1 of 2: Publishing mix 3 of 4… Retry in 5s. Retry in 6s.",
                      "믹스 게시 중 (1/2): 믹스 게시 중 (3/4)… 5초 후 다시 시도합니다. 6초 후 다시 시도합니다." },
        MessageCase { "ja", "Publishing mix 1 of 2: Publishing mix 3 of 4: Try again · Other Retry in 5s.",
                      "ミックスを公開中 (1/2): ミックスを公開中 (3/4): 再試行 · Other 5秒後に再試行します。" },
        MessageCase { "ko", "Publishing mix 1 of 2: Bad state: Try again Retry in 5s.", "믹스 게시 중 (1/2): 다시 시도 5초 후 다시 시도합니다." },
        MessageCase { "ko", "Publishing mix 1 of 2… Retry in 5s.", "믹스 게시 중 (1/2)… 5초 후 다시 시도합니다." },
        // The pieces live on one line; several lines go line by line.
        MessageCase { "ko", "Upload failed Retry in 5s.\nPublishing mix 1 of 2: Publishing mix 3 of 4…",
                      "업로드 실패 5초 후 다시 시도합니다.\n믹스 게시 중 (1/2): 믹스 게시 중 (3/4)…" },
        // Not valid UTF-8: no piece is recognised.
        MessageCase { "ko", "Upload failed\xff Retry in 5s.", "Upload failed\xff Retry in 5s." },
        MessageCase { "ko", "Publishing mix 1 of 2: \xff", "Publishing mix 1 of 2: \xff" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(L10n::cloudProjectMessage(contextIn(c.language), c.text), c.expected) << c.language << ": " << c.text;

    // The longest known suffix is still recognised after a long prefix.
    std::string_view longest;
    for (const auto& row : L10nTable::general().entries())
        if (! row.korean.empty() && row.english.find(": ") == std::string_view::npos && row.english.size() > longest.size())
            longest = row.english;
    const std::string prefix(3000, 'x');
    EXPECT_EQ(L10n::cloudProjectMessage(contextIn("ja"), prefix + ": " + std::string(longest)),
              prefix + ": " + L10n::translate(contextIn("ja"), longest));
}

// A cloud message can carry a server's text, which may repeat a piece any
// number of times. Run on a small stack so that a call per piece fails at once.
TEST(L10nTest, CloudProjectMessageOfAHugeRepetitionKeepsToASmallStack)
{
    constexpr int count = 200000;
    std::string failures;
    std::string retries = "Upload failed";
    std::string retriesShown = "업로드 실패";
    std::string nested;
    std::string nestedBefore;
    for (int i = 0; i < count; ++i)
    {
        retries += " Retry in 5s.";
        retriesShown += " 5초 후 다시 시도합니다.";
        nested += "Publishing mix 1 of 2: ";
        nestedBefore += "믹스 게시 중 (1/2): ";
        failures += "Upload failed: ";
    }
    std::string retriesResult;
    std::string nestedResult;
    std::string bothResult;
    std::string failuresResult;
    runOnSmallStack([&] {
        failuresResult = L10n::cloudProjectMessage(contextIn("ko"), failures + "Try again");
        retriesResult = L10n::cloudProjectMessage(contextIn("ko"), retries);
        nestedResult = L10n::cloudProjectMessage(contextIn("ko"), nested + "Try again · Upload failed");
        bothResult = L10n::cloudProjectMessage(contextIn("ko"), nested + retries);
    });
    EXPECT_TRUE(retriesResult == retriesShown);
    EXPECT_TRUE(nestedResult == nestedBefore + "다시 시도 · 업로드 실패");
    EXPECT_TRUE(bothResult == nestedBefore + retriesShown);
    // A known last suffix is still found at the end of a long text.
    EXPECT_TRUE(failuresResult == failures.substr(0, failures.size() - 2) + ": 다시 시도");
}

TEST(L10nTest, ProjectRecoveryMessageTranslatesNoticesKeepingNames)
{
    const MessageCase cases[] = {
        MessageCase { "ko", "Row 3 FX Missing Plugin", "행 3 FX 플러그인 없음" },
        MessageCase { "ko", "Row 3 FX: Reverb", "행 3 FX: Reverb" },
        MessageCase { "ja", "Row 12 FX Restored Approximately", "行 12 FX 近似的に復元されました" },
        MessageCase { "ko", "Row 3 FX: Missing Plugin", "행 3 FX: Missing Plugin" },
        MessageCase { "ja", "Instrument: Try again", "インストゥルメント: Try again" },
        MessageCase { "ko", "Master FX: Limiter", "마스터 FX: Limiter" },
        MessageCase { "ko", "Project opened: Row 2 FX Missing Plugin. See Project Settings for details.",
                      "프로젝트를 열었습니다: 행 2 FX 플러그인 없음. 자세한 내용은 프로젝트 설정에서 확인하세요." },
        MessageCase { "ja", "Project opened with 4 loading notices. See Project Settings for details.",
                      "プロジェクトを開きました (読み込みの通知: 4件)。詳細はプロジェクト設定で確認してください。" },
        // Only the last line of several is translated.
        MessageCase { "ko", "Row 1 FX: A\nRow 2 FX: B\nRow 3 FX Missing Plugin", "Row 1 FX: A\nRow 2 FX: B\n행 3 FX 플러그인 없음" },
        MessageCase { "ko", "Row x FX: Reverb", "Row x FX: Reverb" },
        MessageCase { "en", "Row 3 FX: Reverb", "Row 3 FX: Reverb" },
        MessageCase { "ko", "Project opened: Some Clips Are Unavailable. See Project Settings for details.",
                      "프로젝트를 열었습니다: 일부 클립을 사용할 수 없습니다. 자세한 내용은 프로젝트 설정에서 확인하세요." },
        MessageCase { "ja",
                      "Tramelo kept 3 unavailable clips in the saved project (2 missing-media, 1 other). "
                      "They will be retried the next time the project opens.",
                      "Tramelo は利用できないクリップ 3 件を保存済みのプロジェクトに残しました (メディアなし 2 件, その他 1 件)。"
                      "次にプロジェクトを開くときに再試行します。" },
        MessageCase { "ko",
                      "Tramelo kept 1 unavailable clip in the saved project (1 device-capacity). "
                      "They will be retried the next time the project opens.",
                      "Tramelo가 사용할 수 없는 클립 1개를 저장된 프로젝트에 보관했습니다 (장치 용량 초과 1개). "
                      "다음에 프로젝트를 열 때 다시 시도합니다." },
        MessageCase { "ko",
                      "Tramelo kept 4 unavailable clips in the saved project (2 missing-media, 1 device-capacity, 1 other). "
                      "They will be retried the next time the project opens.",
                      "Tramelo가 사용할 수 없는 클립 4개를 저장된 프로젝트에 보관했습니다 (미디어 없음 2개, 장치 용량 초과 1개, 기타 1개). "
                      "다음에 프로젝트를 열 때 다시 시도합니다." },
        // English keeps its own words; a part word without a translation stays as it is.
        MessageCase { "en",
                      "Tramelo kept 4 unavailable clips in the saved project (2 missing-media, 1 device-capacity, 1 other). "
                      "They will be retried the next time the project opens.",
                      "Tramelo kept 4 unavailable clips in the saved project (2 missing-media, 1 device-capacity, 1 other). "
                      "They will be retried the next time the project opens." },
        MessageCase { "ja",
                      "Tramelo kept 2 unavailable clips in the saved project (2 misplaced). "
                      "They will be retried the next time the project opens.",
                      "Tramelo は利用できないクリップ 2 件を保存済みのプロジェクトに残しました (2 misplaced)。"
                      "次にプロジェクトを開くときに再試行します。" },
        MessageCase { "ja", "Synth (vst3:Synth)\nThe MIDI clip and saved plugin state were kept, but the live instrument could not be restored.",
                      "Synth (vst3:Synth)\nMIDIクリップと保存されたプラグインの状態は保持しましたが、ライブのインストゥルメントは復元できませんでした。" },
        MessageCase { "ko", "Instrument Plugin Missing", "악기 플러그인 없음" },
        MessageCase { "ja", "Tramelo reopened \"Pad \"X\"\" but could not reapply its saved plugin state exactly.",
                      "Tramelo は「Pad \"X\"」を再度開きましたが、保存されたプラグインの状態を正確に再適用できませんでした。" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(L10n::projectRecoveryMessage(contextIn(c.language), c.text), c.expected) << c.language << ": " << c.text;
}

// A notice carries names from the project file, which may hold any number
// of line breaks (a shared project's instrument name, say): its last line
// is still translated, without a call or a look-up of the whole rest per line.
TEST(L10nTest, ProjectRecoveryMessageOfAHugeNumberOfLinesTranslatesTheLast)
{
    std::string name;
    for (int i = 0; i < 300000; ++i)
        name += "x\n";
    const std::string last = "The MIDI clip and saved plugin state were kept, but the live instrument could not be restored.";
    const auto shown = L10n::projectRecoveryMessage(contextIn("ja"), name + last);
    EXPECT_EQ(shown, name + L10n::translate(contextIn("ja"), last));
    EXPECT_NE(L10n::translate(contextIn("ja"), last), last);
}

TEST(L10nTest, AccountMessageTranslatesAroundTheCarriedValue)
{
    const MessageCase cases[] = {
        MessageCase { "ko", "Sign-in failed (500). Please try again.", "로그인에 실패했습니다 (500). 다시 시도해 주세요." },
        MessageCase { "ja", "User bootstrap request failed (403).", "ユーザー情報の取得に失敗しました (403)。" },
        MessageCase { "ko", "This account uses KakaoTalk sign-in. Password login is not available for it yet.",
                      "이 계정은 KakaoTalk 로그인을 사용합니다. 이 계정에서는 아직 비밀번호 로그인을 사용할 수 없습니다." },
        MessageCase { "ja", "User profile field \"username\" is not text.",
                      "ユーザープロフィールの項目 \"username\" がテキストではありません。" },
        MessageCase { "ja", "Feedback submission failed (429).", "フィードバックを送信できませんでした (429)。" },
        MessageCase { "ko", "Social sign-in failed (502). Please try again.", "소셜 로그인에 실패했습니다 (502). 다시 시도해 주세요." },
        MessageCase { "ja", "Social sign-in failed (502). Please try again.", "ソーシャルサインインに失敗しました (502)。もう一度お試しください。" },
        // A whole known text is translated as it is.
        MessageCase { "ko", "Authentication failed. Please try again.", "인증에 실패했습니다. 다시 시도해 주세요." },
        MessageCase { "ko", "Feedback service is unavailable right now.", "지금은 피드백을 보낼 수 없습니다." },
        MessageCase { "en", "Sign-in failed (500). Please try again.", "Sign-in failed (500). Please try again." },
        // Not a status code: left alone.
        MessageCase { "ko", "Sign-in failed (abc). Please try again.", "Sign-in failed (abc). Please try again." },
        // Refusals one a line are translated line by line.
        MessageCase { "ko", "Password must be at least 8 characters.\nPassword must include a number.",
                      "비밀번호는 8자 이상이어야 합니다.\n비밀번호에 숫자를 포함해야 합니다." },
        MessageCase { "ja", "Sign-in failed (500). Please try again.\nNot a known line",
                      "サインインに失敗しました (500)。もう一度お試しください。\nNot a known line" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(L10n::accountMessage(contextIn(c.language), c.text), c.expected) << c.language << ": " << c.text;
}

} // namespace
} // namespace tramelo
