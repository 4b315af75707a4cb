#include "app/helpers/media/fft_plans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace tramelo
{
namespace
{

// Every bin 0..N/2 against the transform's definition, for sizes from the
// smallest the plan takes to the largest a view asks for: each size runs
// its own mix of the stages taken in pairs and those taken one at a time.
TEST(RealFftPlanTest, BinsMatchTheDirectTransform)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (const int n : { 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048 })
    {
        SCOPED_TRACE(n);
        std::vector<float> x(static_cast<std::size_t>(n));
        for (auto& v : x)
            v = sample(random);
        std::vector<float> data(x);
        data.resize(static_cast<std::size_t>(n) + 2, 123.0f);
        fftPlanForSize(n).performRealOnlyForwardTransform(data.data());
        double largest = 0.0;
        for (int k = 0; k <= n / 2; ++k)
        {
            std::complex<double> expected;
            for (int t = 0; t < n; ++t)
                expected += static_cast<double>(x[static_cast<std::size_t>(t)])
                            * std::polar(1.0, -2.0 * std::numbers::pi * k * t / n);
            const std::complex<double> got(data[2 * static_cast<std::size_t>(k)], data[2 * static_cast<std::size_t>(k) + 1]);
            largest = std::max(largest, std::abs(got - expected));
        }
        // Float rounding over log2(N) stages of sums of up to N samples.
        EXPECT_LT(largest, 1e-5 * n);
    }
}

TEST(RealFftPlanTest, AFullScaleSineAtABinCentreIsOneBinOfHalfTheSizeAndAPlanIsKeptPerSize)
{
    constexpr int n = 1024;
    std::vector<float> data(n + 2);
    for (int t = 0; t < n; ++t)
        data[static_cast<std::size_t>(t)] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 10 * t / n));
    fftPlanForSize(n).performRealOnlyForwardTransform(data.data());
    for (int k = 0; k <= n / 2; ++k)
        EXPECT_NEAR(std::hypot(data[2 * static_cast<std::size_t>(k)], data[2 * static_cast<std::size_t>(k) + 1]), k == 10 ? n / 2.0 : 0.0, 1e-3)
            << k;

    EXPECT_EQ(&fftPlanForSize(n), &fftPlanForSize(n));
    EXPECT_EQ(fftPlanForSize(512).size(), 512);
    for (const int bad : { 0, 2, 3, 1000, -8 })
        EXPECT_THROW(fftPlanForSize(bad), std::invalid_argument) << bad;
}

} // namespace
} // namespace tramelo
