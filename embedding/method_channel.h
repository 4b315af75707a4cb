#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/method_call.h"
#include "embedding/method_result.h"
#include "embedding/standard_method_codec.h"

#include <functional>
#include <memory>
#include <string>

namespace tramelo::embedding
{

// A named method channel over a messenger. The object only installs and
// sends: a handler stays with the messenger after the channel object is gone.
class MethodChannel
{
public:
    using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

    // The codec must outlive the handlers installed with it (the standard
    // instance lives as long as the process).
    MethodChannel(const BinaryMessenger& messenger, std::string name,
                  const StandardMethodCodec& codec = StandardMethodCodec::getInstance());

    // The result receives the answer later on the message thread, never inside
    // this call. A null result sends without waiting for an answer. Should the
    // messenger's link go away first, the result is destroyed unanswered.
    // The arguments are taken by value: a large list moved in is encoded without a copy.
    void invokeMethod(const std::string& method, EncodableValue arguments = {},
                      std::unique_ptr<MethodResult> result = nullptr) const;

    // The handler runs on the message thread and owns the result; it may answer
    // later from any thread. A malformed call is answered with the error
    // MethodResult::codecErrorCode without reaching the handler. An empty
    // handler removes it; calls are then answered "not implemented".
    void setMethodCallHandler(MethodCallHandler handler) const;

    const std::string& name() const noexcept { return channelName; }

private:
    BinaryMessenger messenger;
    std::string channelName;
    const StandardMethodCodec* codec;
};

} // namespace tramelo::embedding
