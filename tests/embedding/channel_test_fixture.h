#pragma once

#include "embedding/messenger_link.h"
#include "embedding/method_result_functions.h"
#include "tests/support/channel_test_printers.h"
#include "tests/support/message_loop_fixture.h"

#include <memory>
#include <optional>

namespace tramelo::embedding::testing
{

// A message loop and a fresh link; the link goes before JUCE shuts down, so
// nothing it posted outlives the message manager.
class ChannelTest : public tramelo::testing::MessageLoopTest
{
protected:
    void TearDown() override
    {
        link.reset();
        MessageLoopTest::TearDown();
    }

    // A result that stores the reply it receives.
    static std::unique_ptr<MethodResult> storeReplyIn(std::optional<MethodReply>& target)
    {
        return MethodResultFunctions::forReply([&target](MethodReply reply) { target = std::move(reply); });
    }

    std::optional<MethodReply> awaitReply(std::optional<MethodReply>& target)
    {
        pumpUntil([&] { return target.has_value(); });
        return target;
    }

    std::unique_ptr<MessengerLink> link = std::make_unique<MessengerLink>();
};

} // namespace tramelo::embedding::testing
