/*
 * Drives a real EditorNotices against recorded surroundings and checks how a notice is translated,
 * replaced, held back and copied to the chat. NoticeEditor answers the service callbacks from its
 * own flags, host and chat vectors, so a test sets a flag, calls a show method and reads what
 * arrived. The flags are read again at each callback, which lets a test take the editor out of
 * sight after it was built. The closing suite takes the component that a notice left on the host
 * and compares its rendering with one stored image per language.
 */
#include "app/l10n/l10n.h"
#include "app/l10n/locale.h"
#include "app/widgets/app_snack_bar_content.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/expect_refused.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace tramelo
{
namespace
{

// The service lambdas hold this, so an instance has to stay at the address where it was
// constructed.
struct NoticeEditor
{
    explicit NoticeEditor(std::optional<std::string> language = std::nullopt)
    {
        EditorNotices::Services services;
        services.isMounted = [this] { return mounted; };
        services.leftInBackground = [this] { return inBackground; };
        services.noticeHost = [this] { return &host; };
        // The language is captured by copy because the constructor's parameter is gone by the time
        // the callback runs. Without a language the context carries no locale.
        services.l10nContext = [language] {
            return L10nContext { language.has_value() ? std::optional(Locale::parse(*language)) : std::nullopt, nullptr };
        };
        // Text and metadata are pushed together, so equal positions in the two vectors belong to
        // the same chat line.
        services.insertSystemChatText = [this](const std::string& text, const Json& metadata) {
            chatLines.push_back(text);
            chatMetadata.push_back(metadata);
        };
        notices = std::make_unique<EditorNotices>(std::move(services));
    }

    bool mounted = true;
    bool inBackground = false;
    testing::RecordingNoticeHost host;
    std::vector<std::string> chatLines;
    std::vector<Json> chatMetadata;
    // Declared last so that it is destroyed first, while the host, flags and vectors its callbacks
    // point to still exist.
    std::unique_ptr<EditorNotices> notices;
};

// Notices are components, so these run with a message loop.
class EditorNoticesTest : public testing::MessageLoopTest
{
};

TEST_F(EditorNoticesTest, PatternsTranslateTheFixedWordsAndKeepTheValues)
{
    // Each row is put to three editors. A number or name inside the message survives translation
    // (128, 2, Pad), whereas "this instrument" standing in the place of a name is translated
    // itself. The last row matches no pattern and comes back unchanged in each language.
    const struct
    {
        const char* message;
        const char* english;
        const char* korean;
        const char* japanese;
    } cases[] = {
        { "Project tempo set to 128 BPM.", "Project tempo set to 128 BPM.", "프로젝트 템포 설정: 128 BPM.", "プロジェクトのテンポを設定: 128 BPM." },
        // A fractional tempo is not a whole number: no pattern, shown as is.
        { "Project tempo set to 128.5 BPM.", "Project tempo set to 128.5 BPM.", "Project tempo set to 128.5 BPM.",
          "Project tempo set to 128.5 BPM." },
        { "Shifted MIDI notes up by 2 semitones.", "Shifted MIDI notes up by 2 semitones.", "MIDI 노트 이동: 위로 이동량 2 semitones.",
          "MIDIノートを移動: 上へ 移動量 2 semitones." },
        { "Created 3 kick-synced sidechain clips.", "Created 3 kick-synced sidechain clips.", "생성됨: 3 개의 킥 동기 사이드체인 클립.",
          "作成: 3 個のキック同期サイドチェーンクリップ。" },
        { "Created stems for 2 clips.", "Created stems for 2 clips.", "스템 생성: 2 개 클립.", "ステムを作成: 2 個のクリップ。" },
        { "Extended MIDI clip to 4 bars.", "Extended MIDI clip to 4 bars.", "MIDI 클립 연장: 4 bars.", "MIDIクリップを延長: 4 bars." },
        { "Could not load Pad for live MIDI playback.", "Could not load Pad for live MIDI playback.",
          "실시간 MIDI 재생을 위해 Pad을(를) 불러오지 못했습니다.", "ライブMIDI再生用にPadを読み込めませんでした。" },
        { "Could not load this instrument for live MIDI playback.", "Could not load this instrument for live MIDI playback.",
          "실시간 MIDI 재생을 위해 이 악기을(를) 불러오지 못했습니다.", "ライブMIDI再生用にこのインストゥルメントを読み込めませんでした。" },
        { "Something else.", "Something else.", "Something else.", "Something else." },
    };
    NoticeEditor english("en");
    NoticeEditor korean("ko");
    NoticeEditor japanese("ja");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(english.notices->localizedNoticeMessage(c.message), c.english);
        EXPECT_EQ(korean.notices->localizedNoticeMessage(c.message), c.korean);
        EXPECT_EQ(japanese.notices->localizedNoticeMessage(c.message), c.japanese);
    }
}

TEST_F(EditorNoticesTest, CloudProjectTextWinsOverThePatterns)
{
    NoticeEditor korean("ko");
    const std::string message = "Upload failed";
    // The expected text is looked up rather than written out, so rewording the table's entry does
    // not break this test.
    const auto cloud = L10n::cloudProjectMessage(L10nContext { Locale::parse("ko"), nullptr }, message);
    // A lookup that returned the message itself would let the comparison below pass even for a
    // notice that skipped the table.
    ASSERT_NE(cloud, message) << "the cloud project table no longer holds this text";
    EXPECT_EQ(korean.notices->localizedNoticeMessage(message), cloud);
}

TEST_F(EditorNoticesTest, ANewerNoticeReplacesTheShownOne)
{
    NoticeEditor editor("en");
    editor.notices->showSmallNotice("First.");
    editor.notices->showSmallNotice("Second.");

    EXPECT_EQ(editor.host.currentText(), "Second.");
    EXPECT_EQ(editor.host.shown, 2);
    // Two shows give two hides: the first notice is preceded by a hide as well, though nothing was
    // on screen yet.
    EXPECT_EQ(editor.host.hides, 2);
    EXPECT_EQ(editor.host.durations, (std::vector<int> { 2000, 2000 }));
}

TEST_F(EditorNoticesTest, TheAppsSnackBarShowsForItsDefaultFourSeconds)
{
    NoticeEditor editor("en");
    editor.notices->showDefaultSnackBar("Clip tempo mode turned off.");
    EXPECT_EQ(editor.host.currentText(), "Clip tempo mode turned off.");
    EXPECT_EQ(editor.host.durations, (std::vector<int> { 4000 }));
}

// An editor unmounted, or left in the background while the user is on
// another screen, shows no notice by any of its ways and records nothing in
// the chat; nor does it lend its host to a notice of its own making.
TEST_F(EditorNoticesTest, AnEditorOutOfSightShowsAndRecordsNothing)
{
    // The second editor is still mounted, so each of the two conditions has to hold a notice back
    // on its own.
    const struct
    {
        const char* name;
        bool mounted;
        bool inBackground;
    } editors[] = { { "unmounted", false, false }, { "left in the background", true, true } };
    const struct
    {
        const char* name;
        std::function<void(EditorNotices&)> show;
    } ways[] = {
        { "small notice", [](EditorNotices& n) { n.showSmallNotice("Too late."); } },
        { "app snack bar", [](EditorNotices& n) { n.showAppSnackBar("Too late."); } },
        { "default snack bar", [](EditorNotices& n) { n.showDefaultSnackBar("Too late."); } },
        { "translated snack bar", [](EditorNotices& n) { n.showTranslatedSnackBar("Too late.", 2000); } },
        { "queued snack bar", [](EditorNotices& n) { n.queueTranslatedSnackBar("Too late.", 2000); } },
    };
    for (const auto& e : editors)
        for (const auto& way : ways)
        {
            SCOPED_TRACE(std::string(e.name) + ", " + way.name);
            // A new editor for each of the ten pairs keeps the counters at zero, so one way's
            // result cannot hide another's.
            NoticeEditor editor("en");
            // With a capture open a notice would also go to the chat. Without this line the check
            // for an empty chat would hold for a visible editor too.
            editor.notices->beginAssistantNoticeCapture(false);
            editor.mounted = e.mounted;
            editor.inBackground = e.inBackground;
            way.show(*editor.notices);

            EXPECT_EQ(editor.host.shown, 0);
            EXPECT_EQ(editor.host.hides, 0);
            EXPECT_TRUE(editor.chatLines.empty());
            // The noticeHost service still returns the host's address here, so the null comes from
            // EditorNotices' own check of the two flags.
            EXPECT_EQ(editor.notices->host(), nullptr);
        }
}

// Whether the editor is out of sight decides whether a notice is shown at
// all: notices made without knowing it would speak of a project left behind,
// and every text is shown in the editor's language.
TEST(EditorNoticesServices, EveryServiceButTheChatIsRequired)
{
    using Services = EditorNotices::Services;
    // The callback must be set, but what it returns may be null. insertSystemChatText is left out
    // because it is the one optional service.
    const auto complete = [] {
        Services services;
        services.noticeHost = [] { return static_cast<EditorNoticeHost*>(nullptr); };
        services.isMounted = [] { return true; };
        services.l10nContext = [] { return L10nContext {}; };
        services.leftInBackground = [] { return false; };
        return services;
    };
    // Each row clears one callback of a complete set, so a refusal can be put down to that
    // callback alone.
    testing::expectEachRefused<Services>(
        {
            { "noticeHost", [](Services& s) { s.noticeHost = nullptr; } },
            { "isMounted", [](Services& s) { s.isMounted = nullptr; } },
            { "l10nContext", [](Services& s) { s.l10nContext = nullptr; } },
            { "leftInBackground", [](Services& s) { s.leftInBackground = nullptr; } },
        },
        complete, [](Services services) { EditorNotices notices(std::move(services)); });
}

TEST_F(EditorNoticesTest, AssistantActionsCaptureTheirNotices)
{
    // A Korean editor tells the two texts apart: captured notices must stay English while the
    // snack bar is translated.
    NoticeEditor editor("ko");
    editor.notices->showSmallNotice("Outside any action.");
    EXPECT_TRUE(editor.chatLines.empty());

    // A plan bundle gathers its notices, once each, in English.
    editor.notices->beginAssistantNoticeCapture(true);
    // Four notices leave two entries: the first is trimmed and then equals the second, which is
    // dropped as a duplicate, and the blank one is not collected.
    for (const auto* message : { " Project tempo set to 128 BPM. ", "Project tempo set to 128 BPM.", "  ", "Row added." })
        editor.notices->showSmallNotice(message);
    // An action dispatched inside it still collects into the bundle's buffer.
    editor.notices->beginAssistantNoticeCapture(false);
    // The innermost capture decides where a notice goes. This one was opened with false, so the
    // text becomes a chat line and appears in neither returned list.
    editor.notices->showSmallNotice("Straight to chat.");
    // Captures close in reverse order: the first end belongs to the inner action and returns
    // nothing, the second returns the bundle's list. Each begin needs its end for the depth to
    // come back to zero.
    EXPECT_EQ(editor.notices->endAssistantNoticeCapture(), std::vector<std::string> {});
    EXPECT_EQ(editor.notices->endAssistantNoticeCapture(),
              (std::vector<std::string> { "Project tempo set to 128 BPM.", "Row added." }));
    EXPECT_EQ(editor.notices->assistantNoticeCaptureDepth(), 0);

    EXPECT_EQ(editor.chatLines, (std::vector<std::string> { "\u2022 Straight to chat. \u2022" }));
    EXPECT_EQ(editor.chatMetadata.at(0).dump(), R"({"source":"daw_assistant_action_notice"})");
    // The snack bar itself is localised.
    EXPECT_EQ(editor.host.currentText(), "Straight to chat.");
}

class EditorNoticeSnapshotTest : public testing::KitTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(EditorNoticeSnapshotTest, NoticeLooksLikeItsGolden)
{
    NoticeEditor editor(GetParam());
    editor.notices->showSmallNotice("Shifted MIDI notes up by 2 semitones.");
    // Fatal, because the component is dereferenced below.
    ASSERT_NE(editor.host.current, nullptr);

    // Gives the notice a fixed dark ground and a 12 pixel margin: at 420 by 76 the child gets 396
    // by 52.
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF06080D)); }
        void resized() override
        {
            if (getNumChildComponents() > 0)
                getChildComponent(0)->setBounds(getLocalBounds().reduced(12));
        }
    } backdrop;
    // The backdrop does not take ownership of the component. It is declared after the editor and
    // so goes first, while the host's component is still there.
    backdrop.addAndMakeVisible(*editor.host.current);
    const auto image = tramelo::testing::renderOffscreen(backdrop, 420, 76);
    // The parameter completes the image's name, as in editor_small_notice_ko.
    const auto problem = tramelo::testing::compareWithGolden(image, juce::String("editor_small_notice_") + GetParam());
    EXPECT_TRUE(problem.isEmpty()) << problem;
}

// A language added here needs a golden image of its own.
INSTANTIATE_TEST_SUITE_P(Languages, EditorNoticeSnapshotTest, ::testing::Values("en", "ko", "ja"));

} // namespace
} // namespace tramelo
