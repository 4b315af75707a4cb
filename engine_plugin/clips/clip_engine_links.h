#pragma once

#include "engine_plugin/engine/render_clock.h"

#include <atomic>
#include <cstdint>

namespace tramelo_engine
{

class EngineRest;

// Where a clip processor reads the engine's render state. The pointers point
// into the engine (or an offline render) and outlive the processor.
struct ClipEngineLinks
{
    // The timeline time of each sample of the current pass.
    const RenderClock* clock = nullptr;
    // The render rate; prepareToPlay writes it, every block reads it.
    std::atomic<double>* sampleRate = nullptr;
    // The transport runs this block; null counts as running.
    const std::atomic<bool>* playing = nullptr;
    // The render epoch that retires replaced settings; null: the processor counts its own blocks.
    const std::atomic<std::uint64_t>* renderEpoch = nullptr;
    // Woken by a hosted plug-in's own changes; null: nothing rests (an offline render).
    EngineRest* rest = nullptr;

    // What a replaced setting is stamped from: the render epoch, or else the
    // block count of the processor that reads it.
    const std::atomic<std::uint64_t>& retireEpochSource(const std::atomic<std::uint64_t>& ownBlocks) const noexcept
    {
        return renderEpoch != nullptr ? *renderEpoch : ownBlocks;
    }

    std::uint64_t retireEpochOr(const std::atomic<std::uint64_t>& ownBlocks) const noexcept
    {
        return retireEpochSource(ownBlocks).load(std::memory_order_acquire);
    }
};

} // namespace tramelo_engine
