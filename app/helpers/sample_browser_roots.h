#pragma once

// The sample browser's stored roots: one folder with the optional token
// that re-opens access to it in a later session, and the canonical form of
// a root path. The desktop preferences store these records.

#include "app/core/json_text.h"

#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

struct SampleBrowserRootDefaults
{
    SampleBrowserRootDefaults() = delete;

    // The canonical form of a root: a "file://" address becomes its local
    // path, any other address stays as it is, a path is normalised ("." and
    // ".." resolved, no trailing separator); empty for none or blank.
    static std::string normalizeRoot(std::optional<std::string_view> path);
};

struct SampleBrowserRootAccess
{
    std::string path;                          // normalised, never empty
    std::optional<std::string> persistentToken; // absent rather than empty

    // {"path"} and, when the token is not blank, "persistentToken".
    Json toJson() const;
    // None unless the value is an object whose "path" (any value, in its
    // text form) normalises to a non-empty root; a blank token is absent.
    static std::optional<SampleBrowserRootAccess> fromJson(const Json& value);

    bool operator==(const SampleBrowserRootAccess&) const = default;
};

} // namespace tramelo
