#include "tests/runner/end_to_end_fixtures.h"

namespace tramelo
{
namespace
{

// A suite of its own: the shared fixture is a different class in every file.
class TextFieldMenuEndToEndTest : public TrameloWindowFlowTest
{
};

// A text field's right-click menu is the framework's; in Korean it reads Korean.
TEST_F(TextFieldMenuEndToEndTest, ATextFieldsRightClickMenuSpeaksTheUsersLanguage)
{
    std::filesystem::remove(probeFile());
    std::filesystem::remove(mapFile());
    launch({}, { "TRAMELO_API_BASE_URL=" + backend->url(), toolsFirstOnPath(), "LANG=ko_KR.UTF-8" });
    ASSERT_TRUE(awaitStage("signed_out"));

    const auto field = awaitShown(fieldLabelled("이메일 또는 사용자 이름"));
    ASSERT_TRUE(field.has_value()) << "the sign-in page's first field never showed in Korean";
    ASSERT_TRUE(input.rightClick(field->bounds.getCentre()));
    for (const std::string item : { "자르기", "복사", "붙여넣기", "삭제", "모두 선택", "실행 취소", "다시 실행" })
        EXPECT_TRUE(awaitShown(withTitle(item), stepLimitMs, false).has_value()) << "the menu has no \"" << item << "\"";
    EXPECT_FALSE(shows(withTitle("Select All"))()) << "the menu still speaks English";
    testing::saveDebugPng(xvfb.captureScreen({ 0, 0, 1600, 1000 }), "text_field_menu_ko");

    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(withTitle("모두 선택")), stepLimitMs)) << "the menu never closed";
    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
