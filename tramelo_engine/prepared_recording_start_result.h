#pragma once

#include "embedding/encodable_value.h"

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

    // "success" only when exactly true; a code that is no text reads as the failure's.
    static PreparedRecordingStartResult fromMap(const embedding::EncodableMap& reply);
};

} // namespace tramelo
