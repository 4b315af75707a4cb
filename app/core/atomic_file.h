#pragma once

#include "app/core/file_system.h"

#include <functional>
#include <optional>
#include <string>

namespace tramelo
{

// The temp sibling's suffix unless the caller names another; readers of a
// document look for it after an interrupted write.
inline constexpr const char* atomicWriteTempSuffix = ".tmp";

// Replaces target by a sibling temp file (target + tempSuffix): write, flush, rename
// over, flush the folder. A rename replaces atomically on Linux, so the target is
// never deleted first and the old content survives every failure. check (may be
// empty) runs before each step that changes the disk and stops the write by throwing.
// permissions, when given, are set on the temp file before it replaces the target.
void writeFileAtomically(const std::filesystem::path& target,
                         const std::string& bytes,
                         const std::function<void()>& check = {},
                         const std::string& tempSuffix = atomicWriteTempSuffix,
                         std::optional<unsigned> permissions = std::nullopt);

} // namespace tramelo
