#pragma once

#include "app/screens/audio_editor/meters/meter_bus.h"
#include "app/ui/app_lifecycle.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/scheduler.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tramelo
{

struct L10nContext;

// In menu order; a tap moves to the next one.
enum class TopBarVisualizerMode
{
    spectrum,
    bars,
    meter,
    scope,
    waveform,
};

inline constexpr TopBarVisualizerMode topBarVisualizerModes[] = {
    TopBarVisualizerMode::spectrum, TopBarVisualizerMode::bars, TopBarVisualizerMode::meter,
    TopBarVisualizerMode::scope, TopBarVisualizerMode::waveform,
};

TopBarVisualizerMode nextTopBarVisualizerMode(TopBarVisualizerMode mode) noexcept;
std::string topBarVisualizerModeLabel(const L10nContext& context, TopBarVisualizerMode mode);

// The recent master samples, interleaved left and right, shared by the
// state and every picture painted from them: a picture is taken on each
// poll, and a copy of 4,096 values each time would cost more than its paint
// saves. Never changed once received.
class TopBarVisualizerSamples
{
public:
    TopBarVisualizerSamples() = default;
    TopBarVisualizerSamples(std::vector<double> values) : shared(std::make_shared<const std::vector<double>>(std::move(values))) {}
    TopBarVisualizerSamples(std::initializer_list<double> values) : TopBarVisualizerSamples(std::vector<double>(values)) {}

    const std::vector<double>& values() const noexcept { return shared != nullptr ? *shared : none(); }
    operator std::span<const double>() const noexcept { return values(); }
    std::size_t size() const noexcept { return values().size(); }
    bool empty() const noexcept { return values().empty(); }
    double operator[](std::size_t i) const noexcept { return (*shared)[i]; }

    friend bool operator==(const TopBarVisualizerSamples& a, const TopBarVisualizerSamples& b) noexcept
    {
        return a.shared == b.shared || a.values() == b.values();
    }

private:
    static const std::vector<double>& none() noexcept
    {
        static const std::vector<double> empty;
        return empty;
    }

    std::shared_ptr<const std::vector<double>> shared;
};

// What the top bar's master visualizer shows and when it polls the engine for
// the recent master samples: while the transport plays or records, the
// application is in the foreground, the view is showing and the mode needs
// samples. All on the message thread.
class TopBarMasterVisualizerState
{
public:
    static constexpr std::chrono::milliseconds pollInterval { 33 };
    static constexpr std::chrono::milliseconds holdToOpenMenu { 240 };
    static constexpr double initialSampleRate = 44100.0;

    struct Services
    {
        // The view's inputs changed: repaint.
        std::function<void()> changed;
        // Opens the mode menu; the view answers with chooseMode.
        std::function<void()> showModeMenu;
    };

    // Throws std::invalid_argument for a missing service.
    TopBarMasterVisualizerState(MeterBus& meters, bool active, ui::AppLifecycle& lifecycle, Services services);
    ~TopBarMasterVisualizerState();

    TopBarMasterVisualizerState(const TopBarMasterVisualizerState&) = delete;
    TopBarMasterVisualizerState& operator=(const TopBarMasterVisualizerState&) = delete;

    // The top bar rebuilt with its current bus and activity.
    void update(MeterBus& meters, bool active);
    // Whether the view is showing.
    void setTickersEnabled(bool enabled);

    void tapDown();
    void tapUp();
    void tap();
    void secondaryTap();
    // A press without a pointer (a key, a screen reader): no hold came before it.
    void cycleMode();
    void chooseMode(TopBarVisualizerMode mode);

    bool shouldPoll() const noexcept;
    bool polling() const noexcept { return pollTimer.has_value(); }

    TopBarVisualizerMode mode() const noexcept { return currentMode; }
    const TopBarVisualizerSamples& samples() const noexcept { return currentSamples; }
    const std::vector<double>& spectrum() const noexcept { return displayedSpectrum; }
    double sampleRate() const noexcept { return currentSampleRate; }
    double level() const noexcept { return currentLevel; }
    const MeterBus::Frame& frame() const noexcept { return lastFrame; }
    bool clipped() const noexcept { return lastClipped; }

    // 0.82 / peak within 1..8, so quiet signals reach 82 % of the half height.
    static double waveformAutoGain(std::span<const double> samples) noexcept;

private:
    void listenTo(MeterBus& bus);
    void syncFromCurrentMeterFrame(bool force = false);
    void refreshSampleRate();
    void syncSpectrumPolling();
    void armPollTimer();
    void pollSpectrum();
    void takeSamples(std::vector<double> raw);
    void cancelPressTimer();
    void openModeMenu();

    MeterBus* meters;
    std::uint64_t metersInstance = 0;
    bool active;
    Services services;
    ui::AppLifecycle::Observation lifecycleObservation;
    ui::ChangeNotifier::Subscription meterSubscription;

    TopBarVisualizerSamples currentSamples;
    std::vector<double> displayedSpectrum;
    std::vector<double> rawSpectrum;
    double currentSampleRate = initialSampleRate;
    double currentLevel = 0.0;
    MeterBus::Frame lastFrame;
    bool lastClipped = false;
    TopBarVisualizerMode currentMode = TopBarVisualizerMode::spectrum;
    std::optional<async::Scheduler::TimerId> pollTimer;
    std::optional<async::Scheduler::TimerId> pressTimer;
    bool pollInFlight = false;
    bool menuOpenedByHold = false;
    bool appResumed = true;
    bool tickersEnabled = true;
    async::CancellationSource lifetime;
};

} // namespace tramelo
