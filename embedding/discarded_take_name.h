#pragma once

#include <filesystem>

namespace tramelo
{

// A take file that is thrown away is first renamed to a hidden sibling of
// this form, and only then closed and removed: a process that ends in
// between leaves a file the recovery of staged takes removes instead of
// taking it for a take that was kept. The engine renames, the application's
// staging area recovers; both name the form from here.
std::filesystem::path discardedTakeSibling(const std::filesystem::path& take);
bool isDiscardedTakeName(const std::filesystem::path& fileName);

} // namespace tramelo
