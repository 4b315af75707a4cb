#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace tramelo_engine::testing
{

// The checks every built-in effect passes; each reports through gtest
// expectations, so a planted fault shows as a failure.
using EffectMaker = std::function<std::unique_ptr<juce::AudioProcessor>()>;
// Runs before each block (its index given): what moves between blocks besides
// the parameters, such as the engine tempo.
using BetweenBlocks = std::function<void(int block)>;

// NaN, ±Inf and denormal input, parameters at both range ends, every rate
// and odd, varying block sizes: the output stays finite.
void checkEffectOutputStaysFinite(const EffectMaker& make, const BetweenBlocks& betweenBlocks = {});
// Every parameter moved, saved and restored into a fresh instance; random
// bytes or a wrong root tag change nothing.
void checkEffectStateRoundTrip(const EffectMaker& make);
// After seconds of signal and a reset, the effect answers as a freshly
// prepared one does for as long again (its parameters at their defaults, and
// all at their tops, where its lines are longest).
void checkEffectResetForgetsHistory(const EffectMaker& make);
// Prepared again after seconds of signal, at another rate and block size, at
// the same ones, or with only a longer block, the effect answers as a fresh
// one prepared so, latency included (settings as for the reset).
void checkEffectPrepareAgainStartsFresh(const EffectMaker& make);
// A mono layout's one channel comes out as the left of a stereo layout fed
// the same signal on both channels.
void checkEffectMonoMatchesEqualStereo(const EffectMaker& make);
// Bypassed, after its own fade, the output is the input delayed by the latency.
void checkEffectBypassPassesInput(const EffectMaker& make);
// No heap allocation or free, no lock and no wait in processBlock or
// processBlockBypassed while the parameters move between blocks.
void checkEffectBlocksDoNotAllocate(const EffectMaker& make, const BetweenBlocks& betweenBlocks = {});
// Made and prepared on a heap whose free pages went back to the system, the
// effect's first blocks of signal take no page fault (parameters at their
// defaults, and all at either end): what they touch was written when
// prepared. Processes on the calling thread, which stands in for the audio thread.
void checkEffectFirstBlocksTakeNoPageFault(const EffectMaker& make);

// Whole blocks of NaN, of each infinity, of full-scale DC and of 1e30 (one
// level, and alternating in sign), each also arriving while bypassed, and an
// impulse followed by a long silence, given to an effect with every
// parameter at its ends (both, alternating, or jumping between them from
// block to block), at the rates the engine runs and in blocks from one
// sample to the longest: every output sample is finite, the silence after
// the impulse holds no subnormal values, and within the effect's own tail
// and a settling span it answers noise as a twin that heard only the noise
// does: heard, and no louder.
// `withJumpingEnds` false leaves out the parameters jumping between their ends.
void checkEffectSurvivesHostileInput(const EffectMaker& make, double sampleRate, bool withJumpingEnds = true,
                                     const BetweenBlocks& betweenBlocks = {});
// The rates the engine runs at, from its lowest to its highest.
const std::vector<double>& hostileInputRates();

// How an effect comes back from one block of finite samples near the float
// limit, which its input cleaning lets through.
struct OverflowRecovery
{
    // Blocks of 512 samples at 48 kHz the bad block may still be heard in:
    // the effect's own memory (delay, tail, release) at its defaults.
    int memoryBlocks = 1;
    // After that, the output equals that of a twin that heard the tone all
    // along; effects whose state never meets the twin's again exactly (a
    // restarted modulation, an adaptive history) need only stay audible.
    bool meetsTheTwin = true;
};
// Every block after the bad one is finite; after its memory the effect
// answers a steady tone as the twin does (or audibly, where it cannot).
void checkEffectRecoversFromOverflowingBlock(const EffectMaker& make, OverflowRecovery recovery);

} // namespace tramelo_engine::testing
