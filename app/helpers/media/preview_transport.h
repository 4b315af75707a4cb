#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

namespace tramelo
{

class ReadAheadAudioSource;

// The rate and block size of an output that is not open yet, and of the
// preview player's own outputs that have no device.
inline constexpr double previewDefaultRate = 48000.0;
inline constexpr int previewDefaultBlock = 512;

// Plays its source from its place, resampled to the output's rate. The
// player's own code on the audio side takes no lock and posts nothing:
// reaching the end only sets a flag the player's timer polls. The source is
// changed only while nothing pulls blocks (the output closed, or the caller
// pulling them between pulls). While the fade block of a pause (stopHere)
// may still be pulled, a move (setPosition) or start() comes from the
// thread that pulls or after the output's close: that block puts the
// source back where it began, over a move made meanwhile, and a start
// meanwhile makes the resume skip it. The player queues its seeks and
// resumes behind the output's close.
class PreviewTransport final : public juce::AudioSource
{
public:
    PreviewTransport();

    void setSource(ReadAheadAudioSource* newSource, double rate);

    void prepareToPlay(int samplesPerBlock, double rate) override;
    void releaseResources() override;

    // Started before a stopped play's fade was pulled, it starts where the stop moved it.
    void start();
    void stop() { playing = false; }

    // Stops, and moves once the block that plays has faded out: moved at
    // once, the old place's sound would end in a cut.
    void stopAt(double seconds);

    // Stops where the play has got to: the next start goes on with the block
    // the fade block began with, and with what the resampler held for it.
    void stopHere();

    // Nothing may pull the stopped play's fade for a long while (a caller
    // pulling the blocks): the read-ahead, and a decode it reads, rest until
    // a block is asked for. An output's close does the same.
    void rest();

    void setPosition(double seconds);
    double getCurrentPosition() const;

    // The last block pulled ended in silence (a stop has faded out). Any thread.
    bool fadedOut() const noexcept { return silent.load(std::memory_order_acquire); }

    bool hasStreamFinished() const noexcept;

    // The audio side: rendered with denormals flushed, and never a NaN or
    // an infinity handed on.
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

private:
    static constexpr int inputCapacity = 8192;
    // The pending move of a stop that stays where the play got to.
    static constexpr juce::int64 pausedHere = -2;

    juce::int64 frameAt(double seconds) const { return static_cast<juce::int64>(seconds * sourceRate); }

    // The audio side, or the output's close once nothing pulls: whichever
    // takes it makes the move a stop left.
    void movePending() noexcept;
    // The block as played, before what the device is handed is made safe.
    void fillBlock(const juce::AudioSourceChannelInfo& info);
    void render(const juce::AudioSourceChannelInfo& info);
    // What the resampler holds, kept over a pause's fade block, which reads on.
    void holdResampling() noexcept;
    void takeBackResampling() noexcept;

    ReadAheadAudioSource* source = nullptr;
    double sourceRate = previewDefaultRate;
    double outputRate = previewDefaultRate;
    int blockSize = previewDefaultBlock;
    bool prepared = false;
    std::atomic<bool> playing { false };
    // The play reached the end of the source (set on the audio side).
    std::atomic<bool> finished { false };
    // Moved, or given another source or output, since the audio side last looked.
    std::atomic<bool> moved { true };
    // Where a stop moves to once it has faded out; -1 for none, pausedHere
    // for where the fade block starts.
    std::atomic<juce::int64> pendingFrame { -1 };
    // The last block pulled ended in silence, or nothing pulls any more.
    std::atomic<bool> silent { true };

    // The audio side's own.
    bool sounding = false;
    std::array<std::vector<float>, 2> input;
    int buffered = 0;
    std::array<juce::LagrangeInterpolator, 2> interpolators;
    std::array<std::vector<float>, 2> heldInput;
    int heldBuffered = 0;
    std::array<juce::LagrangeInterpolator, 2> heldInterpolators;
};

} // namespace tramelo
