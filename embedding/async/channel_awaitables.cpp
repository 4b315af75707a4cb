/*
 * Turns the reply callback of a method call into a task by way of a completer.
 */
#include "embedding/async/channel_awaitables.h"

#include "embedding/async/completer.h"
#include "embedding/method_result_functions.h"

namespace tramelo::async
{

Task<embedding::MethodReply> awaitMethodCall(const embedding::MethodChannel& channel, const std::string& method,
                                             embedding::EncodableValue arguments)
{
    const Completer<embedding::MethodReply> answered("method call \"" + method + "\" on \"" + channel.name() + "\"");
    // The callback captures its own copy of the completer, because the local one goes when this
    // function returns and the producer must live until the reply.
    channel.invokeMethod(method, std::move(arguments), embedding::MethodResultFunctions::forReply([answered](embedding::MethodReply reply) {
        answered.complete(std::move(reply));
    }));
    return answered.task();
}

} // namespace tramelo::async
