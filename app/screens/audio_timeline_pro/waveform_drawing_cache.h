#pragma once

#include <cstdint>

namespace tramelo
{

// The timeline's drawn waveform pictures. Clearing raises the generation,
// which tells painters that what they drew is gone.
class WaveformDrawingCache
{
public:
    void clear() noexcept { ++clears; }
    void dispose() noexcept { clear(); }
    std::uint64_t generation() const noexcept { return clears; }

private:
    std::uint64_t clears = 0;
};

} // namespace tramelo
