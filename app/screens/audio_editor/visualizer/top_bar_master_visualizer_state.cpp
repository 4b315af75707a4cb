/*
 * Gathers what the master visualizer is drawn from: meter frames, recent samples, a smoothed
 * spectrum and the display mode. Meter notifications go straight to syncFromCurrentMeterFrame,
 * while samples arrive through a timer that requests them and hands each answer to takeSamples.
 * Any change to activity, foreground, visibility or mode must be followed by syncSpectrumPolling,
 * which starts or stops that timer. Callbacks handed to the scheduler and the engine carry a
 * lifetime token and check it before touching the object.
 */
#include "app/screens/audio_editor/visualizer/top_bar_master_visualizer_state.h"

#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/visualizer/top_bar_spectrum_analyzer.h"
#include "embedding/async/error_hook.h"
#include "embedding/debug_output.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tramelo
{

TopBarVisualizerMode nextTopBarVisualizerMode(TopBarVisualizerMode mode) noexcept
{
    switch (mode)
    {
        case TopBarVisualizerMode::spectrum: return TopBarVisualizerMode::bars;
        case TopBarVisualizerMode::bars: return TopBarVisualizerMode::meter;
        case TopBarVisualizerMode::meter: return TopBarVisualizerMode::scope;
        case TopBarVisualizerMode::scope: return TopBarVisualizerMode::waveform;
        // The last mode leaves the switch and wraps round to spectrum; a value outside the enum
        // would end there too.
        case TopBarVisualizerMode::waveform: break;
    }
    return TopBarVisualizerMode::spectrum;
}

std::string topBarVisualizerModeLabel(const L10nContext& context, TopBarVisualizerMode mode)
{
    switch (mode)
    {
        case TopBarVisualizerMode::spectrum: return L10n::translate(context, "EQ analyzer");
        case TopBarVisualizerMode::bars: return L10n::translate(context, "Spectrum bars");
        case TopBarVisualizerMode::meter: return L10n::translate(context, "dB meter");
        case TopBarVisualizerMode::scope: return L10n::translate(context, "Vectorscope");
        case TopBarVisualizerMode::waveform: break;
    }
    return L10n::translate(context, "Oscilloscope");
}

TopBarMasterVisualizerState::TopBarMasterVisualizerState(MeterBus& bus, bool isActive, ui::AppLifecycle& lifecycle, Services s)
    : meters(&bus), active(isActive), services(std::move(s))
{
    if (! services.changed || ! services.showModeMenu)
        throw std::invalid_argument("TopBarMasterVisualizerState needs every service");
    appResumed = lifecycle.isResumed();
    lifecycleObservation = lifecycle.addObserver({ .didChangeAppLifecycleState = [this](ui::AppLifecycleState state) {
        appResumed = state == ui::AppLifecycleState::resumed;
        syncSpectrumPolling();
    } });
    listenTo(bus);
    syncFromCurrentMeterFrame(true);
    refreshSampleRate();
    syncSpectrumPolling();
}

TopBarMasterVisualizerState::~TopBarMasterVisualizerState()
{
    // Cancelled first, so an engine answer or timer callback that still arrives returns before it
    // reads a member.
    lifetime.cancel();
    cancelPressTimer();
    if (pollTimer)
        async::Scheduler::current().cancelTimer(*pollTimer);
}

void TopBarMasterVisualizerState::listenTo(MeterBus& bus)
{
    meters = &bus;
    metersInstance = bus.instance();
    meterSubscription = bus.listen([this] { syncFromCurrentMeterFrame(); });
}

void TopBarMasterVisualizerState::update(MeterBus& bus, bool isActive)
{
    active = isActive;
    // A new bus may stand where the old one was: only its number tells them apart.
    if (bus.instance() != metersInstance)
    {
        listenTo(bus);
        syncFromCurrentMeterFrame(true);
    }
    syncSpectrumPolling();
}

void TopBarMasterVisualizerState::setTickersEnabled(bool enabled)
{
    tickersEnabled = enabled;
    syncSpectrumPolling();
}

bool TopBarMasterVisualizerState::shouldPoll() const noexcept
{
    return active && appResumed && tickersEnabled && currentMode != TopBarVisualizerMode::meter;
}

// Publishes when the level moves by 0.01 or more, or when the frame or its clip flag differs;
// force skips the comparison, for the first frame of a bus. The level is the largest of both peaks
// and both RMS values, held within 0..1.
void TopBarMasterVisualizerState::syncFromCurrentMeterFrame(bool force)
{
    const auto& frame = meters->master();
    const double level = std::clamp(std::max({ frame->peakLeft(), frame->peakRight(), frame->rmsLeft(), frame->rmsRight() }), 0.0, 1.0);
    if (! force && std::abs(level - currentLevel) < 0.01 && frame == lastFrame && frame->clipped == lastClipped)
        return;
    currentLevel = level;
    lastFrame = frame;
    lastClipped = frame->clipped;
    services.changed();
}

void TopBarMasterVisualizerState::refreshSampleRate()
{
    // Asked once, at construction. Until an answer comes, and after a failed one,
    // initialSampleRate stays in use.
    TrameloEngine::getHostSampleRate().onComplete([this, alive = lifetime.token()](const async::Outcome<double>& outcome) {
        if (alive.isCancelled() || ! outcome.succeeded())
            return;
        const double rate = outcome.value();
        // Written as a negation so that a NaN rate is refused too. From 44100, an answer of
        // 44100.5 is ignored and 48000 is taken.
        if (! (std::abs(rate - currentSampleRate) >= 1.0))
            return;
        currentSampleRate = rate;
        services.changed();
    });
}

// Can be called repeatedly: a running timer is left alone, and without one the first poll goes out
// at once instead of after pollInterval.
void TopBarMasterVisualizerState::syncSpectrumPolling()
{
    if (! shouldPoll())
    {
        if (pollTimer)
            async::Scheduler::current().cancelTimer(*pollTimer);
        pollTimer.reset();
        // Only a stopped transport clears the picture; the background, a
        // hidden view or the meter mode keep the last one.
        if (! active && (! currentSamples.empty() || ! displayedSpectrum.empty()))
        {
            currentSamples = {};
            displayedSpectrum.clear();
            rawSpectrum.clear();
            services.changed();
        }
        return;
    }
    if (pollTimer)
        return;
    armPollTimer();
    pollSpectrum();
}

void TopBarMasterVisualizerState::armPollTimer()
{
    pollTimer = async::Scheduler::current().postAfter(pollInterval, [this, alive = lifetime.token()] {
        if (alive.isCancelled())
            return;
        // Armed again before polling, so pollTimer names a pending timer while the poll runs and
        // the next tick doesn't depend on how this one ends.
        armPollTimer();
        pollSpectrum();
    });
}

void TopBarMasterVisualizerState::pollSpectrum()
{
    // One request at a time: when the engine takes longer than a tick, the ticks in between ask
    // for nothing.
    if (! shouldPoll() || pollInFlight)
        return;
    pollInFlight = true;
    TrameloEngine::getRecentMasterStereoWaveform().onComplete(
        [this, alive = lifetime.token()](const async::Outcome<std::vector<double>>& outcome) {
            if (alive.isCancelled())
                return;
            // Cleared ahead of the early return and of anything that may throw; left set, it would
            // block every later poll.
            pollInFlight = false;
            // A poll runs from a timer: what fails goes to the debug output and
            // the next tick polls again.
            try
            {
                // Polling may have stopped while the request was under way. A late answer is
                // dropped, or it would refill a picture that a stopped transport has just cleared.
                if (! shouldPoll())
                    return;
                takeSamples(outcome.value());
            }
            catch (...)
            {
                writeDebugLine("Master visualizer poll failed: ", async::describeError(std::current_exception()));
            }
        });
}

void TopBarMasterVisualizerState::takeSamples(std::vector<double> samples)
{
    const bool samplesChanged = samples != currentSamples.values();
    const bool wantsSpectrum = currentMode == TopBarVisualizerMode::spectrum || currentMode == TopBarVisualizerMode::bars;
    if (wantsSpectrum && (samplesChanged || rawSpectrum.empty()))
        rawSpectrum = TopBarSpectrumAnalyzer::computeSpectrumDb(samples);
    // Smoothing runs on each poll, even for unchanged samples, so the display keeps closing in on
    // rawSpectrum: a bin shown at -60 with a target of -40 moves to -51.6. Scope and waveform
    // empty the displayed spectrum, so the next one computed is shown without a glide.
    auto nextSpectrum = wantsSpectrum ? TopBarSpectrumAnalyzer::smoothSpectrum(displayedSpectrum, rawSpectrum) : std::vector<double> {};
    if (nextSpectrum == displayedSpectrum && ! samplesChanged)
        return;
    currentSamples = std::move(samples);
    displayedSpectrum = std::move(nextSpectrum);
    services.changed();
}

void TopBarMasterVisualizerState::cancelPressTimer()
{
    if (pressTimer)
        async::Scheduler::current().cancelTimer(*pressTimer);
    pressTimer.reset();
}

// Starts the hold. If holdToOpenMenu passes before tapUp, the menu opens and menuOpenedByHold
// makes the tap that ends this press do nothing; a shorter press cancels the timer and its tap
// cycles the mode.
void TopBarMasterVisualizerState::tapDown()
{
    cancelPressTimer();
    menuOpenedByHold = false;
    pressTimer = async::Scheduler::current().postAfter(holdToOpenMenu, [this, alive = lifetime.token()] {
        if (alive.isCancelled())
            return;
        pressTimer.reset();
        menuOpenedByHold = true;
        openModeMenu();
    });
}

void TopBarMasterVisualizerState::tapUp()
{
    cancelPressTimer();
}

void TopBarMasterVisualizerState::tap()
{
    if (menuOpenedByHold)
    {
        menuOpenedByHold = false;
        return;
    }
    cycleMode();
}

void TopBarMasterVisualizerState::secondaryTap()
{
    cancelPressTimer();
    // Forgets an earlier hold, so the next plain tap cycles the mode instead of being swallowed.
    menuOpenedByHold = false;
    openModeMenu();
}

void TopBarMasterVisualizerState::openModeMenu()
{
    services.showModeMenu();
}

void TopBarMasterVisualizerState::cycleMode()
{
    currentMode = nextTopBarVisualizerMode(currentMode);
    services.changed();
    // Entering meter mode stops the timer here, and leaving it polls straight away if the other
    // conditions hold.
    syncSpectrumPolling();
}

void TopBarMasterVisualizerState::chooseMode(TopBarVisualizerMode mode)
{
    if (mode == currentMode)
        return;
    currentMode = mode;
    services.changed();
    syncSpectrumPolling();
}

// A peak of 0.41 gives a gain of 2; 0.05 would give 16.4 and is held at 8; 1.0 would give 0.82 and
// is held at 1. Below 0.0001 the signal counts as silence and isn't raised.
double TopBarMasterVisualizerState::waveformAutoGain(std::span<const double> samples) noexcept
{
    double peak = 0.0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Two at a time: a scope or waveform picture reads the peak of all 4,096
    // samples on every paint. A NaN loses to the peak so far, as in
    // std::max below: maxpd answers its second operand then.
    const auto magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    auto peaks = _mm_setzero_pd();
    for (; i + 2 <= samples.size(); i += 2)
        peaks = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(samples.data() + i), magnitude), peaks);
    // Joins the two lanes into one peak. The loop below then takes the odd last sample, or all of
    // them where SSE2 is absent.
    peak = std::max(_mm_cvtsd_f64(peaks), _mm_cvtsd_f64(_mm_unpackhi_pd(peaks, peaks)));
#endif
    for (; i < samples.size(); ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak >= 0.0001 ? std::clamp(0.82 / peak, 1.0, 8.0) : 1.0;
}

} // namespace tramelo
