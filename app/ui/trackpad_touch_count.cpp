/*
 * Turns the host's channel calls into the shared touch count. ensureListening installs a handler
 * that forwards each call to handleNativeCall, which stores the argument only when touchCountOf
 * can read it as an int. Otherwise the earlier count stays.
 */
#include "app/ui/trackpad_touch_count.h"

#include "embedding/method_channel.h"

#include <cmath>
#include <limits>
#include <optional>

namespace tramelo::ui
{
namespace
{
std::optional<int> touchCountOf(const embedding::EncodableValue& value)
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    if (const auto* n = value.getIf<int32_t>())
        return *n;
    // The range is checked before narrowing: 5000000000 gives nullopt rather than a wrapped count.
    if (const auto* n = value.getIf<int64_t>())
        return *n >= lowest && *n <= highest ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
    // A cast of a NaN, infinite or out-of-range double to int is undefined.
    if (const auto* d = value.getIf<double>(); d != nullptr && std::isfinite(*d))
    {
        // Truncating before the range check turns 2.9 into 2 and still accepts 2147483647.5. Both
        // int limits are exact as doubles, so the comparisons are too.
        const double whole = std::trunc(*d);
        if (whole >= static_cast<double>(lowest) && whole <= static_cast<double>(highest))
            return static_cast<int>(whole);
    }
    return std::nullopt;
}
} // namespace

void TrackpadTouchCount::ensureListening(const embedding::BinaryMessenger& messenger)
{
    listening() = true;
    // The channel lives with the messenger's handler; the handler needs nothing of it.
    const embedding::MethodChannel channel(messenger, channelName);
    channel.setMethodCallHandler([](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
        handleNativeCall(call, *result);
    });
}

void TrackpadTouchCount::handleNativeCall(const embedding::MethodCall& call, embedding::MethodResult& result)
{
    if (call.method() == "touchCountChanged")
        if (const auto touches = touchCountOf(call.arguments()))
            set(*touches);
    result.success();
}

} // namespace tramelo::ui
