#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace tramelo
{

// Replaces the file's contents as one step: the bytes go to a new sibling file,
// are flushed to disk, and the sibling is renamed over the target. The target
// is never deleted first, so a crash leaves either the old or the new file.
// Missing parent folders are not created. Throws std::runtime_error on failure,
// leaving the target untouched and no sibling behind.
void writeFileAtomically(const std::filesystem::path& target, std::string_view contents, mode_t mode = 0644);

} // namespace tramelo
