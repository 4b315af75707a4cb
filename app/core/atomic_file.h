#pragma once

#include "app/core/file_system.h"

#include <functional>
#include <optional>
#include <string>

namespace tramelo
{

// The temp sibling's suffix unless the caller names another. Documents left
// by earlier versions as target + this suffix are still read back.
inline constexpr const char* atomicWriteTempSuffix = ".tmp";

// Replaces target by a sibling temp file (target + "." + process id + tempSuffix):
// write, flush, rename over, flush the folder. A rename replaces atomically on
// Linux, so the target is never deleted first and the old content survives every
// failure. check (may be empty) runs before each step that changes the disk and
// stops the write by throwing. permissions, when given, are the temp file's mode
// from its creation, before any byte is written to it. The folder's write lock (FolderWriteLock) is held
// from the temp write to the rename; when another running copy keeps it past the
// wait, the write fails with FileSystemError and nothing changes. beforeReplace
// (may be empty) runs under that lock once the temp is whole, before the rename.
void writeFileAtomically(const std::filesystem::path& target,
                         const std::string& bytes,
                         const std::function<void()>& check = {},
                         const std::string& tempSuffix = atomicWriteTempSuffix,
                         std::optional<unsigned> permissions = std::nullopt,
                         const std::function<void()>& beforeReplace = {});

// Copies source over target through a unique temp sibling (target's name,
// then tempSuffix) and a rename: the target is never deleted first, and a
// copy cut short leaves the old file whole and no temp behind. The folder is
// flushed after the rename, so the copy's name is on disk when it returns.
void copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target, std::string_view tempSuffix);

// Removes the files directly in folder that isTemp names, under the folder's
// write lock: every writer holds it from its temp's write to its rename, so a
// temp found then is one whose writer died. Nothing is removed when the lock
// cannot be had within its wait (a live writer keeps it); other failures are
// ignored, and a leftover goes with the next call.
void removeAbandonedTemps(const std::filesystem::path& folder, const std::function<bool(const std::filesystem::path&)>& isTemp);

// Whether candidate is a temp sibling writeFileAtomically makes for target: this
// process's, another's, or the plain target + tempSuffix of earlier versions.
bool isAtomicWriteTemp(const std::filesystem::path& target,
                       const std::filesystem::path& candidate,
                       const std::string& tempSuffix = atomicWriteTempSuffix);

} // namespace tramelo
