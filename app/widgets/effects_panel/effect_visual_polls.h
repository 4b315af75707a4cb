#pragma once

// The live visuals of an open effect page: when they may run (the
// application resumed and the panel onstage), the six polls of the engine's
// analysis frames, and the frames they keep. Each poll runs on timers of the
// injected scheduler with at most one request outstanding; a run belongs to
// one effect index and one generation, and every wait is followed by a test
// that the poll is still that run and the panel still there. A reply that
// changes nothing rebuilds nothing.
//
// Message thread only. The panel state owns this and disposes it; nothing of
// it runs afterwards.

#include "app/ui/app_lifecycle.h"
#include "app/widgets/effects_panel/effect_visual_frames.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

// In the order the polls start and stop.
enum class EffectVisualKind
{
    compressorMeter,
    eqWaveform,
    stereoScope,
    shaperPreview,
    transientShaperVisual,
    dynamicSoftener,
};

inline constexpr std::array<EffectVisualKind, 6> allEffectVisualKinds { EffectVisualKind::compressorMeter, EffectVisualKind::eqWaveform,
                                                                        EffectVisualKind::stereoScope,     EffectVisualKind::shaperPreview,
                                                                        EffectVisualKind::transientShaperVisual, EffectVisualKind::dynamicSoftener };

bool showsDynamicsReductionMeter(const std::string& effectName);
bool showsSpectrumPreview(const std::string& effectName);
bool showsStereoScope(const std::string& effectName);
bool showsShaperPreview(const std::string& effectName);
bool showsTransientShaperVisualizer(const std::string& effectName);
bool showsDynamicSoftenerPreview(const std::string& effectName);
bool showsEffectVisual(EffectVisualKind kind, const std::string& effectName);

// The guard of one poll: the number of its current run and whether a
// request of that run is outstanding.
class EffectVisualPollSession
{
public:
    // True, and the request outstanding, when the generation is current and none is.
    bool begin(std::int64_t g) noexcept;
    // Clears the mark of the current run only.
    void complete(std::int64_t g) noexcept;
    void invalidate() noexcept;

    std::int64_t generation() const noexcept { return currentGeneration; }
    bool inFlight() const noexcept { return outstanding; }

private:
    std::int64_t currentGeneration = 0;
    bool outstanding = false;
};

class EffectVisualPolls
{
public:
    using Index = std::int64_t;
    using Reply = async::Task<std::vector<double>>;
    // A read's outcome, handed over once in the turn it arrives in.
    using Answer = std::function<void(async::Outcome<std::vector<double>>)>;

    static constexpr int eqSampleCount = 1024;
    static constexpr int stereoScopePointCount = 256;
    // A request not answered by then ends, so one lost reply cannot freeze the visual.
    static constexpr std::chrono::milliseconds requestTimeout { 1000 };
    static std::chrono::milliseconds intervalOf(EffectVisualKind kind) noexcept;
    // A visual whose frame held still this long, with nothing waking it
    // meanwhile, rests: it polls at the resting pace until a reply changes or
    // wake is called, and then at its own pace again. Still with the
    // transport stopped and the parameters unmoved, a frame cannot change;
    // the resting poll catches what no wake reports (the playhead moved while
    // stopped, sound passing through while stopped). A meter still gliding
    // towards its reading changes at every tick, so it glides at its pace.
    static constexpr std::chrono::milliseconds stillBeforeRest { 500 };
    static constexpr std::chrono::milliseconds restingInterval { 250 };

    // The engine's reads for the panel's own row (or the master), every one
    // required; each answers the engine client's default reply on a failure.
    // A read calls its answer once; one given as a task answers through
    // answerWith, a turn after the task settles.
    struct Requests
    {
        std::function<void(Index, Answer)> compressorMeter;
        std::function<void(Index, std::int64_t sampleCount, Answer)> eqWaveform;
        std::function<void(Index, std::int64_t pointCount, Answer)> stereoScope;
        std::function<void(Index, Answer)> shaperPreview;
        std::function<void(Index, Answer)> transientShaperVisual;
        std::function<void(Index, Answer)> dynamicSoftenerFrame;
        std::function<async::Task<double>()> hostSampleRate;
    };
    static void answerWith(const Reply& reply, Answer answer);

    struct Host
    {
        // The open page's index and the chain's names, read when activity changes.
        std::function<std::optional<Index>()> openEffectIndex;
        std::function<const std::vector<std::string>&()> effectNames;
        // A frame changed: the page rebuilds.
        std::function<void()> rebuild;
    };

    // lifecycle: the application's; null counts as resumed throughout.
    EffectVisualPolls(Requests requests, Host host, ui::AppLifecycle* lifecycle, async::Scheduler& scheduler);
    ~EffectVisualPolls();

    EffectVisualPolls(const EffectVisualPolls&) = delete;
    EffectVisualPolls& operator=(const EffectVisualPolls&) = delete;

    // Whether the panel is onstage: shown, and not under a page or a hidden tab.
    void setOnstage(bool onstage);
    bool effectVisualsActive() const noexcept { return active; }
    bool appResumed() const noexcept { return resumed; }

    // A page opened: each kind starts for the effect when it shows that
    // kind, and stops otherwise.
    void syncForEffect(Index index, const std::string& effectName);
    void stopAll();
    // Something that can change a frame happened (the transport plays, a
    // parameter or the tempo moved, the chain was read anew): a resting
    // poll takes up its own pace again, its next request one interval away.
    void wake();
    bool isResting(EffectVisualKind kind) const noexcept;
    // Stops every poll and ends the lifecycle subscription; nothing runs after.
    void dispose();

    // A start on a running poll restarts it with a new generation.
    void start(EffectVisualKind kind, Index index);
    void stop(EffectVisualKind kind);
    bool isRunning(EffectVisualKind kind) const noexcept;
    const EffectVisualPollSession& session(EffectVisualKind kind) const noexcept;

    void startCompressorMetering(Index e) { start(EffectVisualKind::compressorMeter, e); }
    void stopCompressorMetering() { stop(EffectVisualKind::compressorMeter); }
    void startEqWaveformPolling(Index e) { start(EffectVisualKind::eqWaveform, e); }
    void stopEqWaveformPolling() { stop(EffectVisualKind::eqWaveform); }
    void startStereoScopePolling(Index e) { start(EffectVisualKind::stereoScope, e); }
    void stopStereoScopePolling() { stop(EffectVisualKind::stereoScope); }
    void startShaperPreviewPolling(Index e) { start(EffectVisualKind::shaperPreview, e); }
    void stopShaperPreviewPolling() { stop(EffectVisualKind::shaperPreview); }
    void startTransientShaperVisualPolling(Index e) { start(EffectVisualKind::transientShaperVisual, e); }
    void stopTransientShaperVisualPolling() { stop(EffectVisualKind::transientShaperVisual); }
    void startDynamicSoftenerPolling(Index e) { start(EffectVisualKind::dynamicSoftener, e); }
    void stopDynamicSoftenerPolling() { stop(EffectVisualKind::dynamicSoftener); }

    // ---- The frames
    const CompressorStripFrame& compressorFrame() const noexcept { return compressor; }
    const CompressorStripFrame& compressorDisplayFrame() const noexcept { return compressorDisplay; }
    const VisualFrame& eqWaveform() const noexcept { return eqSamples; }
    const VisualFrame& eqSpectrumDb() const noexcept { return eqSpectrum; }
    double eqAnalyzerSampleRate() const noexcept { return analyzerSampleRate; }
    const VisualFrame& stereoScopeFrame() const noexcept { return frames[index(EffectVisualKind::stereoScope)]; }
    const VisualFrame& shaperPreviewFrame() const noexcept { return frames[index(EffectVisualKind::shaperPreview)]; }
    const VisualFrame& transientShaperVisualFrame() const noexcept { return frames[index(EffectVisualKind::transientShaperVisual)]; }
    const VisualFrame& dynamicSoftenerFrame() const noexcept { return frames[index(EffectVisualKind::dynamicSoftener)]; }

    // The tick's conversion and change test: whether the reply changed the
    // stored frames (and then stored it).
    bool applyReply(EffectVisualKind kind, std::vector<double> reply);

private:
    struct Poll
    {
        bool running = false;
        std::optional<async::Scheduler::TimerId> timer;
        EffectVisualPollSession session;
        // The number of the request the current run waits for (0: none), and when it went.
        std::uint64_t awaited = 0;
        std::chrono::milliseconds sentAt {};
        // The run's effect, and since when its frame held still.
        Index effect = 0;
        std::chrono::milliseconds stillSince {};
        bool resting = false;
    };

    static constexpr std::size_t index(EffectVisualKind kind) noexcept { return static_cast<std::size_t>(kind); }
    Poll& poll(EffectVisualKind kind) noexcept { return polls[index(kind)]; }
    void syncEffectVisualActivity();
    void effectVisualActivityChanged(bool nowActive);
    void arm(EffectVisualKind kind, std::int64_t g, Index e);
    // Sets the run's timer anew at its present pace.
    void rearm(EffectVisualKind kind);
    void noteStillness(EffectVisualKind kind, bool changed);
    void request(EffectVisualKind kind, Index e, Answer answer);
    void tick(EffectVisualKind kind, std::int64_t g, Index e);
    void land(EffectVisualKind kind, std::int64_t g, std::uint64_t number, async::Outcome<std::vector<double>> reply);
    async::Task<> refreshEqAnalyzerSampleRate(async::CancellationToken alive);
    void resetFrames(EffectVisualKind kind);

    Requests requests;
    Host host;
    async::Scheduler& scheduler;
    async::CancellationSource lifetime;
    ui::AppLifecycle::Observation lifecycleObservation;
    bool resumed = true;
    bool onstage = true;
    bool active = true;
    std::array<Poll, 6> polls;
    std::uint64_t requestsSent = 0;

    CompressorStripFrame compressor, compressorDisplay;
    VisualFrame eqSamples = emptyVisualFrame();
    VisualFrame eqSpectrum = emptyVisualFrame();
    double analyzerSampleRate = 44100.0;
    // The list frames of the other kinds, by kind.
    std::array<VisualFrame, 6> frames { emptyVisualFrame(), emptyVisualFrame(), emptyVisualFrame(),
                                        emptyVisualFrame(), emptyVisualFrame(), emptyVisualFrame() };
};

} // namespace tramelo::widgets
