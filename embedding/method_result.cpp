#include "embedding/method_result.h"

#include "embedding/debug_output.h"

namespace tramelo::embedding
{

bool MethodResult::claimAnswer(const char* what)
{
    if (answered)
    {
        writeDebugOutput(std::string("Method result answered twice; ignored the second answer (") + what + ")\n");
        return false;
    }
    answered = true;
    return true;
}

void MethodResult::success(const EncodableValue& value)
{
    if (claimAnswer("success"))
        onSuccess(value);
}

void MethodResult::error(const std::string& code, const std::optional<std::string>& message, const EncodableValue& details)
{
    if (claimAnswer("error"))
        onError(code, message, details);
}

void MethodResult::notImplemented()
{
    if (claimAnswer("notImplemented"))
        onNotImplemented();
}

void MethodResult::reply(const MethodReply& answer)
{
    switch (answer.kind)
    {
        case MethodReply::Kind::success:
            success(answer.value);
            return;
        case MethodReply::Kind::error:
            error(answer.errorCode, answer.errorMessage, answer.errorDetails);
            return;
        case MethodReply::Kind::notImplemented:
            notImplemented();
            return;
    }
}

} // namespace tramelo::embedding
