/*
 * Fills the band table on the first call and gives later calls the same array, each centre about
 * 1.154 times the one below.
 */
#include "engine_plugin/engine/effect_visual_sources.h"

#include <cmath>

namespace tramelo_engine
{

const BandAnalysisSource::BandValues& logBandFrequencies() noexcept
{
    static const auto table = [] {
        BandAnalysisSource::BandValues frequencies {};
        const double low = std::log(24.0);
        const double high = std::log(20000.0);
        // Dividing by 47 puts band 0 on 24 Hz and band 47 on 20 kHz.
        constexpr int last = BandAnalysisSource::bandCount - 1;
        for (int i = 0; i <= last; ++i)
            frequencies[static_cast<size_t>(i)] = static_cast<float>(std::exp(low + i * (high - low) / last));
        return frequencies;
    }();
    return table;
}

} // namespace tramelo_engine
