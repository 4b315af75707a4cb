#include "app/helpers/project_name_confirmation.h"

#include "app/ui/tr.h"
#include "app/widgets/app_dialog_body.h"
#include "tests/app/widgets/kit_test_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
L10nContext contextIn(const char* language)
{
    return L10nContext { Locale::parse(language), nullptr };
}

// The message is translated before the name goes in, so every language sees
// its own sentence with the name untouched.
TEST(ProjectNameConfirmationTest, OffersTheFreeNameInTheUsersLanguage)
{
    struct Case
    {
        const char* language;
        std::string title;
        std::string message;
    };
    const Case cases[] = {
        { "en", "Project name already exists", "Save as “Song #1” instead?" },
        { "ko", "같은 이름의 프로젝트가 이미 있습니다", "대신 “Song #1”(으)로 저장할까요?" },
        { "ja", "同じ名前のプロジェクトが既にあります", "代わりに「Song #1」として保存しますか?" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        ConfirmDialogRequest shown;
        const auto answer = confirmProjectNameConflict([&](const ConfirmDialogRequest& request) {
            shown = request;
            return async::Task<bool>::completed(true);
        },
                                                       contextIn(c.language), "Song #1");
        ASSERT_TRUE(answer.isDone());
        EXPECT_TRUE(answer.outcome().value());
        EXPECT_EQ(shown.title, c.title);
        EXPECT_EQ(shown.message, c.message);
        // The dialog translates its button labels itself.
        EXPECT_EQ(shown.confirmLabel, "Save Anyway");
        EXPECT_EQ(shown.cancelLabel, "Cancel");
    }

    const auto declined = confirmProjectNameConflict([](const ConfirmDialogRequest&) { return async::Task<bool>::completed(false); },
                                                     contextIn("en"), "x");
    EXPECT_FALSE(declined.outcome().value());
    EXPECT_FALSE(confirmProjectNameConflict({}, contextIn("en"), "x").outcome().value());
}

class ProjectNameConfirmationDialogTest : public testing::KitTest
{
protected:
    widgets::AppDialogBody* body()
    {
        auto* route = navigator.currentRoute();
        if (route == nullptr)
            return nullptr;
        widgets::AppDialogBody* found = nullptr;
        std::function<void(juce::Component&)> search = [&](juce::Component& c) {
            if (auto* b = dynamic_cast<widgets::AppDialogBody*>(&c))
                found = b;
            for (auto* child : c.getChildren())
                search(*child);
        };
        search(*route);
        return found;
    }
};

// The asynchronous question reaches the kit's confirm dialog: the user's
// language on screen, and the answer arrives once the user has pressed a
// button. The confirm button saves under the offered name, so its label must
// not read as keeping the name the user typed.
TEST_F(ProjectNameConfirmationDialogTest, TheKitDialogShowsTheQuestionAndAnswersWhenClosed)
{
    struct Case
    {
        const char* language;
        const char* title;
        const char* message;
        const char* cancel;
        const char* confirm;
    };
    const Case cases[] = {
        { "ko", "같은 이름의 프로젝트가 이미 있습니다", "대신 “Song #1”(으)로 저장할까요?", "취소", "그래도 저장" },
        { "ja", "同じ名前のプロジェクトが既にあります", "代わりに「Song #1」として保存しますか?", "キャンセル", "それでも保存" },
    };
    for (const auto& c : cases)
        for (const bool confirm : { true, false })
        {
            SCOPED_TRACE(std::string(c.language) + (confirm ? " confirmed" : " cancelled"));
            ui::Translation::setLanguage(c.language);
            const auto answer = confirmProjectNameConflict(appConfirmDialogPresenter(&home), contextIn(c.language), "Song #1");
            auto* shown = body();
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->getTitle().getText(), juce::String::fromUTF8(c.title));
            EXPECT_EQ(shown->getMessage().getText(), juce::String::fromUTF8(c.message));
            EXPECT_EQ(shown->getButton(0).getTitle(), juce::String::fromUTF8(c.cancel));
            EXPECT_EQ(shown->getButton(1).getTitle(), juce::String::fromUTF8(c.confirm));
            EXPECT_FALSE(answer.isDone());

            shown->getButton(confirm ? 1 : 0).onPressed();
            ASSERT_TRUE(pumpUntil([&] { return answer.isDone(); }));
            EXPECT_EQ(answer.outcome().value(), confirm);
            settle();
        }
    ui::Translation::setLanguage("en");

    // Outside a navigator nothing shows and the answer is no.
    juce::Component loose;
    const auto unanswered = confirmProjectNameConflict(appConfirmDialogPresenter(&loose), contextIn("en"), "x");
    ASSERT_TRUE(pumpUntil([&] { return unanswered.isDone(); }));
    EXPECT_FALSE(unanswered.outcome().value());
}

} // namespace
} // namespace tramelo
