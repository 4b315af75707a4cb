#pragma once

// The tempo of a piece of audio, in BPM. Stateless and free of the editor:
// mono samples become a spectral-flux onset envelope; the detector scores
// candidate tempos 55..220 BPM on any envelope by autocorrelation with
// harmonic support, by how well the intervals between picked onsets fit
// whole beat counts, and by how well the tempo fits a loop of the analysed
// length. Pure computation: callers run it on a worker for long inputs.

#include <optional>
#include <vector>

namespace tramelo
{

class TrameloTempoDetection
{
public:
    TrameloTempoDetection() = delete;

    // One value per 1024-sample frame every hop samples, high-passed and
    // normalised; empty for fewer than 1024 samples or a hop below 1.
    static std::vector<double> buildOnsetEnvelopeFromSamples(const std::vector<float>& samples, int hopSize);

    // The tempo folded into 75..180 (never outside 40..240), unrounded; none
    // for fewer than 16 frames, a frame rate of 0 or below, or no positive score.
    static std::optional<double> detectTempoFromOnsetEnvelope(const std::vector<double>& envelope, double frameRate,
                                                              double durationSeconds);

private:
    friend struct TrameloTempoDetectionTestAccess;

    // Each value minus the mean of a window of about n/32 around it (floored
    // at 0), then standardised and floored at 0 again.
    static std::vector<double> highPassAndNormalize(const std::vector<double>& values);
    // Local maxima above an adaptive threshold, at least 75 ms apart, in ms from the first frame.
    static std::vector<double> pickOnsetPeaksMs(const std::vector<double>& envelope, double frameRate);

    struct LagRange
    {
        double minLag = 0.0;
        double maxLag = 0.0;
    };
    // The beat periods, in frames, the detector scores: 220 BPM down to 55
    // BPM, limited by the envelope's length.
    static LagRange lagRange(std::size_t frameCount, double frameRate);
};

} // namespace tramelo
