#pragma once

namespace tramelo
{

// The timeline's grid: bar divisions that follow the zoom, or fixed ones.
enum class TimelineGridMode
{
    adaptive,
    fixed,
};

} // namespace tramelo
