#pragma once

#include <string>

namespace tramelo
{

// How the activation of a prepared recording went.
struct PreparedRecordingStartResult
{
    bool success = false;
    std::string diagnosticCode;

    // What every activation that cannot be trusted answers.
    static PreparedRecordingStartResult constantFailure() { return { false, "actual_state_unavailable" }; }
};

} // namespace tramelo
