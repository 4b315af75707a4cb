#pragma once

namespace juce::dsp
{
class FFT;
}

namespace tramelo
{

// The process's FFT plans, one per power-of-two size, made at the first use
// of a size and kept for good: every spectrum view shares them. Message
// thread only.
const juce::dsp::FFT& fftPlanForSize(int size);

} // namespace tramelo
