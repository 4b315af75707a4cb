/*
 * Lets a single answer through per result. Each public answering method first claims the answered
 * flag, and only a successful claim reaches the virtual hooks. A whole reply passes the same gate
 * once and is then split by its kind, or handed to onReply when it may be moved from.
 */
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
    // Set before the hook runs, so a hook that throws or answers again finds the result used up:
    // success() followed by error() runs onSuccess only.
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

const char* MethodResult::kindName(MethodReply::Kind kind) noexcept
{
    switch (kind)
    {
        case MethodReply::Kind::success: return "success";
        case MethodReply::Kind::error: return "error";
        case MethodReply::Kind::notImplemented: break;
    }
    return "notImplemented";
}

void MethodResult::reply(const MethodReply& answer)
{
    // Goes to the hooks directly, because success() or error() would try to claim a second time
    // and the answer would be dropped.
    if (claimAnswer(kindName(answer.kind)))
        answerByKind(answer);
}

void MethodResult::reply(MethodReply&& answer)
{
    if (claimAnswer(kindName(answer.kind)))
        onReply(std::move(answer));
}

void MethodResult::onReply(MethodReply&& answer)
{
    answerByKind(answer);
}

void MethodResult::answerByKind(const MethodReply& answer)
{
    switch (answer.kind)
    {
        case MethodReply::Kind::success:
            onSuccess(answer.value);
            return;
        case MethodReply::Kind::error:
            onError(answer.errorCode, answer.errorMessage, answer.errorDetails);
            return;
        case MethodReply::Kind::notImplemented:
            onNotImplemented();
            return;
    }
}

} // namespace tramelo::embedding
