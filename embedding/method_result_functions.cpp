#include "embedding/method_result_functions.h"

namespace tramelo::embedding
{
namespace
{
// Hands every answer on as one MethodReply; a reply forwarded whole is moved
// on, so a large value is not copied on its way to the caller.
class ReplyForwardingResult : public MethodResult
{
public:
    explicit ReplyForwardingResult(std::function<void(MethodReply)> onReplyFunction) : forward(std::move(onReplyFunction)) {}

protected:
    void onSuccess(const EncodableValue& value) override { forward(MethodReply::makeSuccess(value)); }

    void onError(const std::string& code, const std::optional<std::string>& message, const EncodableValue& details) override
    {
        forward(MethodReply::makeError(code, message, details));
    }

    void onNotImplemented() override { forward(MethodReply::makeNotImplemented()); }
    void onReply(MethodReply&& answer) override { forward(std::move(answer)); }

private:
    std::function<void(MethodReply)> forward;
};
} // namespace

std::unique_ptr<MethodResult> MethodResultFunctions::forReply(std::function<void(MethodReply)> onReply)
{
    return std::make_unique<ReplyForwardingResult>(std::move(onReply));
}

} // namespace tramelo::embedding
