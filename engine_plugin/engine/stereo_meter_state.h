#pragma once

namespace tramelo_engine
{

// Smoothed linear levels of one bus, written by its meter stage on the audio
// thread and read without a lock by the meter getters (each value one float).
struct StereoMeterState
{
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    float rmsLeft = 0.0f;
    float rmsRight = 0.0f;
};

} // namespace tramelo_engine
