#pragma once

#include "embedding/encodable_value.h"
#include "embedding/method_reply.h"

#include <optional>
#include <string>

namespace tramelo::embedding
{

// A one-shot answer to a method call. Exactly one of the three answers counts;
// later ones are ignored (and written to the debug output, since they are a
// fault in the answering code).
//
// A result that the handler side destroys unanswered answers itself with the
// error unansweredErrorCode, so a caller is never left waiting for a call
// whose answer was dropped (for instance a job discarded at shutdown).
class MethodResult
{
public:
    static constexpr const char* unansweredErrorCode = "UNANSWERED";
    // A malformed call or reply: the bytes could not be decoded.
    static constexpr const char* codecErrorCode = "CODEC_ERROR";

    MethodResult() = default;
    virtual ~MethodResult() = default;
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    void success(const EncodableValue& value = {});
    void error(const std::string& code, const std::optional<std::string>& message = {}, const EncodableValue& details = {});
    void notImplemented();

    // Forwards a reply received elsewhere as this result's answer.
    void reply(const MethodReply& answer);
    // The same for a reply nobody else reads: a result that keeps the whole
    // reply takes it over instead of copying its value.
    void reply(MethodReply&& answer);

    bool isAnswered() const noexcept { return answered; }

protected:
    virtual void onSuccess(const EncodableValue& value) = 0;
    virtual void onError(const std::string& code, const std::optional<std::string>& message, const EncodableValue& details) = 0;
    virtual void onNotImplemented() = 0;
    // A whole reply handed over; answered by its kind unless overridden.
    virtual void onReply(MethodReply&& answer);

private:
    bool claimAnswer(const char* what);
    static const char* kindName(MethodReply::Kind kind) noexcept;
    void answerByKind(const MethodReply& answer);

    bool answered = false;
};

} // namespace tramelo::embedding
