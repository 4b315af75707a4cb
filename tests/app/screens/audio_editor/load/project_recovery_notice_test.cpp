// The notice an editor shows once after a load, the recovery dialog its
// action opens and the card that counts the notices, with what each says in
// English and Korean.
#include "app/l10n/l10n.h"
#include "app/l10n/locale.h"
#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/screens/audio_editor/frame/editor_desktop_popup_surface.h"
#include "app/screens/audio_editor/project_recovery_views.h"
#include "app/ui/kit_text.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/app_toast_body.h"
#include "app/widgets/project_recovery_dialog.h"
#include "app/widgets/project_recovery_launcher_card.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/expect_refused.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/offscreen_render.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <optional>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;
using Dialog = widgets::ProjectRecoveryDialog;

// Checks the notice, dialog and launcher card that an editor's state builds from its load issues
// and plug-in restore entries. The notice host keeps the last notice shown, and RecoveryEditor
// wires it into a state together with a dialog hook that keeps the shown frame and counts closes.
// Tests that go through the state fill in issues or entries first, then call projectLoad() and
// read back what arrived, because the content is read when it is built. Others build the options
// or the dialog directly.
class RecordingNoticeHost final : public EditorNoticeHost
{
public:
    void hideCurrentNotice() override
    {
        ++hides;
        // Dropping the recorded notice lets a test tell "hidden and nothing new shown" from
        // "hidden and replaced": in the first case the content stays null.
        current = {};
    }
    void showNotice(ui::ScaffoldMessenger::SnackBar notice) override { current = std::move(notice); }

    // Null when no notice is recorded and also when its content is another kind of component.
    widgets::AppToastBody* body() const { return dynamic_cast<widgets::AppToastBody*>(current.content.get()); }

    // Gives an empty string when there is no notice or its scrolled content is not a KitText, so a
    // wrong body fails the text comparison instead of crashing the test.
    juce::String text() const
    {
        auto* shown = body();
        auto* message = shown != nullptr ? dynamic_cast<ui::KitText*>(&shown->getScrollView().getContent()) : nullptr;
        return message != nullptr ? message->getText() : juce::String();
    }

    // Null both without a notice and for a notice that has no action button.
    juce::Button* action() const { return body() != nullptr ? dynamic_cast<juce::Button*>(body()->getActionButton()) : nullptr; }

    ui::ScaffoldMessenger::SnackBar current;
    int hides = 0;
};

// An editor state whose services record into this struct. The callbacks capture this, so an
// instance has to stay where it was built. A test sets up issues and entries through state and
// reads host, dialog, closes and events.
struct RecoveryEditor
{
    // Without canRetry the editor cannot run a plug-in restore retry: this device hosts no plug-ins.
    explicit RecoveryEditor(std::string language = "en", bool canRetry = true)
    {
        auto services = testing::editorServiceDoubles();
        // Read through this at the time of the call, so a test can switch mounted off after
        // construction.
        services.isMounted = [this] { return mounted; };
        services.noticeHost = [this] { return &host; };
        services.l10nContext = [language] { return L10nContext { Locale::parse(language), nullptr }; };
        if (canRetry)
            services.retryDesktopPluginRestore = [this] {
                // The label is chosen from the close count at the moment the retry runs, so the
                // recorded text proves the order: with one close already counted it is "retry
                // after close".
                events.push_back(closes > 0 ? "retry after close" : "retry while open");
                return async::Task<>::completed();
            };
        auto dialogs = testing::unansweredDialogs();
        dialogs.showDialog = [this](std::unique_ptr<juce::Component> shown) {
            // The frame takes ownership of what was shown, so opening another dialog destroys the
            // previous frame and the dialog inside it.
            frame.reset(dynamic_cast<EditorDesktopPopupSurface*>(shown.release()));
            dialog = frame != nullptr ? dynamic_cast<Dialog*>(&frame->getChild()) : nullptr;
            // The closer only counts. The frame stays alive after a close, so a test can go on
            // pressing buttons in the same dialog.
            return std::function<void()>([this] { ++closes; });
        };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), std::move(dialogs));
        // An editor that cannot retry lacks both the retry service and the hosting capability. The
        // capability is part of the state's objects, so it can be changed only once the state
        // exists.
        if (! canRetry)
            state->objects().platformCapabilities.externalPluginHosting = false;
    }

    bool mounted = true;
    RecordingNoticeHost host;
    // The desktop frame the dialog is shown in, and the dialog.
    std::unique_ptr<EditorDesktopPopupSurface> frame;
    // Not owned: it points into frame and is valid until the next dialog is shown.
    Dialog* dialog = nullptr;
    int closes = 0;
    std::vector<std::string> events;
    // Declared last so that it is destroyed first, while the host, the frame and the counters its
    // callbacks refer to still exist.
    std::unique_ptr<AudioEditorScreenState2> state;
};

// The default type, missing audio, does not bring a retry button; tests that need one pass a
// plug-in type.
ProjectLoadIssue issue(std::string title, ProjectLoadIssueType type = ProjectLoadIssueType::missingAudio)
{
    return { type, std::move(title), "What happened." };
}

class ProjectRecoveryNoticeTest : public testing::MessageLoopTest
{
};

// A single issue is named in the text, while several are only counted: A, B and C give "3 loading
// notices". Plug-ins that cannot be hosted replace either wording with the plug-in notice, which
// has an action and persists, unless the compatibility audio is in use.
TEST_F(ProjectRecoveryNoticeTest, TheNoticeAfterALoadSaysWhatTheLoadKeptOrRecovered)
{
    const struct
    {
        const char* name;
        std::string language;
        std::vector<ProjectLoadIssue> issues;
        // Set alone, this wins over the issue list: the case with issue A never mentions A in its
        // text.
        bool unhostedPlugins;
        // Set together with unhostedPlugins, this brings back the ordinary notice without an
        // action.
        bool compatibilityAudio;
        juce::String text;   // empty: nothing shown
        bool hasAction;
        bool persists;
    } cases[] = {
        { "one title", "en", { issue("Recovered Project Backup", ProjectLoadIssueType::recoveredFromBackup) }, false, false,
          "Project opened: Recovered Project Backup. See Project Settings for details.", false, false },
        { "one title in Korean", "ko", { issue("Some Clips Are Unavailable") }, false, false,
          juce::String::fromUTF8("프로젝트를 열었습니다: 일부 클립을 사용할 수 없습니다. 자세한 내용은 프로젝트 설정에서 확인하세요."), false, false },
        { "three titles", "en", { issue("A"), issue("B"), issue("C") }, false, false,
          "Project opened with 3 loading notices. See Project Settings for details.", false, false },
        { "unavailable plug-ins", "en", { issue("A") }, true, false,
          "Some plugins are unavailable. Their instruments are silent and effects are skipped. Your notes and settings are "
          "kept. See Project Settings for details.",
          true, true },
        { "the compatibility audio plays", "en", { issue("Recovered Project Backup") }, true, true,
          "Project opened: Recovered Project Backup. See Project Settings for details.", false, false },
        { "nothing to say", "en", {}, false, false, {}, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecoveryEditor editor(c.language);
        Access::loadIssues(*editor.state) = c.issues;
        editor.state->fields().provenance.sourceRequiresUnhostedPlugins = c.unhostedPlugins;
        editor.state->usingCompatibilityAudio = c.compatibilityAudio;
        editor.state->projectLoad().showProjectLoadRecoveryNoticeIfNeeded();
        // The hide is expected in the empty case too, so it must not depend on there being
        // something to say.
        EXPECT_EQ(editor.host.hides, 1) << "whatever was on screen goes first";
        if (c.text.isEmpty())
        {
            EXPECT_EQ(editor.host.current.content, nullptr);
            continue;
        }
        EXPECT_EQ(editor.host.text(), c.text);
        EXPECT_EQ(editor.host.action() != nullptr, c.hasAction);
        // The persisting notice carries the same duration as the others; only the persist flag
        // sets it apart.
        EXPECT_EQ(editor.host.current.durationMs, 8000);
        EXPECT_EQ(editor.host.current.persist, c.persists);
    }
}

// No load issue and no provenance flag is set here, so the restore entry alone has to bring up the
// notice. A failed entry does, a loaded one does not.
TEST_F(ProjectRecoveryNoticeTest, APluginRestoreThatDidNotLoadGivesThePluginNotice)
{
    for (const auto status : { HostedPluginRestoreStatus::failed, HostedPluginRestoreStatus::loaded })
    {
        const bool active = status != HostedPluginRestoreStatus::loaded;
        SCOPED_TRACE(active ? "not loaded" : "loaded");
        RecoveryEditor editor;
        HostedPluginRestoreEntry entry;
        entry.key = "midiInstrument|clipId:m|vst3:Synth";
        entry.status = status;
        Access::setHostedPluginRestoreEntry(*editor.state, entry);
        editor.state->projectLoad().showProjectLoadRecoveryNoticeIfNeeded();
        if (! active)
        {
            EXPECT_EQ(editor.host.current.content, nullptr);
            continue;
        }
        EXPECT_TRUE(editor.host.text().startsWith("Some plugins are unavailable.")) << editor.host.text();
        EXPECT_TRUE(editor.host.current.persist);
    }
}

TEST_F(ProjectRecoveryNoticeTest, AnEditorNoLongerShownShowsNothing)
{
    RecoveryEditor editor;
    Access::loadIssues(*editor.state) = { issue("Recovered Project Backup") };
    // The issue is already in place, so a mounted editor would show both the notice and the
    // dialog. Unmounted, it must not even hide the current notice, hence zero hides below.
    editor.mounted = false;
    editor.state->projectLoad().showProjectLoadRecoveryNoticeIfNeeded();
    editor.state->projectLoad().showProjectRecoveryDialog();
    EXPECT_EQ(editor.host.hides, 0);
    EXPECT_EQ(editor.host.current.content, nullptr);
    EXPECT_EQ(editor.dialog, nullptr);
}

// Follows the whole path: the notice's action opens the dialog, retry closes it and then runs the
// service, and the cross closes without another retry.
TEST_F(ProjectRecoveryNoticeTest, DetailsOpensTheDialogWhoseRetryClosesItBeforeRetrying)
{
    RecoveryEditor editor;
    // The two types matter: the plug-in issue brings the retry button, and the mixed pair shows
    // that the cards keep the order of the issues.
    Access::loadIssues(*editor.state) = { issue("Some Clips Are Unavailable"),
                                          issue("Master FX Missing Plugin", ProjectLoadIssueType::missingPlugin) };
    // This flag gives the notice its Details action; by themselves, two issues of other types
    // would only be counted in the text.
    editor.state->fields().provenance.sourceRequiresUnhostedPlugins = true;
    editor.state->projectLoad().showProjectLoadRecoveryNoticeIfNeeded();
    ASSERT_NE(editor.host.action(), nullptr);
    EXPECT_EQ(editor.host.action()->getButtonText(), "Details");
    editor.host.action()->onClick();

    ASSERT_NE(editor.dialog, nullptr);
    // 560 wide, 36 from the window's sides and 28 from its top and bottom at
    // most, its content 20 and 18 inside.
    for (const auto& [window, box] : std::vector<std::pair<juce::Rectangle<int>, juce::Rectangle<int>>> {
             { { 1280, 800 }, { 360, 0, 560, 0 } }, { { 500, 300 }, { 36, 28, 428, 244 } } })
    {
        // In the wide window the box is centred: (1280 - 560) / 2 = 360. In the small one the
        // margins limit it: 500 - 2 * 36 = 428 wide and 300 - 2 * 28 = 244 high. A height of 0 in
        // the table means that the height follows the content and is not checked.
        editor.frame->setBounds(window);
        const auto shown = editor.frame->boxBounds();
        EXPECT_EQ(shown.getX(), box.getX()) << window.toString();
        EXPECT_EQ(shown.getWidth(), box.getWidth()) << window.toString();
        if (box.getHeight() > 0)
        {
            EXPECT_EQ(shown.getY(), box.getY()) << window.toString();
            EXPECT_EQ(shown.getHeight(), box.getHeight()) << window.toString();
        }
        // The dialog's bounds are converted to the frame's coordinates first, so the inset holds
        // whatever components lie between the two. With 20 on each side the dialog is 560 - 40 =
        // 520 wide, or 428 - 40 = 388.
        EXPECT_EQ(editor.frame->getLocalArea(editor.dialog, editor.dialog->getLocalBounds()).getX() - shown.getX(), 20);
        EXPECT_EQ(editor.dialog->getWidth(), shown.getWidth() - 40);
    }
    const auto& cards = editor.dialog->getOptions().cards;
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].title, "Some Clips Are Unavailable");
    EXPECT_EQ(cards[1].title, "Master FX Missing Plugin");
    ASSERT_NE(editor.dialog->getRetryButton(), nullptr);
    editor.dialog->getRetryButton()->onClick();
    // Comparing the whole list also proves that one press retried exactly once.
    EXPECT_EQ(editor.events, std::vector<std::string> { "retry after close" });

    editor.dialog->getCloseButton().onClick();
    // One close came from retry and one from the cross. The second press is possible because the
    // recorded closer leaves the dialog in place.
    EXPECT_EQ(editor.closes, 2);
}

// A retry the editor cannot run is not offered: the dialog lists the
// plug-in issues without a button that would only close it.
TEST_F(ProjectRecoveryNoticeTest, WithoutAPluginRestoreRetryTheDialogOffersNone)
{
    RecoveryEditor editor("en", false);
    Access::loadIssues(*editor.state) = { issue("Master FX Missing Plugin", ProjectLoadIssueType::missingPlugin) };
    editor.state->projectLoad().showProjectRecoveryDialog();
    ASSERT_NE(editor.dialog, nullptr);
    ASSERT_EQ(editor.dialog->getOptions().cards.size(), 1u);
    // The same issue type brings a retry button in an editor that can retry, so its absence here
    // comes from the editor and not from the issue.
    EXPECT_EQ(editor.dialog->getRetryButton(), nullptr);
    EXPECT_FALSE(editor.dialog->getOptions().retryLabel.has_value());
}

// Builds the options without an editor state, so the issue types alone decide on retry: a missing
// plug-in or a partial restore offers it, while missing audio and a backup recovery do not.
TEST_F(ProjectRecoveryNoticeTest, TheDialogListsTheIssuesOrSaysThereAreNone)
{
    const struct
    {
        const char* name;
        std::string language;
        std::vector<ProjectLoadIssue> issues;
        std::vector<juce::String> titles;
        bool retry;
        juce::String closeTitle, retryTitle;
    } cases[] = {
        { "no issues", "en", {}, {}, false, "Close", {} },
        { "missing audio only", "en", { issue("Some Clips Are Unavailable") }, { "Some Clips Are Unavailable" }, false, "Close", {} },
        { "a partial plug-in restore", "en",
          { issue("Recovered Project Backup"), issue("Plugin State Restore Failed", ProjectLoadIssueType::partialPluginRestore) },
          { "Recovered Project Backup", "Plugin State Restore Failed" }, true, "Close", "Retry Desktop Plugin Restore" },
        { "Japanese", "ja", { issue("Recovered Project Backup") },
          { juce::String::fromUTF8("プロジェクトのバックアップから復元しました") }, false, juce::String::fromUTF8("閉じる"), {} },
        { "a missing plug-in in Korean", "ko", { issue("Master FX Missing Plugin", ProjectLoadIssueType::missingPlugin) },
          { juce::String::fromUTF8(L10n::projectRecoveryMessage(L10nContext { Locale::parse("ko"), nullptr }, "Master FX Missing Plugin").c_str()) },
          true, juce::String::fromUTF8("닫기"), juce::String::fromUTF8("데스크톱 플러그인 복원 다시 시도") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto options = projectRecoveryDialogOptions(c.issues, {}, L10nContext { Locale::parse(c.language), nullptr });
        options.onClose = [] {};
        // Supplied in every case, also where no button is expected: the retry label decides
        // whether the button exists, and a handler without a label must not create one.
        options.onRetry = [] {};
        std::vector<juce::String> titles;
        for (const auto& card : options.cards)
            titles.push_back(card.title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(options.retryLabel.has_value(), c.retry);

        Dialog dialog(options);
        // The button has no width to check until the dialog has been given a size and laid out.
        dialog.setSize(static_cast<int>(Dialog::width), static_cast<int>(dialog.getPreferredHeight(Dialog::width)));
        EXPECT_EQ(dialog.getRetryButton() != nullptr, c.retry);
        EXPECT_EQ(dialog.getCloseButton().getTitle(), c.closeTitle) << "what assistive technology reads for the cross";
        if (c.retry)
        {
            EXPECT_GT(dialog.getRetryButton()->getWidth(), 0) << "laid out below the cards";
            EXPECT_EQ(dialog.getRetryButton()->getTitle(), c.retryTitle);
        }
    }
    // The heading and the empty line are read from options without issues, the case in which the
    // dialog shows that line instead of cards.
    const auto japanese = projectRecoveryDialogOptions({}, {}, L10nContext { Locale::parse("ja"), nullptr });
    EXPECT_EQ(japanese.heading, juce::String::fromUTF8("プロジェクトの復元"));
    EXPECT_EQ(japanese.emptyText, juce::String::fromUTF8("このセッションには復元や不足しているアセットの通知はありません。"));
}

// Title and message are derived from the key, so "p" becomes "Instrument: p" and a card can be
// traced to its entry.
HostedPluginRestoreEntry restoreEntry(std::string key, HostedPluginRestoreStatus status)
{
    HostedPluginRestoreEntry entry;
    entry.title = "Instrument: " + key;
    entry.message = "Message of " + key;
    // Moved only after the title and message have read it; earlier, both could be built from an
    // emptied string.
    entry.key = std::move(key);
    entry.status = status;
    return entry;
}

// Pending and loading entries keep a mark of their own, partial and failed ones share the tinted
// warning, and loaded ones get no card. Issue cards follow the restores without a mark.
TEST_F(ProjectRecoveryNoticeTest, TheDialogListsRestoresThatHaveNotLoadedBeforeTheIssues)
{
    using Status = HostedPluginRestoreStatus;
    using Mark = Dialog::CardMark;
    struct Expected
    {
        juce::String title;
        Mark mark;
        bool orange;
        // Lets whole lists be compared at once, so a missing, extra or misplaced card fails as
        // well as a wrong mark.
        bool operator==(const Expected&) const = default;
    };
    const struct
    {
        const char* name;
        std::vector<HostedPluginRestoreEntry> entries;
        std::vector<ProjectLoadIssue> issues;
        std::vector<Expected> cards;   // none: the line instead
    } cases[] = {
        { "every status, in entry order",
          { restoreEntry("p", Status::pending), restoreEntry("l", Status::loading), restoreEntry("ok", Status::loaded),
            restoreEntry("part", Status::partial), restoreEntry("f", Status::failed) },
          { issue("Some Clips Are Unavailable") },
          { { "Instrument: p", Mark::pending, false },
            { "Instrument: l", Mark::loading, false },
            { "Instrument: part", Mark::warning, true },
            { "Instrument: f", Mark::warning, true },
            { "Some Clips Are Unavailable", Mark::none, false } } },
        { "restores still running and no issues", { restoreEntry("l", Status::loading) }, {},
          { { "Instrument: l", Mark::loading, false } } },
        { "every restore loaded and no issues", { restoreEntry("a", Status::loaded), restoreEntry("b", Status::loaded) }, {}, {} },
        { "every restore loaded with an issue", { restoreEntry("a", Status::loaded) }, { issue("Recovered Project Backup") },
          { { "Recovered Project Backup", Mark::none, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecoveryEditor editor;
        Access::loadIssues(*editor.state) = c.issues;
        // The entries go in one by one, and the cards must keep that order. The first case shows
        // that it is not key order: p comes before l, and part before f.
        for (const auto& entry : c.entries)
            Access::setHostedPluginRestoreEntry(*editor.state, entry);
        editor.state->projectLoad().showProjectRecoveryDialog();
        ASSERT_NE(editor.dialog, nullptr);
        std::vector<Expected> cards;
        // Only the fields that depend on the status are kept; the card bodies are checked in
        // another test.
        for (const auto& card : editor.dialog->getOptions().cards)
            cards.push_back({ card.title, card.mark, card.warningTint });
        EXPECT_EQ(cards, c.cards);
        if (c.cards.empty())
        {
            EXPECT_EQ(editor.dialog->getOptions().emptyText, "No recovery or missing-asset notices for this session.");
            EXPECT_EQ(editor.dialog->getRetryButton(), nullptr) << "only the header and the line";
        }
    }
}

// Walks one editor through changing restores and checks that the counts, the card and each newly
// opened dialog agree with the entries at that moment.
TEST_F(ProjectRecoveryNoticeTest, TheDialogAndTheCardReadTheRestoresAsTheyStandWhenBuilt)
{
    using Status = HostedPluginRestoreStatus;
    RecoveryEditor editor;
    Access::loadIssues(*editor.state) = { issue("A"), issue("B") };
    Access::setHostedPluginRestoreEntry(*editor.state, restoreEntry("a", Status::loading));
    Access::setHostedPluginRestoreEntry(*editor.state, restoreEntry("b", Status::failed));
    Access::setHostedPluginRestoreEntry(*editor.state, restoreEntry("c", Status::loaded));
    // The entries a (loading) and b (failed) count, while c has loaded and does not. With the
    // issues A and B the total is 2 + 2 = 4.
    EXPECT_EQ(editor.state->projectLoad().activePluginRestoreNoticeCount(), 2);
    EXPECT_EQ(editor.state->projectLoad().totalProjectRecoveryNoticeCount(), 4);
    const auto card = editor.state->projectLoad().buildProjectRecoveryLauncher();
    card->setBounds(0, 0, 360, 72);
    EXPECT_EQ(card->getBadgeText(), "4") << "two issues plus two restores not loaded";

    // The card's handler is called directly with a made-up event: one click at the origin that was
    // not a drag, which counts as a tap.
    card->mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0, card.get(),
                                   card.get(), juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));
    ASSERT_NE(editor.dialog, nullptr) << "a tap opens the dialog";
    // The cards are a and b from the restores, then the issues A and B.
    ASSERT_EQ(editor.dialog->getOptions().cards.size(), 4u);
    EXPECT_EQ(editor.dialog->getOptions().cards[0].mark, Dialog::CardMark::loading);
    EXPECT_EQ(editor.dialog->getOptions().cards[0].body, "Message of a");

    // The restore finished after the first dialog was built: a new one shows it loaded.
    Access::setHostedPluginRestoreEntry(*editor.state, restoreEntry("a", Status::loaded));
    // Opening again replaces the recorded frame, so editor.dialog now points to the new dialog.
    // Its cards are b, A and B, since a has loaded.
    editor.state->projectLoad().showProjectRecoveryDialog();
    ASSERT_EQ(editor.dialog->getOptions().cards.size(), 3u);
    EXPECT_EQ(editor.dialog->getOptions().cards[0].title, "Instrument: b");

    // With the issues gone and the last restore loaded, the total is zero and the badge shows a
    // word instead of a number.
    Access::loadIssues(*editor.state).clear();
    Access::setHostedPluginRestoreEntry(*editor.state, restoreEntry("b", Status::loaded));
    EXPECT_EQ(editor.state->projectLoad().buildProjectRecoveryLauncher()->getBadgeText(), "Clear");

    // Nothing to review, not the profile form's "erase".
    for (const auto& [language, badge] : { std::pair { "ko", "이상 없음" }, std::pair { "ja", "問題なし" } })
    {
        // A new editor has no issues and no restore entries, so its badge shows the zero state at
        // once.
        RecoveryEditor translated(language);
        EXPECT_EQ(translated.state->projectLoad().buildProjectRecoveryLauncher()->getBadgeText(), juce::String::fromUTF8(badge)) << language;
    }
}

TEST_F(ProjectRecoveryNoticeTest, TheDialogGrowsWithItsCardsAndScrollsPastItsHeight)
{
    Dialog::Options few;
    few.onClose = [] {};
    few.cards.push_back({ "One", "A detail" });
    // Starts as a copy, so the large dialog has the same first card plus 20 taller ones, 21 in
    // all.
    Dialog::Options many = few;
    for (int i = 0; i < 20; ++i)
        many.cards.push_back({ "Another", "A detail\nover two lines" });
    Dialog small(few), large(many);
    EXPECT_LT(small.getPreferredHeight(Dialog::width), large.getPreferredHeight(Dialog::width));

    // Far less height than 21 cards need, which forces the content to scroll.
    large.setSize(static_cast<int>(Dialog::width), 300);
    // Relies on the viewport being the dialog's last child. If another child is added after it,
    // the cast gives null and the assertion below stops the test.
    auto* viewport = dynamic_cast<juce::Viewport*>(large.getChildComponent(large.getNumChildComponents() - 1));
    ASSERT_NE(viewport, nullptr);
    EXPECT_GT(viewport->getViewedComponent()->getHeight(), viewport->getHeight());
}

// The close action is required in any case, the retry action only when a retry label asks for a
// button.
TEST_F(ProjectRecoveryNoticeTest, TheDialogRefusesACloseOrRetryButtonWithoutItsAction)
{
    // Each argument adds one part, so a case can leave out exactly the action it names: (false,
    // none, false) lacks only the required closer, and (true, "Retry", false) has a label with
    // nothing to run.
    const auto options = [](bool close, std::optional<juce::String> retryLabel, bool retry) {
        Dialog::Options o;
        if (close)
            o.onClose = [] {};
        o.retryLabel = std::move(retryLabel);
        if (retry)
            o.onRetry = [] {};
        return o;
    };
    const struct
    {
        const char* missing;
        Dialog::Options options;
    } cases[] = {
        { "onClose", options(false, std::nullopt, false) },
        { "onRetry", options(true, juce::String("Retry"), false) },
    };
    for (const auto& c : cases)
        tramelo::testing::expectRefusedWithout(c.missing, [&c] { Dialog dialog(c.options); });
    // Without a retry button there is no retry to ask for.
    EXPECT_NO_THROW(Dialog(options(true, std::nullopt, false)));
}

// Offscreen, in the frame the editor shows it in, compared with
// tests/golden/editor/recovery_dialog_<language>.png. Regenerate after an
// intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='ProjectRecoveryNoticeTest.Looks*'
TEST_F(ProjectRecoveryNoticeTest, LooksLikeItsGoldensInEveryLanguage)
{
    // Installed before anything is drawn, because the text in the images depends on the typefaces.
    ui::TypefaceSetup::install();
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        RecoveryEditor editor(language);
        // The plug-in issue puts the retry button into the image, so the goldens cover it as well
        // as the cards.
        Access::loadIssues(*editor.state) = { issue("Recovered Project Backup", ProjectLoadIssueType::recoveredFromBackup),
                                              issue("Master FX Missing Plugin", ProjectLoadIssueType::missingPlugin) };
        editor.state->projectLoad().showProjectRecoveryDialog();
        ASSERT_NE(editor.frame, nullptr);
        // An opaque background gives a fixed colour wherever the frame itself lets it show
        // through, so the pixels can be compared.
        struct Backdrop : juce::Component
        {
            void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF14161A)); }
        } backdrop;
        // Adding the frame as a child does not hand over ownership; it still belongs to the
        // editor.
        backdrop.addAndMakeVisible(*editor.frame);
        backdrop.setSize(760, 420);
        // Follows the backdrop's setSize, since the frame takes its bounds from the backdrop.
        editor.frame->setBounds(backdrop.getLocalBounds());
        // The language completes the image name, as in editor/recovery_dialog_ko. An empty result
        // means a match; otherwise the text describes the problem.
        const auto problem = testing::compareWithGolden(testing::renderOffscreen(backdrop, 760, 420), juce::String("editor/recovery_dialog_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
        // Detaches the frame while both components still exist, since the editor and not the
        // backdrop destroys it.
        backdrop.removeChildComponent(editor.frame.get());
    }
}

} // namespace
} // namespace tramelo
