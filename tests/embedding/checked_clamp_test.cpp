/*
 * Fixes what the clamps do with bad input: unusable bounds throw, while an unusable value is
 * brought into range.
 */
#include "embedding/common/checked_clamp.h"

#include <gtest/gtest.h>
#include <limits>

namespace
{
TEST(CheckedClamp, CrossedBoundsThrowInsteadOfUndefinedBehaviour)
{
    EXPECT_THROW(tramelo::checkedClamp(5, 10, 0), std::invalid_argument);
    // Comparisons with NaN are false, so a check for low > high alone would accept this bound.
    EXPECT_THROW(tramelo::checkedClamp(0.5, std::numeric_limits<double>::quiet_NaN(), 1.0), std::invalid_argument);
}

TEST(CheckedClamp, NonFiniteValuesNeverPass)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(tramelo::checkedClamp(nan, 0.0, 3.0), 0.0);
    EXPECT_EQ(tramelo::checkedClamp(inf, 0.0, 3.0), 3.0);
    EXPECT_EQ(tramelo::checkedClamp(-inf, 0.0, 3.0), 0.0);
    // Only NaN takes the fallback; infinity still goes to the bound.
    EXPECT_EQ(tramelo::finiteClamp(nan, 0.0, 1.0, 0.5), 0.5);
    EXPECT_EQ(tramelo::finiteClamp(inf, 0.0, 1.0, 0.5), 1.0);
}
} // namespace
