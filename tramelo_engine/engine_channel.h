#pragma once

#include "embedding/async/task.h"
#include "embedding/binary_messenger.h"
#include "embedding/common/channel_names.h"
#include "embedding/method_reply.h"

#include <functional>
#include <string>
#include <vector>

namespace tramelo
{

// The method channel every TrameloEngine operation is sent on.
class EngineChannel
{
public:
    static constexpr const char* methodChannelName = channel_names::engineMethods;
    static constexpr const char* eventChannelName = channel_names::engineEvents;

    // Sends one call and settles with the reply as received. Without an
    // attached messenger the answer is "not implemented", as when no engine
    // plug-in is registered.
    static async::Task<embedding::MethodReply> invoke(const std::string& method, embedding::EncodableValue arguments);

    // The same with the reply handed to onReply on the message thread in the
    // turn it arrives in (at once when no messenger is attached). A reply the
    // link drops never reaches onReply.
    static void send(const std::string& method, embedding::EncodableValue arguments,
                     std::function<void(embedding::MethodReply)> onReply);
    // The same for a call encoded by encodeCall, which a caller sending one
    // call many times a second keeps and sends again, with the reply's bytes
    // as received (empty: "not implemented", as when no messenger is attached).
    static void sendEncoded(std::vector<uint8_t> call, embedding::BinaryReply onReplyBytes);
    static std::vector<uint8_t> encodeCall(const std::string& method, embedding::EncodableValue arguments);

    // The reply's value, or the error it carries: EnginePlatformError for an
    // error reply, EngineMissingImplementationError for "not implemented".
    static const embedding::EncodableValue& successValue(const embedding::MethodReply& reply, const std::string& method);
};

} // namespace tramelo
