#pragma once

#include <optional>

namespace tramelo
{

// A press, lift or drag on a row header.
struct TimelineHeaderPress
{
    std::optional<int> pressedRow;
    std::optional<int> liftedRow;
    std::optional<int> dragRow;
    std::optional<int> dropRow;
};

} // namespace tramelo
