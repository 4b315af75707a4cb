#pragma once

#include "embedding/encodable_value.h"

#include <string>

namespace tramelo::embedding
{

// One method call on a method channel: a name and an argument value (null
// when the caller sent none).
class MethodCall
{
public:
    MethodCall(std::string name, EncodableValue callArguments = {})
        : methodName(std::move(name)), argumentValue(std::move(callArguments))
    {
    }

    const std::string& method() const noexcept { return methodName; }
    const EncodableValue& arguments() const noexcept { return argumentValue; }

    // The arguments when they form a map; null for any other kind.
    const EncodableMap* argumentMap() const noexcept { return argumentValue.getIf<EncodableMap>(); }

private:
    std::string methodName;
    EncodableValue argumentValue;
};

} // namespace tramelo::embedding
