#include "app/helpers/tempo/tempo_detection.h"

#include "embedding/common/checked_clamp.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>

namespace tramelo
{
namespace
{

constexpr int onsetFftOrder = 10;
constexpr int onsetFrameSize = 1 << onsetFftOrder;

// log2 as the natural logarithm over ln 2, so every platform agrees on the last bit.
double tempoLog2(double value)
{
    return std::log(value) / std::log(2.0);
}

// Halves away from zero.
double tempoRoundHalfAway(double value)
{
    return std::round(value);
}

const std::array<float, onsetFrameSize>& onsetHannWindow()
{
    // Symmetric: the divisor is 1023, not 1024.
    static const auto window = [] {
        std::array<float, onsetFrameSize> w {};
        for (int j = 0; j < onsetFrameSize; ++j)
            w[static_cast<std::size_t>(j)] = static_cast<float>(
                0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * j / (onsetFrameSize - 1)));
        return w;
    }();
    return window;
}

} // namespace

std::vector<double> TrameloTempoDetection::buildOnsetEnvelopeFromSamples(const std::vector<float>& samples, int hopSize)
{
    if (samples.size() < static_cast<std::size_t>(onsetFrameSize) || hopSize < 1)
        return {};
    const auto& window = onsetHannWindow();
    // One transform per call: the FFT guards its tables with a lock, so workers must not share one.
    const juce::dsp::FFT fft(onsetFftOrder);
    std::vector<std::complex<float>> input(onsetFrameSize);
    std::vector<std::complex<float>> output(onsetFrameSize);
    std::vector<double> previous(onsetFrameSize, 0.0);
    std::vector<double> envelope;
    envelope.reserve((samples.size() - onsetFrameSize) / static_cast<std::size_t>(hopSize) + 1);
    const auto hop = static_cast<std::size_t>(hopSize);
    for (std::size_t start = 0; start + onsetFrameSize <= samples.size(); start += hop)
    {
        for (std::size_t j = 0; j < onsetFrameSize; ++j)
            input[j] = { samples[start + j] * window[j], 0.0f };
        fft.perform(input.data(), output.data(), false);
        double flux = 0.0;
        // The whole complex spectrum but bins 0 and 1: the mirrored half of a real input counts too.
        for (std::size_t k = 2; k < onsetFrameSize; ++k)
        {
            const double re = output[k].real();
            const double im = output[k].imag();
            const double magnitude = std::sqrt(re * re + im * im);
            const double compressed = std::log(1.0 + 18.0 * magnitude);
            if (const double rise = compressed - previous[k]; rise > 0.0)
                flux += rise;
            previous[k] = compressed;
        }
        envelope.push_back(flux);
    }
    return highPassAndNormalize(envelope);
}

std::vector<double> TrameloTempoDetection::highPassAndNormalize(const std::vector<double>& values)
{
    const auto n = values.size();
    if (n == 0)
        return {};
    const auto half = static_cast<std::size_t>(std::max(tempoRoundHalfAway(static_cast<double>(n) / 64.0), 2.0));
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto from = i >= half ? i - half : 0;
        const auto to = std::min(n, i + half + 1);
        double sum = 0.0;
        for (auto j = from; j < to; ++j)
            sum += values[j];
        const double mean = sum / static_cast<double>(std::max<std::size_t>(to - from, 1));
        out[i] = std::max(0.0, values[i] - mean);
    }
    double sum = 0.0;
    for (const double v : out)
        sum += v;
    const double mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (const double v : out)
        squares += (v - mean) * (v - mean);
    const double deviation = std::sqrt(std::max(squares / static_cast<double>(n), 1e-12));
    for (double& v : out)
        v = std::max(0.0, (v - mean) / deviation);
    return out;
}

std::vector<double> TrameloTempoDetection::pickOnsetPeaksMs(const std::vector<double>& e, double frameRate)
{
    const auto n = e.size();
    if (n < 3)
        return {};
    auto sorted = e;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[n / 2];
    const auto p78Index = checkedClamp<double>(std::floor(0.78 * static_cast<double>(n)), 0.0, static_cast<double>(n - 1));
    const double p78 = sorted[static_cast<std::size_t>(p78Index)];
    const double threshold = std::max(median + (p78 - median) * 0.55, 0.25);
    const auto gap = static_cast<std::size_t>(std::max(tempoRoundHalfAway(0.075 * frameRate), 1.0));

    std::vector<std::size_t> frames;
    for (std::size_t i = 1; i + 1 < n; ++i)
    {
        if (! (e[i] >= threshold && e[i] > e[i - 1] && e[i] >= e[i + 1]))
            continue;
        if (! frames.empty() && i - frames.back() < gap)
        {
            if (e[i] > e[frames.back()])
                frames.back() = i;
            continue;
        }
        frames.push_back(i);
    }
    std::vector<double> peaks;
    peaks.reserve(frames.size());
    for (const auto frame : frames)
        peaks.push_back(static_cast<double>(frame) * 1000.0 / frameRate);
    return peaks;
}

TrameloTempoDetection::LagRange TrameloTempoDetection::lagRange(std::size_t frameCount, double frameRate)
{
    return { std::max(60.0 * frameRate / 220.0, 1.0),
             std::min(static_cast<double>(frameCount) - 2.0, 60.0 * frameRate / 55.0) };
}

std::optional<double> TrameloTempoDetection::detectTempoFromOnsetEnvelope(const std::vector<double>& envelope,
                                                                          double frameRate, double durationSeconds)
{
    if (envelope.size() < 16 || ! (frameRate > 0.0))
        return std::nullopt;
    // Normalised again even when the envelope comes normalised: the waveform fallback's does not.
    const auto e = highPassAndNormalize(envelope);
    const auto n = e.size();
    if (n < 16)
        return std::nullopt;
    const auto [minLag, maxLag] = lagRange(n, frameRate);
    if (minLag >= maxLag)
        return std::nullopt;

    const auto peaks = pickOnsetPeaksMs(e, frameRate);
    std::vector<double> successive;
    for (std::size_t i = 1; i < peaks.size(); ++i)
        if (const double d = peaks[i] - peaks[i - 1]; d >= 105.0 && d <= 1800.0)
            successive.push_back(d);
    std::vector<double> pairs;
    for (std::size_t i = 0; i < peaks.size(); ++i)
        for (std::size_t j = i + 1; j < peaks.size(); ++j)
        {
            const double d = peaks[j] - peaks[i];
            if (d > 2400.0)
                break;
            if (d >= 105.0)
                pairs.push_back(d);
        }

    // Normalised correlations of the envelope with itself shifted by each of
    // four fractional lags, in one pass. Each lag's sums take the same terms
    // in the same order as a pass of its own would, so the results agree bit
    // for bit; the four lags' independent sums keep the processor busy where
    // one lag's would wait on each addition.
    constexpr std::size_t lagCount = 4;
    // A lag not wanted gets no terms (and a correlation of 0).
    const auto correlationsAtLags = [&e, n](const std::array<double, lagCount>& lags, const std::array<bool, lagCount>& wanted) {
        const double last = static_cast<double>(n) - 1.0;
        // x ≥ 0 here, so truncation is the floor.
        const auto usable = [last](std::size_t i, double lag) {
            return static_cast<double>(static_cast<std::size_t>(static_cast<double>(i) - lag)) + 1.0 <= last;
        };
        std::array<std::size_t, lagCount> from {};
        std::array<std::size_t, lagCount> to {};
        std::size_t first = n;
        std::size_t end = 0;
        for (std::size_t l = 0; l < lagCount; ++l)
        {
            if (! wanted[l])
                continue;
            from[l] = static_cast<std::size_t>(std::max(std::ceil(lags[l]), 1.0));
            // A later index only reaches further, so the usable ones end at the first that is not.
            auto stop = std::max(from[l], static_cast<std::size_t>(std::max(last - 1.0 + lags[l], 0.0)));
            while (stop > from[l] && ! usable(stop - 1, lags[l]))
                --stop;
            while (stop < n && usable(stop, lags[l]))
                ++stop;
            to[l] = std::min(stop, n);
            first = std::min(first, from[l]);
            end = std::max(end, to[l]);
        }
        std::array<double, lagCount> sumDelayed {};
        std::array<double, lagCount> sumCurrent {};
        std::array<double, lagCount> sumProduct {};
        for (std::size_t i = first; i < end; ++i)
            for (std::size_t l = 0; l < lagCount; ++l)
            {
                if (i < from[l] || i >= to[l])
                    continue;
                const double x = static_cast<double>(i) - lags[l];
                const auto at = static_cast<std::size_t>(x);
                const double f = x - static_cast<double>(at);
                const double d = e[at] * (1.0 - f) + e[at + 1] * f;
                sumDelayed[l] += d * d;
                sumCurrent[l] += e[i] * e[i];
                sumProduct[l] += e[i] * d;
            }
        std::array<double, lagCount> correlations {};
        for (std::size_t l = 0; l < lagCount; ++l)
            correlations[l] = sumProduct[l] / std::sqrt(std::max(sumCurrent[l] * sumDelayed[l], 1e-9));
        return correlations;
    };

    // How well the tempo fits the analysed duration as a loop of whole beats.
    // The candidate is not folded first, so tempos beyond about 73..184 BPM get none.
    const auto loopPrior = [durationSeconds](double bpm) {
        if (! std::isfinite(durationSeconds) || durationSeconds < 0.6 || durationSeconds > 60.0)
            return 0.0;
        double prior = 0.0;
        for (const int beats : { 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64 })
        {
            double c = beats * 60.0 / durationSeconds;
            while (c < 75.0)
                c *= 2.0;
            while (c > 180.0)
                c /= 2.0;
            if (const double dev = std::abs(tempoLog2(bpm / c)); dev < 0.035)
                prior = std::max(prior, 1.0 - dev / 0.035);
        }
        return prior;
    };

    double bestTempo = 0.0;
    double bestScore = -std::numeric_limits<double>::infinity();
    // Repeated addition, not 55 + 0.1·i: the candidates (and so the results) keep its rounding drift.
    for (double candidate = 55.0; candidate <= 220.0; candidate += 0.1)
    {
        const double m = 60.0 * frameRate / candidate;
        if (m < minLag || m > maxLag)
            continue;
        const std::array<bool, lagCount> wanted { true, 2.0 * m <= maxLag, 4.0 * m <= maxLag, m / 2.0 >= minLag };
        const auto correlation = correlationsAtLags({ m, 2.0 * m, 4.0 * m, m / 2.0 }, wanted);
        double s = correlation[0];
        if (wanted[1])
            s += 0.55 * correlation[1];
        if (wanted[2])
            s += 0.22 * correlation[2];
        if (wanted[3])
            s += 0.06 * correlation[3];

        const double beatMs = 60000.0 / candidate;
        if (! successive.empty())
        {
            double fit = 0.0;
            for (const double d : successive)
            {
                const double r = d / beatMs;
                const double q = checkedClamp(tempoRoundHalfAway(r), 1.0, 16.0);
                if (const double dev = std::abs(r - q); dev <= 0.055)
                    fit += 1.0 - dev / 0.055;
            }
            s += 0.55 * (fit / static_cast<double>(successive.size()));
        }
        if (! pairs.empty())
        {
            double fit = 0.0;
            for (const double d : pairs)
            {
                const double r = d / beatMs;
                const double q = checkedClamp(tempoRoundHalfAway(r), 1.0, 16.0);
                // Within 0.035 octaves means a ratio within 2^±0.035 (0.97603..1.02456):
                // a ratio well outside cannot count, so only the near ones pay for the logarithm.
                const double ratio = r / q;
                if (ratio < 0.975 || ratio > 1.026)
                    continue;
                if (const double dev = std::abs(tempoLog2(ratio)); dev <= 0.035)
                    fit += 1.0 - dev / 0.035;
            }
            s += 0.85 * (fit / static_cast<double>(pairs.size()));
        }
        const double score = s + 0.75 * loopPrior(candidate);
        // Strictly greater: the lowest tempo keeps a tie, and NaN never wins.
        if (score > bestScore)
        {
            bestScore = score;
            bestTempo = candidate;
        }
    }
    if (bestTempo == 0.0 || bestScore <= 0.0)
        return std::nullopt;
    double tempo = bestTempo;
    while (tempo < 75.0)
        tempo *= 2.0;
    while (tempo > 180.0)
        tempo /= 2.0;
    return checkedClamp(tempo, 40.0, 240.0);
}

} // namespace tramelo
