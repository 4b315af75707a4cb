/*
 * Checks the bytes that debug printing writes for a text and its newline.
 */
#include "app/core/debug_log.h"

#include "tests/support/debug_capture.h"

#include <gtest/gtest.h>

namespace
{
TEST(DebugLog, DebugPrintWritesTheTextAndANewlineAsOneWrite)
{
    const std::string cases[] = { "project loaded", "", "프로젝트 プロジェクト", std::string(5000, 'x') };
    for (const auto& text : cases)
    {
        SCOPED_TRACE(text.substr(0, 20));
        tramelo::testing::DebugCapture capture;
        tramelo::debugPrint(text);
        // Comparing the list of writes, not the joined text, catches a newline sent separately.
        EXPECT_EQ(capture.writes(), (std::vector<std::string> { text + "\n" }));
    }
}

TEST(DebugLog, KeepsBytesAfterAnEmbeddedNul)
{
    // A string_view carries its length: a NUL inside must not cut the line.
    tramelo::testing::DebugCapture capture;
    // Without the explicit 3 the view would end at the NUL.
    tramelo::debugPrint(std::string_view("a\0b", 3));
    EXPECT_EQ(capture.text(), std::string("a\0b\n", 4));
}
} // namespace
