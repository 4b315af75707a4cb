#pragma once

// The start-up probe's stage record, as the tests that build the
// authentication gate (directly or through the root view) keep it.

#include "app/screens/auth_gate/auth_gate.h"

#include <string>
#include <string_view>
#include <vector>

namespace tramelo::testing
{

// A probe appending every stage it hears to `into`, which outlives the gate.
inline AuthGate::StageProbe recordStagesInto(std::vector<std::string>& into)
{
    return [&into](std::string_view stage) { into.emplace_back(stage); };
}

} // namespace tramelo::testing
