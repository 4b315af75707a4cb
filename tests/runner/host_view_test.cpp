#include "runner/host_view.h"

#include "embedding/async/error_hook.h"
#include "tests/support/message_loop_fixture.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

class HostViewTest : public testing::MessageLoopTest
{
protected:
    void SetUp() override
    {
        MessageLoopTest::SetUp();
        previousHook = async::setErrorHook([this](const async::ErrorReport& report) { reported.push_back(report.message); });
    }

    void TearDown() override
    {
        async::setErrorHook(std::move(previousHook));
        MessageLoopTest::TearDown();
    }

    async::ErrorHook previousHook;
    std::vector<std::string> reported;
};

// What a callback waiting for the frame throws is reported, as for any other
// turn of the loop, and the callbacks after it still run: thrown into the
// loop it would end the program.
TEST_F(HostViewTest, ACallbackAfterTheFrameThatThrowsIsReportedAndTheOthersRun)
{
    HostView view;
    juce::Component page;
    view.setBounds(0, 0, 40, 30);
    view.addAndMakeVisible(page);
    bool ran = false;
    view.callAfterNextFrame([] { throw std::runtime_error("layout went wrong"); });
    view.callAfterNextFrame([&] { ran = true; });

    ASSERT_TRUE(pumpUntil([&] { return ran; })) << "the callback after the failed one did not run";
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported.front().find("layout went wrong"), std::string::npos) << reported.front();
    view.removeChildComponent(&page);
}

} // namespace
} // namespace tramelo
