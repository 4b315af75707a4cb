/*
 * Runs one timer-driven poll per visual kind and keeps the latest frames for the page. A timer set
 * by arm calls tick, which sends a request; the answer comes back to land, which stores it through
 * applyReply, adjusts the pace through noteStillness and asks the host to rebuild if something
 * changed. Stopping a poll moves its session to a new generation and clears the awaited request
 * number, so late timers and replies fall away. Callbacks test the lifetime token before they
 * touch the object, since it may be gone by then.
 */
#include "app/widgets/effects_panel/effect_visual_polls.h"

#include "app/widgets/effects_panel/eq_spectrum_analyzer.h"
#include "embedding/async/run_detached.h"
#include "embedding/common/required_services.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace tramelo::widgets
{
namespace
{
// The match is exact and case-sensitive; a name in another spelling shows no visual.
bool isOneOf(const std::string& name, std::initializer_list<const char*> names)
{
    for (const auto* n : names)
        if (name == n)
            return true;
    return false;
}

// The largest move of one value that still counts as standing still. A step of 0.0007 redraws the
// softener but not the stereo scope.
double toleranceOf(EffectVisualKind kind)
{
    switch (kind)
    {
        case EffectVisualKind::eqWaveform: return 0.0;
        case EffectVisualKind::dynamicSoftener: return 0.0005;
        default: return 0.001;
    }
}
} // namespace

bool showsDynamicsReductionMeter(const std::string& n) { return isOneOf(n, { "Compressor", "Limiter", "Clipper", "Tramelo Clipper" }); }
bool showsSpectrumPreview(const std::string& n) { return isOneOf(n, { "EQ Parametric", "EQ 3-Band", "Degrade" }); }
bool showsStereoScope(const std::string& n) { return n == "Stereo Pro"; }
bool showsShaperPreview(const std::string& n) { return isOneOf(n, { "Volume Shaper", "Time Shaper" }); }
bool showsTransientShaperVisualizer(const std::string& n) { return n == "Transient Shaper"; }
bool showsDynamicSoftenerPreview(const std::string& n) { return n == "Dynamic Softener"; }

bool showsEffectVisual(EffectVisualKind kind, const std::string& n)
{
    switch (kind)
    {
        case EffectVisualKind::compressorMeter: return showsDynamicsReductionMeter(n);
        case EffectVisualKind::eqWaveform: return showsSpectrumPreview(n);
        case EffectVisualKind::stereoScope: return showsStereoScope(n);
        case EffectVisualKind::shaperPreview: return showsShaperPreview(n);
        case EffectVisualKind::transientShaperVisual: return showsTransientShaperVisualizer(n);
        case EffectVisualKind::dynamicSoftener: return showsDynamicSoftenerPreview(n);
    }
    return false;
}

// A false return means the tick is skipped: either its run is over or its last request is still
// open.
bool EffectVisualPollSession::begin(std::int64_t g) noexcept
{
    if (g != currentGeneration || outstanding)
        return false;
    outstanding = true;
    return true;
}

// An old run's completion must not clear the mark of a request the new run has sent.
void EffectVisualPollSession::complete(std::int64_t g) noexcept
{
    if (g == currentGeneration)
        outstanding = false;
}

void EffectVisualPollSession::invalidate() noexcept
{
    // Timers and replies that carry the old number no longer match from here on.
    ++currentGeneration;
    outstanding = false;
}

std::chrono::milliseconds EffectVisualPolls::intervalOf(EffectVisualKind kind) noexcept
{
    // The animated shaper and transient views draw at display pace.
    const bool animated = kind == EffectVisualKind::shaperPreview || kind == EffectVisualKind::transientShaperVisual;
    // 16 ms is 62.5 ticks a second, 40 ms is 25.
    return std::chrono::milliseconds(animated ? 16 : 40);
}

EffectVisualPolls::EffectVisualPolls(Requests r, Host h, ui::AppLifecycle* lifecycle, async::Scheduler& s)
    : requests(std::move(r)), host(std::move(h)), scheduler(s)
{
    // An empty function would otherwise throw only when first called, in the middle of a tick.
    if (! requests.compressorMeter || ! requests.eqWaveform || ! requests.stereoScope || ! requests.shaperPreview || ! requests.transientShaperVisual
        || ! requests.dynamicSoftenerFrame || ! requests.hostSampleRate)
        throw std::invalid_argument("EffectVisualPolls needs every engine read");
    if (! host.openEffectIndex || ! host.effectNames || ! host.rebuild)
        throw std::invalid_argument("EffectVisualPolls needs its page and its rebuild");
    if (lifecycle != nullptr)
    {
        resumed = lifecycle->isResumed();
        lifecycleObservation = lifecycle->addObserver({ .didChangeAppLifecycleState = [this](ui::AppLifecycleState state) {
            resumed = state == ui::AppLifecycleState::resumed;
            syncEffectVisualActivity();
        } });
    }
    // All three flags start true, so this acts only when the application is not resumed at
    // construction; no poll starts here.
    syncEffectVisualActivity();
}

EffectVisualPolls::~EffectVisualPolls() { dispose(); }

void EffectVisualPolls::dispose()
{
    // The destructor calls this again after an explicit dispose; the second call ends here.
    if (lifetime.isCancelled())
        return;
    stopAll();
    // Timers and answers still held elsewhere carry this token and return before they use the
    // object.
    lifetime.cancel();
    lifecycleObservation.reset();
}

void EffectVisualPolls::setOnstage(bool isOnstage)
{
    onstage = isOnstage;
    syncEffectVisualActivity();
}

void EffectVisualPolls::syncEffectVisualActivity()
{
    const bool nowActive = resumed && onstage;
    // Only a real switch goes on. A repeated setOnstage(true) must not restart the polls, which
    // would blank their frames.
    if (nowActive == active || lifetime.isCancelled())
        return;
    // Set before the call below, because start refuses to run while active is false.
    active = nowActive;
    effectVisualActivityChanged(nowActive);
}

void EffectVisualPolls::effectVisualActivityChanged(bool nowActive)
{
    stopAll();
    if (! nowActive)
        return;
    const auto open = host.openEffectIndex();
    const auto& names = host.effectNames();
    // With three names, an open index of 3 or -1 starts nothing.
    if (! open.has_value() || *open < 0 || *open >= static_cast<Index>(names.size()))
        return;
    // A copy, so the name holds even if something that runs from start alters the chain's list.
    const auto name = names[static_cast<std::size_t>(*open)];
    for (const auto kind : allEffectVisualKinds)
        if (showsEffectVisual(kind, name))
            start(kind, *open);
}

// A kind that already runs is restarted too, so its frame goes back to empty until the first
// reply.
void EffectVisualPolls::syncForEffect(Index e, const std::string& effectName)
{
    for (const auto kind : allEffectVisualKinds)
        showsEffectVisual(kind, effectName) ? start(kind, e) : stop(kind);
}

void EffectVisualPolls::stopAll()
{
    for (const auto kind : allEffectVisualKinds)
        stop(kind);
}

void EffectVisualPolls::wake()
{
    for (const auto kind : allEffectVisualKinds)
    {
        auto& p = poll(kind);
        if (! p.running)
            continue;
        // Also for a poll that is not resting: its 500 ms of stillness count from here again.
        p.stillSince = scheduler.now();
        // The flag is cleared before rearm, because arm reads it to choose the interval.
        if (std::exchange(p.resting, false))
            rearm(kind);
    }
}

bool EffectVisualPolls::isRunning(EffectVisualKind kind) const noexcept { return polls[index(kind)].running; }
bool EffectVisualPolls::isResting(EffectVisualKind kind) const noexcept { return polls[index(kind)].resting; }
const EffectVisualPollSession& EffectVisualPolls::session(EffectVisualKind kind) const noexcept { return polls[index(kind)].session; }

void EffectVisualPolls::stop(EffectVisualKind kind)
{
    auto& p = poll(kind);
    p.running = false;
    p.resting = false;
    p.session.invalidate();
    // Request numbers start at 1, so 0 matches no reply and land drops whatever is still under
    // way.
    p.awaited = 0;
    if (p.timer.has_value())
        scheduler.cancelTimer(*std::exchange(p.timer, std::nullopt));
    resetFrames(kind);
}

void EffectVisualPolls::resetFrames(EffectVisualKind kind)
{
    switch (kind)
    {
        // Both the reading and the gliding display go to zero, so the next run glides up from 0.
        // The host is not told to rebuild by a reset.
        case EffectVisualKind::compressorMeter: compressor = compressorDisplay = {}; break;
        case EffectVisualKind::eqWaveform:
            eqSamples = emptyVisualFrame();
            eqSpectrum = emptyVisualFrame();
            break;
        default: frames[index(kind)] = emptyVisualFrame(); break;
    }
}

void EffectVisualPolls::start(EffectVisualKind kind, Index e)
{
    // Comes before the activity test, so a start while inactive still ends the old run and clears
    // its frame.
    stop(kind);
    if (! active || lifetime.isCancelled())
        return;
    auto& p = poll(kind);
    p.running = true;
    p.effect = e;
    p.stillSince = scheduler.now();
    // Read after stop, which has just raised it; an earlier value would make every tick of this
    // run fail its test.
    const auto g = p.session.generation();
    if (kind == EffectVisualKind::eqWaveform)
        async::runDetached(refreshEqAnalyzerSampleRate(lifetime.token()));
    // This kind asks at once; the others wait one interval for their first request.
    if (kind == EffectVisualKind::dynamicSoftener)
        tick(kind, g, e);
    arm(kind, g, e);
}

void EffectVisualPolls::arm(EffectVisualKind kind, std::int64_t g, Index e)
{
    poll(kind).timer = scheduler.postAfter(poll(kind).resting ? restingInterval : intervalOf(kind), [this, kind, g, e, alive = lifetime.token()] {
        if (alive.isCancelled())
            return;
        auto& p = poll(kind);
        if (! p.running || p.session.generation() != g)
            return;
        // The next timer is set before the tick. An answer given within the request can reach
        // rearm, which cancels the stored timer; armed afterwards, the poll would end up with two
        // timers running.
        arm(kind, g, e);
        tick(kind, g, e);
    });
}

// The generation stays the same, so a request already sent is still accepted after the change of
// pace.
void EffectVisualPolls::rearm(EffectVisualKind kind)
{
    auto& p = poll(kind);
    if (p.timer.has_value())
        scheduler.cancelTimer(*std::exchange(p.timer, std::nullopt));
    arm(kind, p.session.generation(), p.effect);
}

// Still since 1000 ms, an unchanged reply at 1480 leaves the pace alone; one at 1520 makes 520 ms
// and the poll rests, its next tick 250 ms away. Further unchanged replies while resting leave the
// timer as it is.
void EffectVisualPolls::noteStillness(EffectVisualKind kind, bool changed)
{
    auto& p = poll(kind);
    if (changed)
    {
        p.stillSince = scheduler.now();
        if (std::exchange(p.resting, false))
            rearm(kind);
    }
    else if (! p.resting && scheduler.now() - p.stillSince >= stillBeforeRest)
    {
        p.resting = true;
        rearm(kind);
    }
}

void EffectVisualPolls::answerWith(const Reply& reply, Answer answer)
{
    requireServices("A visual's read", { { static_cast<bool>(answer), "its answer" } });
    reply.onComplete([answer = std::move(answer)](const async::Outcome<std::vector<double>>& outcome) { answer(outcome); });
}

void EffectVisualPolls::request(EffectVisualKind kind, Index e, Answer answer)
{
    switch (kind)
    {
        case EffectVisualKind::compressorMeter: return requests.compressorMeter(e, std::move(answer));
        case EffectVisualKind::eqWaveform: return requests.eqWaveform(e, eqSampleCount, std::move(answer));
        case EffectVisualKind::stereoScope: return requests.stereoScope(e, stereoScopePointCount, std::move(answer));
        case EffectVisualKind::shaperPreview: return requests.shaperPreview(e, std::move(answer));
        case EffectVisualKind::transientShaperVisual: return requests.transientShaperVisual(e, std::move(answer));
        case EffectVisualKind::dynamicSoftener: return requests.dynamicSoftenerFrame(e, std::move(answer));
    }
    // tick catches this and treats it as a failed reply.
    throw std::logic_error("unknown visual kind");
}

// No task or coroutine between the request and its reply: at 62.5 ticks a
// second each would cost a turn of the loop and its allocations.
void EffectVisualPolls::tick(EffectVisualKind kind, std::int64_t g, Index e)
{
    auto& p = poll(kind);
    if (lifetime.isCancelled() || ! p.running)
        return;
    // A reply that never comes would keep every later tick of this run
    // skipped: a request unanswered for that long ends, and a reply that
    // comes after all is dropped.
    if (p.awaited != 0 && scheduler.now() - p.sentAt >= requestTimeout)
    {
        // Sent at 0 with ticks every 16 ms, the request blocks the ticks up to 992; the one at
        // 1008 frees the slot and sends a new request itself.
        p.awaited = 0;
        p.session.complete(g);
    }
    if (! p.session.begin(g))
        return;
    const auto number = ++requestsSent;
    // Noted before the request goes out, since the answer may arrive inside the call and land
    // compares against it.
    p.awaited = number;
    p.sentAt = scheduler.now();
    try
    {
        request(kind, e, [this, kind, g, number, alive = lifetime.token()](async::Outcome<std::vector<double>> reply) {
            // Gone: this object may be too, so touch nothing.
            if (! alive.isCancelled())
                land(kind, g, number, std::move(reply));
        });
    }
    catch (const std::exception&)
    {
        // If the read had answered before it threw, awaited is already 0 and this failure is
        // dropped.
        land(kind, g, number, async::Outcome<std::vector<double>>::failure(std::current_exception()));
    }
}

void EffectVisualPolls::land(EffectVisualKind kind, std::int64_t g, std::uint64_t number, async::Outcome<std::vector<double>> reply)
{
    auto& p = poll(kind);
    // Timed out, or its run stopped: the poll went on without it.
    if (p.awaited != number)
        return;
    // Cleared first, so a second answer to the same request finds no match.
    p.awaited = 0;
    if (p.running && p.session.generation() == g)
    {
        try
        {
            // A failed reply counts as unchanged, so a poll whose reads keep failing comes to rest
            // as well.
            const bool changed = reply.succeeded() && applyReply(kind, reply.takeValue());
            noteStillness(kind, changed);
            if (changed)
                host.rebuild();
        }
        catch (const std::exception&)
        {
            // The next tick tries again.
        }
    }
    // rebuild may have restarted the poll; g is then an old generation and this leaves the new
    // run's mark alone.
    p.session.complete(g);
}

bool EffectVisualPolls::applyReply(EffectVisualKind kind, std::vector<double> reply)
{
    switch (kind)
    {
        case EffectVisualKind::compressorMeter:
        {
            const auto next = CompressorStripFrame::fromReply(reply).clamp();
            // Both must have settled. With a steady reading of 1 the display starts at 0 and needs
            // 49 replies, about two seconds at 40 ms, to come within 0.000001; until then each
            // reply is a change and the poll does not rest.
            if (sameCompressorFrame(compressor, next) && sameCompressorFrame(compressorDisplay, next))
                return false;
            compressor = next;
            compressorDisplay = CompressorStripFrame::lerp(compressorDisplay, next);
            return true;
        }
        case EffectVisualKind::eqWaveform:
        {
            // Compared before a list is made of the reply, so an unchanged tick allocates nothing more.
            if (! previewListsChanged(*eqSamples, reply, 0.0))
                return false;
            // Computed before the reply is moved from, and before either frame is replaced: if it
            // throws, the old samples and spectrum still belong together.
            auto spectrum = EqSpectrumAnalyzer::computeSpectrumDb(reply);
            eqSamples = makeVisualFrame(std::move(reply));
            eqSpectrum = makeVisualFrame(std::move(spectrum));
            return true;
        }
        default:
        {
            auto& stored = frames[index(kind)];
            // Compared with the last stored list, not the last reply, so slow drift adds up: at
            // 0.0004 a reply and a tolerance of 0.001, the third reply is stored.
            if (! previewListsChanged(*stored, reply, toleranceOf(kind)))
                return false;
            stored = makeVisualFrame(std::move(reply));
            return true;
        }
    }
}

// The token is taken by value, so it lives in the coroutine and can be tested after the wait even
// if the object is gone.
async::Task<> EffectVisualPolls::refreshEqAnalyzerSampleRate(async::CancellationToken alive)
{
    double rate = 0.0;
    try
    {
        rate = co_await requests.hostSampleRate();
    }
    catch (const std::exception&)
    {
        // A failed read keeps the rate known so far.
        co_return;
    }
    if (alive.isCancelled() || ! poll(EffectVisualKind::eqWaveform).running || ! std::isfinite(rate))
        co_return;
    // Differences up to 1 Hz are ignored: 44100.5 keeps 44100, while 48000 is taken over and
    // redraws the page.
    if (std::abs(rate - analyzerSampleRate) > 1.0)
    {
        analyzerSampleRate = rate;
        host.rebuild();
    }
}

} // namespace tramelo::widgets
