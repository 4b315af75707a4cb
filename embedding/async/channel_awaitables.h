#pragma once

#include "embedding/async/task.h"
#include "embedding/method_channel.h"
#include "embedding/method_reply.h"
#include "embedding/typed_reply.h"

#include <string>

namespace tramelo::async
{

// Calls the method and settles with the reply as received: a success value,
// an error (code, message, details) or "not implemented". Calls started one
// after another are all in flight at once; await them together with whenAll.
// If the channel's link goes away before the answer, the task fails with
// AbandonedError. A cancelled awaiter stops waiting at once (the call holds
// none of its data) and the late reply is dropped.
Task<embedding::MethodReply> awaitMethodCall(const embedding::MethodChannel& channel, const std::string& method,
                                             embedding::EncodableValue arguments = {});

// The same, read as T, so a reply of another type is told apart as well.
template <typename T>
Task<embedding::TypedReply<T>> awaitMethodCallAs(const embedding::MethodChannel& channel, const std::string& method,
                                                 const embedding::EncodableValue& arguments = {})
{
    return awaitMethodCall(channel, method, embedding::EncodableValue(arguments)).then([](const embedding::MethodReply& reply) {
        return embedding::readReplyAs<T>(reply);
    });
}

} // namespace tramelo::async
