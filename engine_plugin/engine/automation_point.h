#pragma once

namespace tramelo_engine
{

// One breakpoint of an engine automation lane: time in milliseconds (never
// negative once stored) and a normalised value 0..1.
struct AutomationPoint
{
    double x = 0.0;
    float value = 0.0f;
};

} // namespace tramelo_engine
