// The live visuals of an open effect page, driven through a row's panel state
// with its reads bound as the editor binds them, against a fake engine on the
// real channel and the test's scheduler.
#include "app/widgets/effects_panel/effect_visual_polls.h"

#include "app/ui/app_lifecycle.h"
#include "app/widgets/effects_panel/param_page_loader.h"
#include "app/widgets/effects_panel/row_effects_panel_state.h"
#include "embedding/async/completer.h"
#include "embedding/async/run_detached.h"
#include "tests/support/expect_refused.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo::widgets
{
namespace
{
using namespace std::chrono_literals;
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

// Checks when the live visuals of an effect page ask the engine for frames, what they keep of the
// replies and when they rebuild the panel. make() builds a panel state over the fake engine,
// open() shows an effect's page, which starts its poll, and wait() lets scheduler time pass. A
// test sets replies in `answers`, or keeps them back through `held`, then counts requests in
// `calls` and rebuilds in `rebuilds`. The values of this enum are positions in the fixture's
// `names`, so both must keep the same order.
enum Effect : std::int64_t
{
    compressor,
    limiter,
    eq3Band,
    stereoPro,
    dynamicSoftener,
    volumeShaper,
    transientShaper,
    reverb
};

EncodableValue listOf(const std::vector<double>& values)
{
    EncodableList list;
    for (const double v : values)
        list.emplace_back(v);
    return EncodableValue(std::move(list));
}

// Reads a whole number in either of the widths the channel uses for it. A value of another type
// gives -1, which matches no row, effect or count expected here.
std::int64_t wholeOf(const EncodableValue& v)
{
    if (const auto* small = v.getIf<std::int32_t>())
        return *small;
    const auto* large = v.getIf<std::int64_t>();
    return large != nullptr ? *large : -1;
}

class EffectVisualPollsTest : public testing::FakeEngineTest
{
protected:
    // Not 0, so a request that carries a default row instead of the panel's fails the check.
    static constexpr std::int64_t row = 2;

    void TearDown() override
    {
        // The panel goes while the fake engine and the scheduler that its polls use still stand.
        panel.reset();
        FakeEngineTest::TearDown();
    }

    // Replaces any earlier panel, starts the new one and lets its first reads land, so that a test
    // begins with a loaded chain. Rebuilds caused by this are counted too, so tests compare
    // differences and not totals.
    RowEffectsPanelState& make(EffectChainScope scope = EffectChainScope::row(row))
    {
        RowEffectsPanelInputs in;
        in.rowIndex = row;
        in.canMutateProject = [] { return true; };
        in.loadEffectNames = [this](std::int64_t) { return async::Task<std::vector<std::string>>::completed(names); };
        // The names double as ids, which works because no name occurs twice in the list.
        in.loadEffectIds = [this](std::int64_t) { return async::Task<std::vector<std::string>>::completed(names); };
        in.loadEffectBypass = [](std::int64_t, std::int64_t) { return async::Task<bool>::completed(false); };
        in.loadEffectInstanceIds = [](std::int64_t) { return async::Task<std::vector<std::string>>::completed({}); };
        in.onContentHeightChanged = [](double) {};
        in.registerRefetch = [this](std::function<void()> f) { refetch = std::move(f); };
        in.registerPlaybackRefetch = [this](std::function<void()> f) { playbackRefetch = std::move(f); };
        in.onEffectParamLive = [](std::int64_t, std::int64_t, const std::string&, const EncodableValue&) { return async::Task<>::completed(); };
        in.undoHistoryStepCount = [] { return std::uint64_t { 0 }; };
        // A single parameter with the value 0.5 is enough: the test of waking moves Mix to 0.7 to
        // make a real change.
        in.loadEffectParameters = [](std::int64_t, std::int64_t) {
            return async::Task<std::vector<ParameterDescription>>::completed(
                { { { EncodableValue("name"), EncodableValue("Mix") }, { EncodableValue("value"), EncodableValue(0.5) } } });
        };
        // As the editor binds them.
        in.loadCompressorMeter = [](std::int64_t r, std::int64_t e) { return TrameloEngine::getRowCompressorMeter(r, e); };
        // Only the meter, the waveform and the stereo scope are read through the inputs. The
        // softener, shaper and transient kinds go to the engine without them, which is why the
        // test on the master covers those three.
        in.loadEqWaveform = [](std::int64_t r, std::int64_t e, std::int64_t n) { return TrameloEngine::getRowEqWaveform(r, e, n); };
        in.loadStereoScope = [](std::int64_t r, std::int64_t e, std::int64_t n) { return TrameloEngine::getRowStereoScope(r, e, n); };
        in.appLifecycle = &lifecycle;
        RowEffectsPanelDialogs dialogs { [](const std::string&) { return async::Task<bool>::completed(false); }, [](AddEffectDialogRequest) {},
                                         [](const std::vector<std::string>&, std::chrono::milliseconds) {},
                                         [](const std::string&, const std::string&) { return async::Task<bool>::completed(false); },
                                         [] { return std::function<void()>([] {}); } };
        panel = std::make_unique<RowEffectsPanelState>(std::move(in), scope, std::move(dialogs), [this] { ++rebuilds; });
        panel->start();
        EXPECT_TRUE(settle());
        return *panel;
    }

    EffectVisualPolls& visuals() { return panel->effectVisuals(); }

    // Opening is a task that nobody awaits here, so it runs detached, and settling then lets it
    // finish.
    void open(Effect e)
    {
        async::runDetached(panel->paramPage().openPluginParams(e));
        ASSERT_TRUE(settle());
    }

    // Time passes in small steps, and the engine's replies arrive between them.
    void wait(std::chrono::milliseconds d)
    {
        // Steps of 4 ms divide both paces, 16 and 40 ms, so ticks fall on step ends. In one large
        // step a request would stay unanswered while later ticks pass, and those ticks would be
        // skipped. A wait of 39 ms takes nine steps of 4 and one of 3.
        while (d > 0ms)
        {
            const auto step = std::min(d, 4ms);
            scheduler.advance(step);
            d -= step;
            ASSERT_TRUE(settle());
        }
    }

    std::size_t asked(const std::string& method) const { return callsOf(method).size(); }

    // Rebuilds while the fake time runs on.
    int rebuildsOver(std::chrono::milliseconds d)
    {
        const int before = rebuilds;
        wait(d);
        return rebuilds - before;
    }

    std::vector<std::string> names { "Compressor", "Limiter", "EQ 3-Band", "Stereo Pro", "Dynamic Softener", "Volume Shaper", "Transient Shaper", "Reverb" };
    // The panel fills these when it starts. By calling them a test plays the editor's part when
    // the chain or the playback changes.
    std::function<void()> refetch, playbackRefetch;
    ui::AppLifecycle lifecycle;
    int rebuilds = 0;
    // Declared last and so destroyed first, because the panel's inputs point to `lifecycle` and
    // its callbacks use the fields above.
    std::unique_ptr<RowEffectsPanelState> panel;
};

TEST_F(EffectVisualPollsTest, EachPageAsksForItsOwnFrameAtItsPaceWithItsCounts)
{
    struct Case
    {
        Effect effect;
        const char* method;
        // Zero means that the page asks as soon as it opens. Otherwise this is the visual's
        // interval, and the first request comes after one full interval.
        std::chrono::milliseconds firstAfter;
        const char* countKey;
        std::int64_t count;
    };
    const Case cases[] = {
        { dynamicSoftener, "getRowDynamicSoftenerFrame", 0ms, nullptr, 0 },
        { stereoPro, "getRowStereoScope", 40ms, "pointCount", 256 },
        { eq3Band, "getRowEqWaveform", 40ms, "sampleCount", 1024 },
        { compressor, "getRowCompressorMeter", 40ms, nullptr, 0 },
        { volumeShaper, "getRowShaperPreview", 16ms, "pointCount", 192 },
        { transientShaper, "getRowTransientShaperVisual", 16ms, "pointCount", 192 },
    };
    make();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.method);
        // Clears what earlier pages asked, so that the counts below belong to this page alone.
        calls.clear();
        open(c.effect);
        if (c.firstAfter > 0ms)
        {
            // Stops 1 ms short of the interval to show that no request comes early. For the stereo
            // scope that is none after 39 ms and one after 40.
            wait(c.firstAfter - 1ms);
            EXPECT_EQ(asked(c.method), 0u);
            wait(1ms);
        }
        ASSERT_EQ(asked(c.method), 1u);
        const auto call = callsOf(c.method).front();
        EXPECT_EQ(wholeOf(argumentOf(call, "row")), row);
        EXPECT_EQ(wholeOf(argumentOf(call, "effect")), c.effect);
        if (c.countKey != nullptr)
            EXPECT_EQ(wholeOf(argumentOf(call, c.countKey)), c.count);
        // The softener asks at once but then keeps a pace of 40 ms like the meter, so it waits 40
        // here instead of its 0.
        wait(c.firstAfter > 0ms ? c.firstAfter : 40ms);
        EXPECT_EQ(asked(c.method), 2u) << "one request per interval";
        // Only the page's own kind runs.
        EXPECT_EQ(calls.size(), asked(c.method) + asked("getHostSampleRate"));
    }
    // The EQ page read the host's rate once, at its start, not per tick.
    calls.clear();
    // The page before was another effect's, so this starts the EQ poll anew. 400 ms hold ten of
    // its ticks, and still there is a single read of the rate.
    open(eq3Band);
    wait(400ms);
    EXPECT_EQ(asked("getHostSampleRate"), 1u);
    open(reverb);
    // Counted after the page has opened, so that requests made by the opening itself do not
    // matter.
    const auto before = calls.size();
    wait(400ms);
    EXPECT_EQ(calls.size(), before) << "a page without a visual polls nothing";
}

// A frame that holds still (a stopped, silent project) asks the engine only
// at the resting pace; a changed reply, or anything that can change the
// frame, brings back the visual's own pace, which it keeps while its frame
// moves. The compressor's still reply is the silent meter's; its moved one
// glides, changing the shown frame at every tick until it reaches the reading.
TEST_F(EffectVisualPollsTest, AStillFrameRestsUntilItChangesOrSomethingThatMovesItHappens)
{
    struct Case
    {
        Effect effect;
        const char* method;
        EffectVisualKind kind;
        // Two replies for the same visual, one to repeat until it rests and one that differs
        // enough to wake it.
        std::vector<double> still, moved;
    };
    // Six values make whole pairs, whole bands of three and one whole transient point, so the same
    // list serves all kinds but the meter. The moved list differs in its first value only.
    const std::vector<double> shape { 0.25, 0.5, 0.5, 0.5, 0.5, 0.5 }, shapeMoved { 0.75, 0.5, 0.5, 0.5, 0.5, 0.5 };
    const Case cases[] = {
        { volumeShaper, "getRowShaperPreview", EffectVisualKind::shaperPreview, shape, shapeMoved },
        { transientShaper, "getRowTransientShaperVisual", EffectVisualKind::transientShaperVisual, shape, shapeMoved },
        { compressor, "getRowCompressorMeter", EffectVisualKind::compressorMeter, { 0, 0, 0, 0, 0 }, { 0.5, 0.5, 12, 0.4, 0.4 } },
        { eq3Band, "getRowEqWaveform", EffectVisualKind::eqWaveform, shape, shapeMoved },
        { stereoPro, "getRowStereoScope", EffectVisualKind::stereoScope, shape, shapeMoved },
        { dynamicSoftener, "getRowDynamicSoftenerFrame", EffectVisualKind::dynamicSoftener, shape, shapeMoved },
    };
    // Time runs on until the poll rests, at most for the limit.
    const auto restsWithin = [this](EffectVisualKind kind, std::chrono::milliseconds limit) {
        // Stops at the first step that finds the poll at rest, so the caller goes on from a moment
        // shortly after resting began.
        for (; limit > 0ms && ! visuals().isResting(kind); limit -= 4ms)
            wait(4ms);
        return visuals().isResting(kind);
    };
    // A case that fails ends there, and the next case still runs.
    const auto check = [&](const Case& c) {
        // A panel of its own: a parameter edit's later read anew wakes only its own case.
        auto& p = make();
        // Each way of waking, in turn, from a resting poll.
        const std::vector<std::pair<const char*, std::function<void()>>> wakes {
            { "the transport plays", [this] { playbackRefetch(); } },
            { "the chain is read anew", [this] { refetch(); } },
            { "a parameter moves", [&] { async::runDetached(p.paramValues().setTrackEffectParam(p.effectKeys(), row, 0, "Mix", 0.7)); } },
            { "the tempo changes", [&] {
                 // A copy of the present inputs in which only the tempo differs, so that nothing
                 // else in the update can be what wakes the poll.
                 auto in = p.inputs();
                 in.tempoBpm += 1.0;
                 p.update(std::move(in));
             } },
        };
        const auto pace = EffectVisualPolls::intervalOf(c.kind);
        // Set before the page opens, so that the first frame is already the still one and the time
        // towards resting counts from there.
        answers[c.method] = success(listOf(c.still));
        open(c.effect);
        // The extra 100 ms leave room for the first request, which comes up to 40 ms after
        // opening, and for its reply.
        wait(EffectVisualPolls::stillBeforeRest + 100ms);
        EXPECT_TRUE(visuals().isResting(c.kind));
        calls.clear();
        wait(1000ms);
        // Four requests in a second, against 25 at a pace of 40 ms or about 62 at 16 ms.
        EXPECT_EQ(asked(c.method), 4u) << "requests in a second held still";

        // A reply that changed shows at the next resting request at the
        // latest, and from then the visual asks at its own pace while it moves.
        answers[c.method] = success(listOf(c.moved));
        const int before = rebuilds;
        // Waits at most one resting interval and stops at the first rebuild, so the counting below
        // starts right after the change has landed.
        for (auto left = EffectVisualPolls::restingInterval; left > 0ms && rebuilds == before; left -= 4ms)
            wait(4ms);
        ASSERT_EQ(rebuilds, before + 1);
        EXPECT_FALSE(visuals().isResting(c.kind));
        calls.clear();
        wait(EffectVisualPolls::stillBeforeRest);
        // The reply does not change again, but the poll keeps its full pace until the frame has
        // been still for the whole time. Every interval in that time must therefore bring a
        // request.
        EXPECT_EQ(asked(c.method), static_cast<std::size_t>(EffectVisualPolls::stillBeforeRest / pace));

        for (const auto& [what, wake] : wakes)
        {
            SCOPED_TRACE(what);
            // The long limit is there for the compressor. Its glide from 0 to 12 dB takes 57 ticks
            // of 40 ms, or 2280 ms, and its time of stillness only starts after that.
            ASSERT_TRUE(restsWithin(c.kind, 4000ms));
            wake();
            ASSERT_TRUE(settle());
            EXPECT_FALSE(visuals().isResting(c.kind));
            // Waking can make requests of its own, such as reading the chain, so the calls are
            // cleared after it and not before.
            calls.clear();
            wait(pace);
            // Exactly one interval: a poll still at its resting pace would have asked nothing yet,
            // and one that asked twice would be running too fast.
            EXPECT_EQ(asked(c.method), 1u) << "the next request comes at the page's own pace";
            // Nothing more comes: it rests again once its frame held still.
            wait(EffectVisualPolls::stillBeforeRest);
            EXPECT_TRUE(visuals().isResting(c.kind));
        }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.method);
        check(c);
    }
}

// A stepped meter reading glides on the page as it did before resting was
// known: a rebuild at every 40 ms tick, a quarter of the gap each time, until
// the shown reduction is within a millionth of a decibel of the reading; only
// then does the meter hold still and rest.
TEST_F(EffectVisualPollsTest, AMeterGlidesToItsReadingAtItsPaceBeforeItRests)
{
    make();
    // Only the reduction is not zero, so each rebuild below comes from the gliding reduction and
    // not from a level.
    answers["getRowCompressorMeter"] = success(listOf({ 0, 0, 12, 0, 0 }));
    open(compressor);
    // The gap of 12 dB closes by 0.75 a tick: 57 ticks to come within 1e-6.
    int ticks = 0;
    while (12.0 * std::pow(0.75, ticks) >= 1e-6)
        ++ticks;
    for (int t = 1; t <= ticks; ++t)
    {
        // Exactly one rebuild per tick shows both that the glide moves every time and that nothing
        // else rebuilds the page. ASSERT ends the test at the first tick that fails, instead of
        // reporting all 57.
        ASSERT_EQ(rebuildsOver(40ms), 1) << "tick " << t;
        ASSERT_FALSE(visuals().isResting(EffectVisualKind::compressorMeter)) << "tick " << t;
    }
    EXPECT_NEAR(visuals().compressorDisplayFrame().gainReductionDb, 12.0, 1e-6);
    // Covers the whole time of stillness and one more tick. The meter is still asked during it,
    // but its unchanged reading must not rebuild.
    EXPECT_EQ(rebuildsOver(EffectVisualPolls::stillBeforeRest + 40ms), 0);
    EXPECT_TRUE(visuals().isResting(EffectVisualKind::compressorMeter));
}

// The chain core serves the master too: the engine-read kinds ask the
// master's frames, naming no row.
TEST_F(EffectVisualPollsTest, OnTheMasterTheEngineReadKindsAskTheMastersFrames)
{
    // The inputs still carry row 2, so a request without a row shows that the scope decides and
    // not the row index.
    make(EffectChainScope::master());
    for (const auto& [effect, method] : { std::pair(dynamicSoftener, "getMasterDynamicSoftenerFrame"),
                                          std::pair(volumeShaper, "getMasterShaperPreview"),
                                          std::pair(transientShaper, "getMasterTransientShaperVisual") })
    {
        SCOPED_TRACE(method);
        calls.clear();
        open(effect);
        wait(40ms);
        // At least one and not exactly one: within 40 ms the two kinds with a pace of 16 ms ask
        // twice.
        ASSERT_GE(asked(method), 1u);
        const auto call = callsOf(method).front();
        EXPECT_EQ(wholeOf(argumentOf(call, "effect")), effect);
        EXPECT_EQ(call.arguments.as<EncodableMap>().count(EncodableValue("row")), 0u) << "a master read names no row";
    }
}

TEST_F(EffectVisualPollsTest, NothingRunsInTheBackgroundOrOffstageAndComingBackStartsTheOpenPagesMeter)
{
    make();
    // Hidden before the page opens, so opening in the background must not start the meter either.
    lifecycle.setState(ui::AppLifecycleState::hidden);
    open(compressor);
    answers["getRowCompressorMeter"] = success(listOf({ 0.5, 0.5, 12, 0.4, 0.4 }));
    wait(400ms);
    EXPECT_EQ(asked("getRowCompressorMeter"), 0u);
    EXPECT_FALSE(visuals().isRunning(EffectVisualKind::compressorMeter));
    // An answer other than zero is ready the whole time, so a reading of 0 shows that it was never
    // fetched.
    EXPECT_EQ(visuals().compressorFrame().gainReductionDb, 0.0);

    lifecycle.setState(ui::AppLifecycleState::resumed);
    wait(40ms);
    EXPECT_EQ(asked("getRowCompressorMeter"), 1u);
    EXPECT_EQ(visuals().compressorFrame().gainReductionDb, 12.0);

    // Hidden in another tab: stopped and reset; shown again: running again.
    panel->setVisualsOnstage(false);
    // The reading falls back to zero at once, without another tick, so a page shown again does not
    // begin with an old value.
    EXPECT_EQ(visuals().compressorFrame().gainReductionDb, 0.0);
    wait(400ms);
    EXPECT_EQ(asked("getRowCompressorMeter"), 1u);
    panel->setVisualsOnstage(true);
    wait(40ms);
    // One more than before the page was hidden: the ten intervals spent offstage were neither
    // asked nor made up for.
    EXPECT_EQ(asked("getRowCompressorMeter"), 2u);

    // Closing the page stops the meter too.
    panel->closeOpenEffect();
    wait(400ms);
    EXPECT_EQ(asked("getRowCompressorMeter"), 2u);
}

TEST_F(EffectVisualPollsTest, AnotherPageRestartsTheMeterAndTheOldRunsReplyNeitherLandsNorClearsTheNewMark)
{
    make();
    // Replies to this method are now kept in `heldResults` until the test gives them, which allows
    // a reply to come late or out of order.
    held.insert("getRowCompressorMeter");
    open(compressor);
    wait(40ms);
    ASSERT_EQ(heldResults.size(), 1u);
    // The generation tells one run of the poll from the next. Both effects used here show the same
    // kind of meter, so the kind alone could not.
    const auto first = visuals().session(EffectVisualKind::compressorMeter).generation();
    // Five intervals pass while the first request is open, and none of them sends a second one.
    wait(200ms);
    EXPECT_EQ(heldResults.size(), 1u) << "ticks with a request outstanding are skipped";

    open(limiter);
    EXPECT_GT(visuals().session(EffectVisualKind::compressorMeter).generation(), first);
    wait(40ms);
    ASSERT_EQ(heldResults.size(), 2u);
    EXPECT_EQ(wholeOf(argumentOf(callsOf("getRowCompressorMeter").back(), "effect")), limiter);

    const int before = rebuilds;
    // Takes the oldest reply out by hand, so that the new run's request stays held and can be
    // answered afterwards.
    auto old = std::move(heldResults.front());
    heldResults.erase(heldResults.begin());
    // A reduction of 30 occurs nowhere else in this test, so it would show clearly if the old
    // reply landed.
    old->reply(success(listOf({ 0, 0, 30, 0, 0 })));
    ASSERT_TRUE(settle());
    EXPECT_EQ(rebuilds, before);
    EXPECT_EQ(visuals().compressorFrame().gainReductionDb, 0.0);
    // The mark now belongs to the new run's request. If the old reply cleared it, the next tick
    // would send a second request beside the first.
    EXPECT_TRUE(visuals().session(EffectVisualKind::compressorMeter).inFlight());

    releaseHeld(success(listOf({ 0, 0, 6, 0, 0 })));
    ASSERT_TRUE(settle());
    EXPECT_EQ(visuals().compressorFrame().gainReductionDb, 6.0);
    EXPECT_EQ(rebuilds, before + 1);
}

TEST_F(EffectVisualPollsTest, OnlyAChangeBeyondTheKindsToleranceStoresANewFrameAndRebuilds)
{
    struct Step
    {
        const char* what;
        Effect effect;
        const char* method;
        std::vector<double> reply;
        // Whether this reply must be stored as a new frame, which is also when the page must
        // rebuild. The steps build on each other, so their order matters.
        bool rebuilds;
    };
    // 144 is 48 bands of three values, and 1024 is the number of samples that the EQ page asks
    // for.
    std::vector<double> softener(144, -30.0), eq(1024, 0.25);
    auto softenerDrift = softener, softenerStep = softener, eqTiny = eq;
    // The softener's tolerance lies between the two variants: 0.0004 in every value is too little,
    // while 0.0006 in a single value is enough. The waveform has no such margin, so 1e-9 in one
    // sample already counts.
    for (auto& v : softenerDrift)
        v += 0.0004;
    softenerStep[17] += 0.0006;
    eqTiny[500] += 0.000000001;
    const Step steps[] = {
        { "a first softener frame", dynamicSoftener, "getRowDynamicSoftenerFrame", softener, true },
        { "0.0004 everywhere", dynamicSoftener, "getRowDynamicSoftenerFrame", softenerDrift, false },
        { "0.0006 at one index", dynamicSoftener, "getRowDynamicSoftenerFrame", softenerStep, true },
        { "another length", dynamicSoftener, "getRowDynamicSoftenerFrame", std::vector<double>(143, -30.0), true },
        { "a first waveform", eq3Band, "getRowEqWaveform", eq, true },
        { "the same waveform", eq3Band, "getRowEqWaveform", eq, false },
        { "1e-9 in one sample", eq3Band, "getRowEqWaveform", eqTiny, true },
        { "the engine failed", eq3Band, "getRowEqWaveform", {}, true },
        { "and failed again", eq3Band, "getRowEqWaveform", {}, false },
    };
    make();
    open(dynamicSoftener);
    // The frame held before the first answer is what the first step is compared with.
    auto kept = visuals().dynamicSoftenerFrame();
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.what);
        // The first waveform step opens the EQ page, and the comparison has to start again from
        // that page's frame.
        if (s.effect == eq3Band && ! visuals().isRunning(EffectVisualKind::eqWaveform))
        {
            open(eq3Band);
            kept = visuals().eqWaveform();
        }
        answers[s.method] = success(listOf(s.reply));
        // One interval brings one reply, so there is at most one rebuild to count.
        EXPECT_EQ(rebuildsOver(40ms), s.rebuilds ? 1 : 0);
        const auto now = s.effect == eq3Band ? visuals().eqWaveform() : visuals().dynamicSoftenerFrame();
        // Compares the pointers: a change within the tolerance must leave the very same frame
        // object in place.
        EXPECT_EQ(now != kept, s.rebuilds) << "a frame is replaced exactly when it changed";
        // After the drift of 0.0004 the stored frame still holds the first values. The next reply
        // is therefore measured against what is shown and not against the last reply, so small
        // steps cannot add up unseen.
        EXPECT_EQ(*now, s.rebuilds ? s.reply : *kept);
        kept = now;
    }
    // The spectrum follows the stored waveform; an empty one has none.
    EXPECT_TRUE(visuals().eqSpectrumDb()->empty());
    answers["getRowEqWaveform"] = success(listOf(eq));
    wait(40ms);
    // A transform of 1024 real samples has 1024 / 2 + 1 = 513 bins.
    EXPECT_EQ(visuals().eqSpectrumDb()->size(), 513u);
}

TEST_F(EffectVisualPollsTest, TheMeterReadingIsClampedAndTheDisplayedReductionClosesAQuarterOfTheGapPerTick)
{
    make();
    open(compressor);
    answers["getRowCompressorMeter"] = success(listOf({ 0.5, 0.5, 12, 0.4, 0.4 }));
    wait(40ms);
    const auto& frame = visuals().compressorFrame();
    EXPECT_EQ(frame.inputLeft, 0.5);
    EXPECT_EQ(frame.inputRight, 0.5);
    EXPECT_EQ(frame.outputLeft, 0.4);
    EXPECT_EQ(frame.outputRight, 0.4);
    EXPECT_EQ(frame.gainReductionDb, 12.0);
    // The reading is 12 at once, but the shown value covers only a quarter of the gap per tick: 12
    // / 4 = 3, then 3 + (12 - 3) / 4 = 5.25.
    EXPECT_DOUBLE_EQ(visuals().compressorDisplayFrame().gainReductionDb, 3.0);
    wait(40ms);
    EXPECT_DOUBLE_EQ(visuals().compressorDisplayFrame().gainReductionDb, 5.25);

    struct Case
    {
        std::vector<double> reply;
        CompressorStripFrame expected;
    };
    // A reply lists input left and right, the reduction, then output left and right, while the
    // struct has the reduction last. Levels are held within 0 to 1 and the reduction within 0 to
    // 60, so 75 becomes 60 and -5 becomes 0. Values that a short reply lacks read as 0: the reply
    // of a single 3 gives an input left of 1 and nothing else.
    const Case cases[] = {
        { { 0, 0, 75, 0, 0 }, { .gainReductionDb = 60 } },
        { { 3 }, { .inputLeft = 1 } },
        { { -1, 2, -5, 0.25, 9 }, { .inputLeft = 0, .inputRight = 1, .outputLeft = 0.25, .outputRight = 1, .gainReductionDb = 0 } },
    };
    for (const auto& c : cases)
    {
        answers["getRowCompressorMeter"] = success(listOf(c.reply));
        wait(40ms);
        EXPECT_TRUE(sameCompressorFrame(visuals().compressorFrame(), c.expected)) << c.reply.size();
    }
}

TEST_F(EffectVisualPollsTest, TheAnalyzersRateIsReadOnceAndChangesOnlyByMoreThanOneHertz)
{
    make();
    held.insert("getHostSampleRate");
    open(eq3Band);
    // Taken after the page has opened, so that only the arriving rate is counted.
    int before = rebuilds;
    releaseHeld(success(EncodableValue(48000.0)));
    ASSERT_TRUE(settle());
    EXPECT_EQ(visuals().eqAnalyzerSampleRate(), 48000.0);
    EXPECT_EQ(rebuilds, before + 1);

    // Leaving the page and coming back starts a new poll, which asks for the rate again. The new
    // answer differs by half a hertz, so the old rate stays and nothing rebuilds.
    open(reverb);
    open(eq3Band);
    before = rebuilds;
    releaseHeld(success(EncodableValue(48000.5)));
    ASSERT_TRUE(settle());
    EXPECT_EQ(visuals().eqAnalyzerSampleRate(), 48000.0);
    EXPECT_EQ(rebuilds, before);

    // An answer for a poll that has stopped meanwhile changes nothing.
    open(eq3Band);
    // The other page stops the EQ poll while its question is still open. 96000 is far more than a
    // hertz away, so only the end of that run can keep it out.
    open(reverb);
    releaseHeld(success(EncodableValue(96000.0)));
    ASSERT_TRUE(settle());
    EXPECT_EQ(visuals().eqAnalyzerSampleRate(), 48000.0);
}

TEST_F(EffectVisualPollsTest, AReplyAfterThePanelWentRebuildsNothing)
{
    make();
    held.insert("getRowCompressorMeter");
    open(compressor);
    wait(40ms);
    ASSERT_EQ(heldResults.size(), 1u);
    // The panel is disposed but still exists, so the reply reaches a living object that must
    // ignore it. The second half of the test destroys it outright.
    panel->dispose();
    const int before = rebuilds;
    releaseHeld(success(listOf({ 0, 0, 12, 0, 0 })));
    ASSERT_TRUE(settle());
    EXPECT_EQ(rebuilds, before);

    // And once it is destroyed, too.
    make();
    open(compressor);
    wait(40ms);
    ASSERT_EQ(heldResults.size(), 1u);
    // With the panel destroyed there is nothing left to compare. The test passes if the late reply
    // touches nothing that is gone.
    panel.reset();
    releaseHeld(success(listOf({ 0, 0, 12, 0, 0 })));
    ASSERT_TRUE(settle());
    // Longer than the time-out of one second, so a timer that the destroyed poll left behind would
    // fire within the test.
    wait(2000ms);
}

TEST_F(EffectVisualPollsTest, ARequestThatNeverAnswersEndsAfterOneSecondAndPollingGoesOn)
{
    make();
    held.insert("getRowCompressorMeter");
    open(compressor);
    wait(40ms);
    ASSERT_EQ(asked("getRowCompressorMeter"), 1u);
    // The request went out at 40 ms, so at 1030 ms it is 990 ms old and still awaited. It times
    // out at 1040, and by 1080 ms a tick has asked again.
    wait(990ms);
    EXPECT_EQ(asked("getRowCompressorMeter"), 1u);
    EXPECT_TRUE(visuals().session(EffectVisualKind::compressorMeter).inFlight());
    wait(50ms);
    EXPECT_EQ(asked("getRowCompressorMeter"), 2u) << "the run polls again after the time-out";
    // New requests are answered from here on, but the second one is still held and has to time out
    // as well. That is why another full second passes before the reading is checked.
    held.clear();
    answers["getRowCompressorMeter"] = success(listOf({ 0, 0, 12, 0, 0 }));
    wait(1000ms);
    EXPECT_EQ(visuals().compressorFrame().gainReductionDb, 12.0);
}

TEST_F(EffectVisualPollsTest, AReplyAfterItsTimeOutLandsNowhereAndLeavesTheNextRequestAwaited)
{
    make();
    held.insert("getRowShaperPreview");
    open(volumeShaper);
    wait(16ms);
    ASSERT_EQ(heldResults.size(), 1u);
    // The request sent at 16 ms times out at 1016, and the tick at 1024 asks again, just before
    // this wait ends at 1026.
    wait(1010ms);
    ASSERT_EQ(asked("getRowShaperPreview"), 2u) << "the run asks again once the first request timed out";
    auto late = std::move(heldResults.front());
    heldResults.erase(heldResults.begin());
    late->reply(success(listOf({ 0.5, 0.2, 0.8 })));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(visuals().shaperPreviewFrame()->empty()) << "the timed-out reply landed";
    EXPECT_TRUE(visuals().session(EffectVisualKind::shaperPreview).inFlight());
    // Three more ticks: with the mark wrongly cleared, one of them would send a third request.
    wait(48ms);
    EXPECT_EQ(asked("getRowShaperPreview"), 2u) << "the late reply cleared the outstanding mark";
    // This answers the second request, which is still awaited, and so its frame must land.
    releaseHeld(success(listOf({ 0.5, 0.2, 0.8 })));
    ASSERT_TRUE(settle());
    EXPECT_EQ(visuals().shaperPreviewFrame()->size(), 3u);
}

TEST_F(EffectVisualPollsTest, ANonFiniteMeterValueReadsAsZeroSoThePageSettles)
{
    make();
    open(compressor);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is not equal even to itself, so a stored one would make every new reading look changed,
    // and the page would rebuild at each tick without end.
    answers["getRowCompressorMeter"] = success(listOf({ nan, std::numeric_limits<double>::infinity(), 12, 0.4, nan }));
    wait(40ms);
    EXPECT_EQ(visuals().compressorFrame().inputLeft, 0.0);
    EXPECT_EQ(visuals().compressorFrame().inputRight, 0.0);
    EXPECT_EQ(visuals().compressorFrame().outputRight, 0.0);
    // The displayed frame reaches the reading within 0.000001 after about 60 ticks, then rebuilds stop.
    wait(4000ms);
    // Ten more ticks with the same reply: the glide is over, and the values that were not finite
    // cause no change.
    EXPECT_EQ(rebuildsOver(400ms), 0);
}

TEST(EffectVisualFrames, TheChangeTestComparesIdentityLengthAndTolerance)
{
    const auto a = makeVisualFrame({ 1.0, 2.0 });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        VisualFrame next;
        double tolerance;
        bool changed;
    };
    // Against { 1.0, 2.0 }: the same object and equal values are no change, and another length is
    // one whatever the tolerance. With a tolerance of 0.001, 2.001 still passes and 2.0011 does
    // not. A NaN in these frames does not count as a change.
    const Case cases[] = {
        { a, 0.0, false },
        { makeVisualFrame({ 1.0, 2.0 }), 0.0, false },
        { makeVisualFrame({ 1.0 }), 0.001, true },
        { makeVisualFrame({ 1.0, 2.001 }), 0.001, false },
        { makeVisualFrame({ 1.0, 2.0011 }), 0.001, true },
        { makeVisualFrame({ nan, 2.0 }), 0.0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(previewFramesChanged(a, c.next, c.tolerance), c.changed) << c.next->size() << " " << c.tolerance;
    // Here a NaN does make the frames differ, the reverse of the lists above, which is why the
    // meter's values have to be finite before they are stored.
    EXPECT_FALSE(sameCompressorFrame({ .inputLeft = nan }, {}));
    // The two lie half a millionth of a decibel apart and count as the same. This margin is what
    // lets a glide come to an end, as each tick only closes part of the gap.
    EXPECT_TRUE(sameCompressorFrame({ .gainReductionDb = 3.0000005 }, { .gainReductionDb = 3.0 }));
}

// A read given as a task hands its outcome to an answer: without one the
// frame, or its failure, would go nowhere.
TEST(EffectVisualReads, ATaskReadWithoutAnAnswerIsRefused)
{
    // Never completed: the refusal has to come from the call itself, because of the missing
    // answer, and not from an outcome of the task.
    const async::Completer<std::vector<double>> frame;
    testing::expectRefusedWithout("its answer", [&] { EffectVisualPolls::answerWith(frame.task(), nullptr); });
}

} // namespace
} // namespace tramelo::widgets
