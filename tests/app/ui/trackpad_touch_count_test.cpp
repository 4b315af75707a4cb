/*
 * Checks how a touch count sent by the host as a method call ends up in the count that
 * TrackpadTouchCount keeps behind static functions. The first test hands calls straight to the
 * handler and looks at both the stored number and the answer; the second sends them through linked
 * messengers, so the message loop has to run before the count changes. That count is shared by
 * both tests, so each puts it back to 0 at its end.
 */
#include "app/ui/trackpad_touch_count.h"

#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "embedding/method_result_functions.h"
#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{

using TrackpadTouchCountTest = testing::MessageLoopTest;

TEST_F(TrackpadTouchCountTest, WholeAndFiniteNumbersAreStoredTruncatedAndEverythingElseIsIgnored)
{
    using embedding::EncodableValue;
    struct Case
    {
        const char* what;
        std::string method;
        EncodableValue argument;
        int expected;
    };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // An ignored call must leave the 1 set before it. The low 32 bits of 1 << 40 are all zero, so
    // plain narrowing to a 32-bit int would show up as 0.
    const Case cases[] = {
        { "3 is stored", "touchCountChanged", EncodableValue(int32_t { 3 }), 3 },
        { "3.7 is truncated", "touchCountChanged", EncodableValue(3.7), 3 },
        { "a 64-bit 4", "touchCountChanged", EncodableValue(int64_t { 4 }), 4 },
        { "a text is ignored", "touchCountChanged", EncodableValue("three"), 1 },
        { "NaN is ignored", "touchCountChanged", EncodableValue(nan), 1 },
        { "infinity is ignored", "touchCountChanged", EncodableValue(std::numeric_limits<double>::infinity()), 1 },
        { "a double past the int range is ignored", "touchCountChanged", EncodableValue(1e12), 1 },
        { "a 64-bit number past the int range is ignored", "touchCountChanged", EncodableValue(int64_t { 1 } << 40), 1 },
        { "no argument", "touchCountChanged", EncodableValue(), 1 },
        { "another method", "somethingElse", EncodableValue(int32_t { 5 }), 1 },
    };
    for (const auto& c : cases)
    {
        // No accepted case expects 1, so a number left by the case before cannot pass for an
        // ignored call.
        ui::TrackpadTouchCount::set(1);
        int answers = 0;
        // A null success adds 1 and a value adds 100, so a total of 1 means exactly one empty
        // success, even for the unknown method.
        embedding::MethodResultFunctions result([&](const EncodableValue& v) { answers += v.isNull() ? 1 : 100; }, nullptr, nullptr);
        ui::TrackpadTouchCount::handleNativeCall(embedding::MethodCall(c.method, c.argument), result);
        EXPECT_EQ(ui::TrackpadTouchCount::current(), c.expected) << c.what;
        EXPECT_EQ(answers, 1) << c.what << ": completes with no result";
    }
    ui::TrackpadTouchCount::set(0);
}

TEST_F(TrackpadTouchCountTest, EachMessengerItListensOnDeliversTheHostsCount)
{
    // An earlier application's messenger (another test's) must not keep a later one deaf.
    embedding::MessengerLink earlier;
    ui::TrackpadTouchCount::ensureListening(earlier.application());
    embedding::MessengerLink link;
    ui::TrackpadTouchCount::ensureListening(link.application());
    ui::TrackpadTouchCount::ensureListening(link.application()); // again: still one handler
    EXPECT_TRUE(ui::TrackpadTouchCount::isListening());
    const embedding::MethodChannel host(link.platform(), ui::TrackpadTouchCount::channelName);
    host.invokeMethod("touchCountChanged", embedding::EncodableValue(int32_t { 3 }));
    EXPECT_TRUE(pumpUntil([] { return ui::TrackpadTouchCount::current() == 3; }));
    // The first messenger must still deliver after the second was added; 2 differs from the 3
    // already stored, so the wait cannot end early.
    const embedding::MethodChannel earlierHost(earlier.platform(), ui::TrackpadTouchCount::channelName);
    earlierHost.invokeMethod("touchCountChanged", embedding::EncodableValue(int32_t { 2 }));
    EXPECT_TRUE(pumpUntil([] { return ui::TrackpadTouchCount::current() == 2; }));
    ui::TrackpadTouchCount::set(0);
}

} // namespace
} // namespace tramelo
