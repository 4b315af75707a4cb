/*
 * Adapts plain functions to the MethodResult interface, so a caller can receive an answer without
 * writing a subclass. The base class claims the answer first, so at most one of the three
 * functions runs, and at most once.
 */
#pragma once

#include "embedding/method_result.h"

#include <functional>
#include <memory>

namespace tramelo::embedding
{

// A method result made of three functions; any may be empty.
class MethodResultFunctions : public MethodResult
{
public:
    using SuccessFunction = std::function<void(const EncodableValue& value)>;
    using ErrorFunction = std::function<void(const std::string& code, const std::optional<std::string>& message, const EncodableValue& details)>;
    using NotImplementedFunction = std::function<void()>;

    MethodResultFunctions(SuccessFunction onSuccessFunction,
                          ErrorFunction onErrorFunction,
                          NotImplementedFunction onNotImplementedFunction)
        : successFunction(std::move(onSuccessFunction)),
          errorFunction(std::move(onErrorFunction)),
          notImplementedFunction(std::move(onNotImplementedFunction))
    {
    }

    // One function for every answer, as a MethodReply.
    static std::unique_ptr<MethodResult> forReply(std::function<void(MethodReply)> onReply);

protected:
    void onSuccess(const EncodableValue& value) override
    {
        // Calling an empty std::function would throw std::bad_function_call. With the check the
        // answer is dropped silently, yet the result still counts as answered.
        if (successFunction)
            successFunction(value);
    }

    void onError(const std::string& code, const std::optional<std::string>& message, const EncodableValue& details) override
    {
        if (errorFunction)
            errorFunction(code, message, details);
    }

    void onNotImplemented() override
    {
        if (notImplementedFunction)
            notImplementedFunction();
    }

private:
    // The functions and their captures live until the result is destroyed, not just until the
    // answer arrives.
    SuccessFunction successFunction;
    ErrorFunction errorFunction;
    NotImplementedFunction notImplementedFunction;
};

} // namespace tramelo::embedding
