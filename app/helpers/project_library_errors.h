#pragma once

#include "embedding/async/error_hook.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

namespace tramelo
{

// Malformed content: bad JSON, a blank name, a missing entry in a manifest.
class ProjectFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A value of the wrong JSON type where a document needs a particular one.
class ProjectTypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The operation cannot go on in the present state (signed out, account changed,
// binding changed); the message is the sentence shown to the user.
class ProjectStateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The user declined the free name a rename offered instead of the requested one.
class ProjectRenameCancelled : public std::runtime_error
{
public:
    ProjectRenameCancelled() : std::runtime_error("Project rename cancelled") {}
};

// A rename that failed once its folder had moved, and whose folder could not
// be moved back: the project now lives at folder. Reads as the failure it
// holds; a caller that holds the old folder follows it, then rethrows cause.
class ProjectRenameLeftFolderMoved : public std::runtime_error
{
public:
    ProjectRenameLeftFolderMoved(std::filesystem::path movedTo, std::exception_ptr failure)
        : std::runtime_error(async::describeError(failure)), folder(std::move(movedTo)), cause(std::move(failure))
    {
    }

    std::filesystem::path folder;
    std::exception_ptr cause;
};

} // namespace tramelo
