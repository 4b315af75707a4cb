#pragma once

#include <stdexcept>
#include <string>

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

} // namespace tramelo
