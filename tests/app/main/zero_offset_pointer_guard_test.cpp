#include "app/main/zero_offset_pointer_guard.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
TEST(ZeroOffsetPointerGuardTest, OnlyTheOriginIsRefusedOnceInstalled)
{
    juce::Component content;
    ZeroOffsetPointerGuard guard;
    guard.setBounds(0, 0, 200, 100);
    guard.setVisible(true);
    guard.setContent(&content);
    EXPECT_EQ(content.getBounds(), guard.getLocalBounds());

    ZeroOffsetPointerGuard::install();
    ZeroOffsetPointerGuard::install(); // idempotent
    ASSERT_TRUE(ZeroOffsetPointerGuard::isInstalled());

    struct Case
    {
        juce::Point<float> position;
        bool reachesContent;
    };
    const Case cases[] = {
        { { 0.0f, 0.0f }, false },
        { { 0.0f, 1.0f }, true },
        { { 1.0f, 0.0f }, true },
        { { 199.0f, 99.0f }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(guard.getComponentAt(c.position) == &content, c.reachesContent) << c.position.toString();

    guard.setContent(nullptr);
}

// The guard only ever refuses: where its view takes no press, neither does
// the guard, so the press reaches what lies beside or beneath it.
TEST(ZeroOffsetPointerGuardTest, NeverTakesAPressItsViewDoesNot)
{
    ZeroOffsetPointerGuard::install();
    juce::Component content;
    content.setInterceptsMouseClicks(false, false);
    ZeroOffsetPointerGuard guard;
    guard.setBounds(0, 0, 200, 100);
    guard.setVisible(true);

    const juce::Point<float> points[] = { { 0.0f, 0.0f }, { 50.0f, 50.0f }, { 199.0f, 99.0f } };
    for (const auto& p : points)
        EXPECT_EQ(guard.getComponentAt(p), nullptr) << "empty at " << p.toString();

    guard.setContent(&content);
    EXPECT_EQ(content.getBounds(), guard.getLocalBounds());
    for (const auto& p : points)
        EXPECT_EQ(guard.getComponentAt(p), nullptr) << "over a view taking no press at " << p.toString();
    guard.setContent(nullptr);
}

} // namespace
} // namespace tramelo
