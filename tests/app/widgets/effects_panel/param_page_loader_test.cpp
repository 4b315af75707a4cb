// Opening a parameter page and its playback read-back on fake time, against
// a fake chain and engine: only the newest request for the slot still there
// fills the page; empty answers are asked again; hosted slots open their
// own window.
#include "app/widgets/effects_panel/param_page_loader.h"

#include "embedding/async/run_detached.h"
#include "embedding/async/waits.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;
using namespace std::chrono_literals;

// Fixture that stands in for the chain and the engine. The host callbacks read the members below
// at the moment they are called, so a test changes the chain, the row or the answers simply by
// assigning to them, even while a read is under way. What the loader asks of its host is logged in
// calls and reads, or counted in rebuilds, so tests can check order and timing.
class ParamPageLoaderTest : public testing::FakeTimeTest
{
protected:
    // Replaces any loader from an earlier call with a new one on an empty page, but leaves the
    // logs as they are. With row false the two row callbacks stay unset, which is how the tests
    // set up the master panel.
    void build(bool row = true)
    {
        ParamPageLoader::Host h;
        h.effectNames = [this] { return names; };
        h.stableEffectKeys = [this] { return keys; };
        h.loadEffects = [this]() -> async::Task<> {
            calls.push_back("reload");
            co_return;
        };
        // Goes by the name alone, so in the default chain slot 2 is the hosted one.
        h.isLikelyExternalEffectSlot = [this](std::int64_t i) { return names[static_cast<std::size_t>(i)] == "Hosted Synth FX"; };
        h.canMutateProject = [this] { return canMutate; };
        h.tryOpenPluginEditor = [this](std::int64_t i) -> async::Task<> {
            calls.push_back("editor " + std::to_string(rowIndex) + "/" + std::to_string(i));
            co_return;
        };
        // Logs the read when it is asked and answers after the latency. The gap between the two is
        // where tests reorder the chain, change the row or begin a drag. The answer function is
        // looked up after the wait but is given the time of asking.
        h.loadEffectParameters = [this](std::int64_t i) -> async::Task<std::vector<ParameterDescription>> {
            const auto askedAt = scheduler.now();
            reads.push_back({ i, askedAt });
            co_await async::delay(latency);
            co_return answer ? answer(i, askedAt) : std::vector<ParameterDescription> {};
        };
        h.closeChainMenu = [this] { calls.push_back("close menu"); };
        h.rebuild = [this] { ++rebuilds; };
        h.stopVisualPolls = [this] { calls.push_back("stop polls"); };
        h.syncVisualPolls = [this](std::int64_t i, const std::string& name) { calls.push_back("sync polls " + std::to_string(i) + " " + name); };
        h.endHeldDrag = [] {};
        h.onEffectOpened = [this](std::int64_t r, std::int64_t i, const std::string& name) {
            calls.push_back("tour " + std::to_string(r) + "/" + std::to_string(i) + " " + name);
        };
        if (row)
        {
            h.rowIndex = [this] { return rowIndex; };
            // A slot past the end of names resolves to -1, as an effect the engine no longer has.
            // With names cut to one entry, index 0 stays 0 and index 1 gives -1.
            h.resolveLiveEffectIndex = [this](std::int64_t i) -> async::Task<std::int64_t> { co_return i < static_cast<std::int64_t>(names.size()) ? i : -1; };
        }
        loader = std::make_unique<ParamPageLoader>(h, nullptr);
    }

    void TearDown() override
    {
        // The loader goes first, while the fake time and the members its callbacks use still
        // exist.
        loader.reset();
        FakeTimeTest::TearDown();
    }

    static std::vector<ParameterDescription> reading(const char* name, double value)
    {
        return { testing::describeParameter({ { "name", name }, { "value", value } }) };
    }

    std::vector<std::string> shownNames() const
    {
        std::vector<std::string> shown;
        for (const auto& d : loader->page().openEffectParams)
            shown.push_back(parameterName(d));
        return shown;
    }

    std::vector<std::string> names { "Reverb", "Delay", "Hosted Synth FX" };
    // Runs parallel to names and gives each slot its identity. Swapping two keys is enough to act
    // out a reorder, though the names stay where they are.
    std::vector<std::string> keys { "Reverb#1", "Delay#1", "vst3:synthfx#1" };
    // Differs from the row's default neighbours in no special way, but appears first in the logged
    // pairs: "editor 2/2" is row 2, slot 2.
    std::int64_t rowIndex = 2;
    bool canMutate = true;
    std::chrono::milliseconds latency { 10 };
    // Left empty, it makes reads come back with no parameters.
    std::function<std::vector<ParameterDescription>(std::int64_t, std::chrono::milliseconds)> answer;
    std::vector<std::pair<std::int64_t, std::chrono::milliseconds>> reads;
    std::vector<std::string> calls;
    // Compared with an earlier count in the tests, since opening a page may rebuild too.
    int rebuilds = 0;
    std::unique_ptr<ParamPageLoader> loader;
};

TEST_F(ParamPageLoaderTest, OnlyTheNewestRequestForTheSameSlotFillsThePage)
{
    build();
    answer = [](std::int64_t i, auto) { return reading(i == 0 ? "Mix" : "Feedback", 0.5); };
    // Both reads are out before either is answered, so slot 0's "Mix" arrives when the page
    // already belongs to slot 1.
    async::runDetached(loader->openPluginParams(0));
    async::runDetached(loader->openPluginParams(1));
    ASSERT_TRUE(runUntil([&] { return ! loader->page().loadingParams; }));
    EXPECT_EQ(loader->page().openEffectIndex, 1);
    EXPECT_EQ(shownNames(), (std::vector<std::string> { "Feedback" })) << "A's late answer is dropped";

    // The same slot twice: index, key and row agree for both requests, so the request generation
    // is what tells them apart. Four opens so far make it 4.
    async::runDetached(loader->openPluginParams(0));
    settle();
    async::runDetached(loader->openPluginParams(0));
    ASSERT_TRUE(runUntil([&] { return ! loader->page().loadingParams; }));
    EXPECT_EQ(loader->page().paramsRequestGeneration, 4u);
    EXPECT_EQ(shownNames(), (std::vector<std::string> { "Mix" }));

    const struct
    {
        const char* what;
        std::function<void()> during;
    } staleCases[] = {
        { "a reorder puts another slot at the index", [&] { std::swap(keys[0], keys[1]); } },
        { "the panel is bound to another row", [&] { rowIndex = 5; } },
    };
    for (const auto& c : staleCases)
    {
        SCOPED_TRACE(c.what);
        async::runDetached(loader->openPluginParams(0));
        // Lets the read go out under the old key and row. Changed before that, the request would
        // start from the new state and its answer would be accepted.
        settle();
        c.during();
        // Steps exactly one latency instead of waiting for loading to end, because a dropped
        // answer leaves the page loading.
        scheduler.advance(latency);
        settle();
        EXPECT_TRUE(loader->page().loadingParams) << "the stale answer is dropped";
        // Before the first case the page showed "Mix", so an empty list also proves that opening
        // clears the old parameters.
        EXPECT_TRUE(loader->page().openEffectParams.empty());
    }
}

TEST_F(ParamPageLoaderTest, EmptyAnswersAreAskedAgain120MsApart)
{
    build();
    // No latency, so the gaps between reads are the retry wait alone.
    latency = 0ms;
    answer = [this](std::int64_t, std::chrono::milliseconds askedAt) {
        // Reads go out at 0, 120, 240 and 360 ms. The one at 360 is the first past 300 and gets
        // the parameter, hence four reads.
        return askedAt - reads.front().second >= 300ms ? reading("Mix", 0.5) : std::vector<ParameterDescription> {};
    };
    async::runDetached(loader->openPluginParams(0));
    ASSERT_TRUE(runUntil([&] { return ! loader->page().loadingParams; }));
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[1].second - reads[0].second, 120ms);
    EXPECT_EQ(reads[3].second - reads[0].second, 360ms);
    EXPECT_EQ(shownNames(), (std::vector<std::string> { "Mix" }));

    // Starts the count afresh. With no answer function every read is empty, and six waits of 120
    // ms make the 720 below.
    reads.clear();
    answer = nullptr;
    async::runDetached(loader->openPluginParams(1));
    ASSERT_TRUE(runUntil([&] { return ! loader->page().loadingParams; }));
    EXPECT_EQ(reads.size(), 7u) << "one read and six retries";
    EXPECT_EQ(reads.back().second - reads.front().second, 720ms);
    EXPECT_EQ(loader->page().openEffectIndex, 1);
    EXPECT_TRUE(loader->page().openEffectParams.empty()) << "then an empty page";
}

TEST_F(ParamPageLoaderTest, AHostedSlotOpensItsWindowUnlessTheProjectIsReadOnly)
{
    build();
    answer = [](std::int64_t, auto) { return reading("Cutoff", 0.5); };
    async::runDetached(loader->openPluginParams(2));
    settle();
    EXPECT_EQ(calls, (std::vector<std::string> { "stop polls", "close menu", "editor 2/2" })) << "no tour call";
    EXPECT_EQ(loader->page().openEffectIndex, std::nullopt);
    EXPECT_TRUE(reads.empty());

    calls.clear();
    // The same slot now takes the path of a built-in effect: its parameters are read and the
    // visual polls start.
    canMutate = false;
    async::runDetached(loader->openPluginParams(2));
    ASSERT_TRUE(runUntil([&] { return ! loader->page().loadingParams; }));
    EXPECT_EQ(calls, (std::vector<std::string> { "tour 2/2 Hosted Synth FX", "close menu", "sync polls 2 Hosted Synth FX" }));
    EXPECT_EQ(shownNames(), (std::vector<std::string> { "Cutoff" })) << "read-only: a page";

    calls.clear();
    reads.clear();
    // A copy, so the page can be compared after the call. Index -1 names no slot: the chain is
    // reloaded and the open page stays.
    const auto before = loader->page();
    async::runDetached(loader->openPluginParams(-1));
    settle();
    EXPECT_EQ(calls, (std::vector<std::string> { "reload" }));
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(loader->page().openEffectIndex, before.openEffectIndex);
}

TEST_F(ParamPageLoaderTest, PlaybackReadBacksRebuildOnlyForAChangeAndLeaveARemovedEffectAlone)
{
    build(false);
    answer = [](std::int64_t, auto) { return reading("Mix", 0.5); };
    async::runDetached(loader->openPluginParams(0));
    ASSERT_TRUE(runUntil([&] { return ! loader->page().loadingParams; }));
    // Opening made the first read, so the read-back below is the second.
    const auto built = rebuilds;

    async::runDetached(loader->refetchParamsForPlayback());
    ASSERT_TRUE(runUntil([&] { return reads.size() == 2; }));
    scheduler.advance(latency);
    settle();
    EXPECT_EQ(rebuilds, built) << "an unchanged read: no rebuild";

    scheduler.advance(50ms);
    async::runDetached(loader->refetchParamsForPlayback());
    settle();
    EXPECT_EQ(reads.size(), 2u) << "within 90 ms of the last";

    // Now the interval has passed and the drag is the one thing holding the read back. Once it is
    // cleared, the next call goes through at the same moment on the fake clock, which also shows
    // that refused calls do not restart the interval.
    scheduler.advance(40ms);
    loader->page().sliderDragStartValue = 0.5;
    async::runDetached(loader->refetchParamsForPlayback());
    settle();
    EXPECT_EQ(reads.size(), 2u) << "not during a drag";
    loader->page().sliderDragStartValue.reset();

    answer = [](std::int64_t, auto) { return reading("Mix", 0.75); };
    async::runDetached(loader->refetchParamsForPlayback());
    scheduler.advance(latency);
    settle();
    EXPECT_EQ(rebuilds, built + 1);
    EXPECT_EQ(parameterEntry(loader->page().openEffectParams[0], "value"), EncodableValue(0.75));

    // Changes the page's own copy without asking the engine. The slot must be the open one and the
    // name must be on the page; the two calls after it miss on one of these each.
    loader->writeLocalValue(0, "Mix", EncodableValue(0.25));
    EXPECT_EQ(parameterEntry(loader->page().openEffectParams[0], "value"), EncodableValue(0.25));
    loader->writeLocalValue(1, "Mix", EncodableValue(0.9));
    loader->writeLocalValue(0, "Gone", EncodableValue(0.9));
    EXPECT_EQ(parameterEntry(loader->page().openEffectParams[0], "value"), EncodableValue(0.25)) << "nothing else is written";
}

// A read asked before a press began answers with what played before it: the
// master page keeps no overrides, so taking it would put the thumb back and
// let the release commit the value from before the press.
TEST_F(ParamPageLoaderTest, AReadBackAnsweredAfterAPressBeganIsDropped)
{
    for (const bool row : { false, true })
    {
        SCOPED_TRACE(row ? "row" : "master");
        build(row);
        // The second pass builds a new loader but shares the log, and the wait for two reads below
        // counts from zero.
        reads.clear();
        answer = [](std::int64_t, auto) { return reading("Mix", 0.5); };
        async::runDetached(loader->openPluginParams(0));
        ASSERT_TRUE(runUntil([&] { return ! loader->page().loadingParams; }));
        // Moves well past the 90 ms interval, so the read-back is not refused for coming too soon.
        scheduler.advance(1s);

        async::runDetached(loader->refetchParamsForPlayback());
        ASSERT_TRUE(runUntil([&] { return reads.size() == 2; }));
        // The drag begins with the read already out, so the check made before asking cannot catch
        // it; the answer has to be checked again on arrival. It carries 0.5, and 0.9 must stand.
        loader->page().sliderDragStartValue = 0.5;
        loader->writeLocalValue(0, "Mix", EncodableValue(0.9));
        const auto built = rebuilds;
        scheduler.advance(latency);
        settle();
        EXPECT_EQ(parameterEntry(loader->page().openEffectParams[0], "value"), EncodableValue(0.9));
        EXPECT_EQ(rebuilds, built);

        // Released, the next read is taken again.
        loader->page().sliderDragStartValue.reset();
        scheduler.advance(1s);
        async::runDetached(loader->refetchParamsForPlayback());
        scheduler.advance(latency);
        settle();
        EXPECT_EQ(parameterEntry(loader->page().openEffectParams[0], "value"), EncodableValue(0.5));
    }
}

TEST_F(ParamPageLoaderTest, ARowReadBackOfARemovedEffectTouchesNothing)
{
    build();
    answer = [](std::int64_t, auto) { return reading("Feedback", 0.5); };
    async::runDetached(loader->openPluginParams(1));
    ASSERT_TRUE(runUntil([&] { return ! loader->page().loadingParams; }));
    const auto built = rebuilds;
    // With one name left, slot 1 resolves to -1 while its key "Delay#1" is still listed, so
    // comparing keys would not notice the removal.
    names.resize(1);
    keys.resize(2); // the chain list still has the slot; the engine does not
    async::runDetached(loader->refetchParamsForPlayback());
    settle();
    // Long enough for a read to be answered, had one been asked, so the checks below would see its
    // effect.
    scheduler.advance(1s);
    settle();
    EXPECT_EQ(rebuilds, built);
    EXPECT_EQ(loader->page().openEffectIndex, 1);
    EXPECT_EQ(shownNames(), (std::vector<std::string> { "Feedback" }));
}

} // namespace
} // namespace tramelo
