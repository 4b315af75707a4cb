#include "embedding/method_result_functions.h"

namespace tramelo::embedding
{

std::unique_ptr<MethodResult> MethodResultFunctions::forReply(std::function<void(MethodReply)> onReply)
{
    auto shared = std::make_shared<std::function<void(MethodReply)>>(std::move(onReply));
    return std::make_unique<MethodResultFunctions>(
        [shared](const EncodableValue& value) { (*shared)(MethodReply::makeSuccess(value)); },
        [shared](const std::string& code, const std::optional<std::string>& message, const EncodableValue& details) {
            (*shared)(MethodReply::makeError(code, message, details));
        },
        [shared] { (*shared)(MethodReply::makeNotImplemented()); });
}

} // namespace tramelo::embedding
