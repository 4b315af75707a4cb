/*
 * Checks that wrap returns the very page it is given, compared by address, and a childless
 * component for a null page.
 */
#include "app/widgets/system_safe_viewport.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
TEST(TrameloSystemSafeViewportTest, DesktopPagesComeBackUnchangedAndAMissingPageIsAnEmptyBox)
{
    auto page = std::make_unique<juce::Label>();
    // Taken before the move, which leaves page null.
    auto* original = page.get();
    EXPECT_EQ(TrameloSystemSafeViewport::wrap(std::move(page)).get(), original);

    const auto empty = TrameloSystemSafeViewport::wrap(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getNumChildComponents(), 0);
}

} // namespace
} // namespace tramelo
