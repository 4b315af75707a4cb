#pragma once

#include "app/core/json_text.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tramelo
{

// Persistent clip ids: a non-blank id is kept trimmed; a blank one becomes
// "clip_<microseconds since the epoch>_<counter>". The counter is bumped
// first, so two ids made in the same microsecond still differ.

// For clips the application creates (a process-wide counter).
std::string normalizeAudioTrackClipId(std::string_view id);

// For clips read from a document: the editor keeps its own counter.
class PersistedClipIdNormalizer
{
public:
    // The trimmed text of any value; null and blank texts get a fresh id.
    std::string normalize(const Json& value);

private:
    std::int64_t counter = 0;
};

} // namespace tramelo
