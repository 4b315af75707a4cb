#pragma once

#include "embedding/encodable_value.h"

#include <string>

namespace tramelo
{

// One parameter of an effect committed from one value to another, as part
// of an edit that records several of them as one undo step.
struct EffectParamChange
{
    std::string parameter; // its id or display name
    embedding::EncodableValue before;
    embedding::EncodableValue after;

    bool operator==(const EffectParamChange&) const = default;
};

} // namespace tramelo
