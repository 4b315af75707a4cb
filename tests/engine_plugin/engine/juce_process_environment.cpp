#include "tests/engine_plugin/engine/engine_test_support.h"

#include <gtest/gtest.h>

namespace tramelo_engine::testing
{
namespace
{
// JUCE is initialised before the first test, whatever the order. A timer
// started while no message manager exists (every built-in effect's parameter
// tree starts one) makes JUCE's timer thread but never runs it, and no timer
// of a later test in the process would fire.
class JuceProcessEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiseJuceForProcess(); }
};

[[maybe_unused]] auto* const juceProcessEnvironment = ::testing::AddGlobalTestEnvironment(new JuceProcessEnvironment);
} // namespace
} // namespace tramelo_engine::testing
