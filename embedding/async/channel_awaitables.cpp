#include "embedding/async/channel_awaitables.h"

#include "embedding/async/completer.h"
#include "embedding/method_result_functions.h"

namespace tramelo::async
{

Task<embedding::MethodReply> awaitMethodCall(const embedding::MethodChannel& channel, const std::string& method,
                                             const embedding::EncodableValue& arguments)
{
    const Completer<embedding::MethodReply> answered("method call \"" + method + "\" on \"" + channel.name() + "\"");
    channel.invokeMethod(method, arguments, embedding::MethodResultFunctions::forReply([answered](embedding::MethodReply reply) {
        answered.complete(std::move(reply));
    }));
    return answered.task();
}

} // namespace tramelo::async
