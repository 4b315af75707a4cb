#include "app/helpers/media/fft_plans.h"

#include <juce_dsp/juce_dsp.h>

#include <bit>
#include <map>
#include <memory>
#include <stdexcept>

namespace tramelo
{

const juce::dsp::FFT& fftPlanForSize(int size)
{
    if (size < 2 || ! std::has_single_bit(static_cast<unsigned>(size)))
        throw std::invalid_argument("FFT size must be a power of two");
    static std::map<int, std::unique_ptr<juce::dsp::FFT>> fftCache;
    auto& plan = fftCache[size];
    if (plan == nullptr)
        plan = std::make_unique<juce::dsp::FFT>(std::countr_zero(static_cast<unsigned>(size)));
    return *plan;
}

} // namespace tramelo
