#include "app/models/clip_id.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"

#include <atomic>
#include <chrono>

namespace tramelo
{

namespace
{

std::string freshClipId(std::int64_t counter)
{
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return "clip_" + std::to_string(now.count()) + "_" + std::to_string(counter);
}

} // namespace

std::string normalizeAudioTrackClipId(std::string_view id)
{
    static std::atomic<std::int64_t> counter { 0 };
    if (! isBlank(id))
        return trimmed(id);
    return freshClipId(++counter);
}

std::string PersistedClipIdNormalizer::normalize(const Json& value)
{
    if (! value.is_null())
        if (auto id = trimmed(textOfValue(value)); ! id.empty())
            return id;
    return freshClipId(++counter);
}

} // namespace tramelo
