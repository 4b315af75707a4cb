#pragma once

#include <stdexcept>
#include <string>

namespace tramelo
{

// A broken precondition of an editor operation or an undo step. The message
// is a lower-case snake_case code ("undo_action_capture_external_mutation"),
// or a code-like sentence with the offending name appended.
class EditorStateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace tramelo
