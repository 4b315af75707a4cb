/*
 * Drives the state behind a row's effects panel without a view, against a fake chain that answers
 * its reads and notes each request as text. The fixture installs fake schedulers, so nothing waits
 * on real time: runPending() carries tasks on, advance() moves timers, and renderFrame() lets work
 * put off until after a frame begin. A typical test changes the fake chain or one input, runs an
 * operation, then compares both the recorded requests and what the panel now shows. A second
 * fixture opens a Compressor's page and follows parameter values between the page, pending edits
 * and the engine.
 */
#include "app/widgets/effects_panel/row_effects_panel_state.h"

#include "app/widgets/effects_panel/effect_chain_keys.h"
#include "app/widgets/effects_panel/effect_param_values.h"
#include "app/widgets/effects_panel/param_page_loader.h"
#include "tramelo_engine/reply_values.h"
#include "embedding/async/completer.h"
#include "embedding/async/fake_frame_scheduler.h"
#include "embedding/async/fake_scheduler.h"
#include "embedding/async/run_detached.h"
#include "tests/support/expect_refused.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo::widgets
{
namespace
{
using Strings = std::vector<std::string>;

// Holds just a name and a value, the two entries that the checks here read back.
ParameterDescription described(const std::string& name, EncodableValue value)
{
    return { { EncodableValue("name"), EncodableValue(name) }, { EncodableValue("value"), std::move(value) } };
}

// A row's chain as the engine reports it, and what the panel asked of it.
struct FakeChain
{
    // While ids is empty, the names serve as ids too, so most tests fill in only the names.
    std::vector<std::string> names, ids;
    // May be shorter than the chain: an effect past its end counts as active.
    std::vector<bool> bypassed;
    std::vector<ProjectEffectSlot> slots;
    // The trailing underscore is there because mutable is a keyword.
    bool mutable_ = true;
    bool failReorder = false;
    // Changes asked of the chain, in order, as short texts. Recording one does not carry it out,
    // except for an insert.
    std::vector<std::string> calls;
    std::vector<double> heights;
    std::vector<std::int64_t> selected;
    // Goes up once per chain load, held or not, so tests use it to tell whether the panel
    // reloaded.
    int nameReads = 0;
    // Held name reads: a load waits until the test answers it.
    std::deque<async::Completer<std::vector<std::string>>> heldNames;
    bool holdNames = false;
    // The refresh operation that the panel hands to its host; a test calls it in the host's place.
    std::function<void()> refetch;
    std::vector<AddEffectDialogRequest> dialogs;
    // The answer given to the removal question.
    bool confirm = true;
    // What changes the chain while "Delete Effect?" is open.
    std::function<void()> whileAsking;
    // One flash request: the scheduler's time when it was made and how long it is to last, both in
    // milliseconds, with the keys to light up.
    struct Flash
    {
        std::int64_t at, duration;
        Strings keys;
    };
    std::vector<Flash> flashes;

    // Builds a new set of inputs on each call. The functions capture this fake and read its fields
    // when called, so a test can change the chain after the panel exists. The fake must stay at
    // its address for as long as a panel uses it.
    RowEffectsPanelInputs inputs()
    {
        RowEffectsPanelInputs in;
        in.rowIndex = 0;
        in.canMutateProject = [this] { return mutable_; };
        in.loadEffectNames = [this](std::int64_t) {
            ++nameReads;
            if (! holdNames)
                return async::Task<std::vector<std::string>>::completed(names);
            // Growing a deque at its end leaves references to its elements valid, so earlier
            // completers stay usable while more loads are held.
            heldNames.emplace_back();
            return heldNames.back().task();
        };
        // With names { "Delay" } and no ids, the panel is told that the id is "Delay" as well.
        in.loadEffectIds = [this](std::int64_t) { return async::Task<std::vector<std::string>>::completed(ids.empty() ? names : ids); };
        in.loadEffectBypass = [this](std::int64_t, std::int64_t i) {
            // The bound is checked before the vector is read: with bypassed = { true }, effect 0
            // is bypassed and effect 1 is active.
            return async::Task<bool>::completed(i < static_cast<std::int64_t>(bypassed.size()) && bypassed[static_cast<std::size_t>(i)]);
        };
        // No instance ids by default; the test that is about them replaces this input.
        in.loadEffectInstanceIds = [](std::int64_t) { return async::Task<std::vector<std::string>>::completed({}); };
        in.loadProjectEffectSlots = [this] { return async::Task<std::vector<ProjectEffectSlot>>::completed(slots); };
        in.onContentHeightChanged = [this](double h) { heights.push_back(h); };
        // The fake keeps its own order even when the move succeeds. A new order shown afterwards
        // is therefore the panel's own local change and not something it read.
        in.onReorderEffects = [this](std::int64_t row, std::int64_t from, std::int64_t to) {
            calls.push_back("reorder " + std::to_string(row) + " " + std::to_string(from) + " " + std::to_string(to));
            if (failReorder)
                return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("engine")));
            return async::Task<>::completed();
        };
        in.onReorderProjectEffectSlots = [this](std::int64_t from, std::int64_t to) {
            calls.push_back("slots " + std::to_string(from) + " " + std::to_string(to));
            return async::Task<>::completed();
        };
        // Adds the effect for real, since the panel reads the chain again after an insert. The two
        // lists stay in step because the inserting test starts from an empty chain. The plug-in
        // gets a display name that differs from its id, so a mix-up of the two shows.
        in.onInsertEffect = [this](std::int64_t, const std::string& effect) {
            calls.push_back("insert " + effect);
            names.push_back(effect == "vst3:Synthy" ? "Synthy" : effect);
            ids.push_back(effect);
            return async::Task<>::completed();
        };
        // Records the removal and leaves the chain as it is; the suffix appears when only the
        // engine's copy is to go.
        in.onRemoveEffect = [this](std::int64_t, std::int64_t i, const std::string& name, bool engineOnly) {
            calls.push_back("remove " + std::to_string(i) + " " + name + (engineOnly ? " engine" : ""));
            return async::Task<>::completed();
        };
        // Fails by default. The bypass test puts a held task here instead, so that it can look at
        // the panel before the answer comes.
        in.onBypassEffect = [this](std::int64_t, std::int64_t i, bool b) {
            calls.push_back("bypass " + std::to_string(i) + (b ? " on" : " off"));
            return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("engine")));
        };
        in.onOpenEffectEditor = [this](std::int64_t, std::int64_t i) {
            calls.push_back("editor " + std::to_string(i));
            return async::Task<bool>::completed(true);
        };
        // Two of the three are instruments, one by its flag and one by its category, which has
        // spaces around the word. That leaves one plug-in to offer.
        in.desktopPluginsForPicker = [] {
            return async::Task<std::vector<Json>>::completed(std::vector<Json> {
                Json { { "id", "vst3:Synthy" }, { "name", "Synthy" } },
                Json { { "id", "vst3:Keys" }, { "name", "Keys" }, { "isInstrument", true } },
                Json { { "id", "vst3:Pad" }, { "name", "Pad" }, { "category", " Instrument " } },
            });
        };
        in.onEffectSelected = [this](std::int64_t i) { selected.push_back(i); };
        in.registerRefetch = [this](std::function<void()> op) { refetch = std::move(op); };
        in.registerPlaybackRefetch = [](std::function<void()>) {};
        in.undoHistoryStepCount = [] { return std::uint64_t { 0 }; };
        in.loadCompressorMeter = [](std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
        in.loadEqWaveform = [](std::int64_t, std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
        in.loadStereoScope = [](std::int64_t, std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
        return in;
    }

    // The members are filled by position, so these functions have to stay in the order of the
    // struct.
    RowEffectsPanelDialogs dialogsFor()
    {
        // The chain is changed before the answer is given, which puts the change inside the time
        // the question is open.
        return { [this](const std::string&) {
                    if (whileAsking)
                        whileAsking();
                    return async::Task<bool>::completed(confirm);
                },
                 [this](AddEffectDialogRequest r) { dialogs.push_back(std::move(r)); },
                 [this](const Strings& keys, std::chrono::milliseconds duration) {
                     // The time comes from the installed fake scheduler, so tests can compare it
                     // exactly.
                     flashes.push_back({ async::Scheduler::current().now().count(), duration.count(), keys });
                 },
                 [](const std::string&, const std::string&) { return async::Task<bool>::completed(false); },
                 [] { return std::function<void()>([] {}); } };
    }
};

// Owns the fake schedulers, the fake chain and one panel. The panel calls into all of them, so it
// has to go first.
class RowEffectsPanelStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // install() returns the scheduler that was there before, which is kept so that TearDown()
        // can put it back.
        previous = async::Scheduler::install(&scheduler);
        previousFrames = async::FrameScheduler::install(&frames);
    }
    void TearDown() override
    {
        // The panel is destroyed while the fakes are still installed. Work it left behind is then
        // dropped, so none of it can run into the next test.
        panel.reset();
        scheduler.discardPendingWork();
        async::FrameScheduler::install(previousFrames);
        async::Scheduler::install(previous);
    }

    // Starts a panel and runs its first load to the end, unless the test holds the reads. A second
    // call destroys the panel before it, so a reference from an earlier call must not be used
    // afterwards.
    RowEffectsPanelState& make(RowEffectsPanelInputs in)
    {
        panel = std::make_unique<RowEffectsPanelState>(std::move(in), EffectChainScope::row(0), chain.dialogsFor(), [this] { ++changes; });
        panel->start();
        scheduler.runPending();
        return *panel;
    }
    RowEffectsPanelState& make() { return make(chain.inputs()); }

    // Starts the operation and runs what is ready. It does not wait: a task that depends on a held
    // answer, a timer or a frame is still unfinished on return.
    void run(const async::Task<>& task)
    {
        async::runDetached(task);
        scheduler.runPending();
    }

    async::FakeScheduler scheduler;
    async::FakeFrameScheduler frames;
    async::Scheduler* previous = nullptr;
    async::FrameScheduler* previousFrames = nullptr;
    FakeChain chain;
    std::unique_ptr<RowEffectsPanelState> panel;
    // Counts the panel's requests to rebuild its view.
    int changes = 0;
};

TEST(EffectChainKeysTest, StableKeysSlugsAndHaloKeys)
{
    // The number after the hash counts equal names from the left, so the second Reverb is
    // "Reverb#2" although it stands third.
    EXPECT_EQ(buildStableEffectKeys({ "Reverb", "Delay", "Reverb" }), (Strings { "Reverb#1", "Delay#1", "Reverb#2" }));
    EXPECT_EQ(buildStableEffectKeys({ "Gain", "Gain", "Gain" }), (Strings { "Gain#1", "Gain#2", "Gain#3" }));
    EXPECT_TRUE(buildStableEffectKeys({}).empty());

    // A slug is lower case, each run of other characters becomes one underscore, and the ends are
    // trimmed. " EQ 3-Band " gives "eq_3_band", and "--" leaves nothing.
    const std::vector<std::pair<std::string, std::string>> slugs { { " EQ 3-Band ", "eq_3_band" }, { "De-Esser", "de_esser" }, { "--", "" } };
    for (const auto& [text, slug] : slugs)
        EXPECT_EQ(testKeySlug(text), slug) << text;

    // The index key comes first, then the name in lower case, its slug, and each word of the slug,
    // so a guide can point at the effect by any of them.
    EXPECT_EQ(effectHaloKeys("row:0", 1, "EQ 3-Band"),
              (Strings { "row:0:fx_index:1", "row:0:fx_contains:eq 3-band", "row:0:fx_contains:eq_3_band", "row:0:fx_contains:eq",
                         "row:0:fx_contains:3", "row:0:fx_contains:band" }));
    // A blank name gives no text to match, so only the key by index is left.
    EXPECT_EQ(effectHaloKeys("row:2", 0, "  "), (Strings { "row:2:fx_index:0" }));

    // The id ends at the last hash, since an id may contain hashes itself. With nothing in front
    // of the hash the key is returned whole.
    EXPECT_EQ(rawEffectIdOfKey("vst3:a#b#2"), "vst3:a#b");
    EXPECT_EQ(rawEffectIdOfKey("#1"), "#1");
    EXPECT_TRUE(shouldShowDefaultReorderHandles());
}

// The reads and reports the panel calls unchecked, refused at construction
// and in the inputs of every later update alike.
TEST_F(RowEffectsPanelStateTest, ABuildOrAnUpdateWithoutAnyOfItsReadsIsRefused)
{
    using I = RowEffectsPanelInputs;
    // Each case takes away one input from an otherwise complete set, so a refusal can be put down
    // to that input.
    const std::initializer_list<tramelo::testing::RemovedService<I>> cases {
        { "canMutateProject", [](I& i) { i.canMutateProject = nullptr; } },
        { "loadEffectNames", [](I& i) { i.loadEffectNames = nullptr; } },
        { "loadEffectIds", [](I& i) { i.loadEffectIds = nullptr; } },
        { "loadEffectBypass", [](I& i) { i.loadEffectBypass = nullptr; } },
        { "loadEffectInstanceIds", [](I& i) { i.loadEffectInstanceIds = nullptr; } },
        { "onContentHeightChanged", [](I& i) { i.onContentHeightChanged = nullptr; } },
        { "registerPlaybackRefetch", [](I& i) { i.registerPlaybackRefetch = nullptr; } },
        { "undoHistoryStepCount", [](I& i) { i.undoHistoryStepCount = nullptr; } },
        { "loadCompressorMeter", [](I& i) { i.loadCompressorMeter = nullptr; } },
        { "loadEqWaveform", [](I& i) { i.loadEqWaveform = nullptr; } },
        { "loadStereoScope", [](I& i) { i.loadStereoScope = nullptr; } },
    };
    // The first round builds a new panel for each case; the second sends the same incomplete
    // inputs to one panel that is already running.
    tramelo::testing::expectEachRefused<I>(cases, [this] { return chain.inputs(); }, [this](I in) {
        RowEffectsPanelState state(std::move(in), EffectChainScope::row(0), chain.dialogsFor(), [] {});
    });
    auto& p = make();
    tramelo::testing::expectEachRefused<I>(cases, [this] { return chain.inputs(); }, [&p](I in) { p.update(std::move(in)); });
}

TEST_F(RowEffectsPanelStateTest, MovingTheSecondReverbFirstKeepsItsKey)
{
    chain.names = { "Reverb", "Delay", "Reverb" };
    auto& p = make();
    ASSERT_FALSE(p.isLoading());
    EXPECT_EQ(p.effectKeys(), (Strings { "Reverb#1", "Delay#1", "Reverb#2" }));
    run(p.reorder(2, 0));
    // The key travels with its effect. Numbering the new order afresh would call the moved one
    // "Reverb#1" and give its tile another effect's identity.
    EXPECT_EQ(p.effectKeys(), (Strings { "Reverb#2", "Reverb#1", "Delay#1" }));
    EXPECT_EQ(chain.calls, (Strings { "reorder 0 2 0" }));
}

TEST_F(RowEffectsPanelStateTest, ADropCountsPositionsBeforeTheDraggedBlockIsTakenOut)
{
    chain.names = { "A", "B", "C", "D" };
    auto& p = make();
    run(p.reorder(0, 3));
    // The drop target 3 is the gap before D. Taking A out from in front of it moves that gap one
    // place down, so the engine is told position 2.
    EXPECT_EQ(chain.calls, (Strings { "reorder 0 0 2" }));
    EXPECT_EQ(p.effectNames(), (Strings { "B", "C", "A", "D" }));
    chain.calls.clear();
    // Dropping B on the gap before it (1) or after it (2) leaves it where it is, and 7 is outside
    // the four effects. None of the three reaches the engine.
    run(p.reorder(1, 1));
    run(p.reorder(1, 2));
    run(p.reorder(7, 0));
    EXPECT_TRUE(chain.calls.empty());
}

TEST_F(RowEffectsPanelStateTest, TheSelectionFollowsAMove)
{
    struct Case
    {
        std::int64_t from, to, selected;
    };
    // After the adjustment of a drop: from and to are final positions.
    for (const auto& c : { Case { 0, 3, 1 }, Case { 3, 1, 3 }, Case { 2, 0, 0 }, Case { 0, 1, 2 } })
    {
        auto in = chain.inputs();
        in.focusedEffectIndex = 2;
        chain.names = { "A", "B", "C", "D" };
        auto& p = make(std::move(in));
        EXPECT_EQ(p.selectedEffectIndexAfterReorder(c.from, c.to), c.selected) << c.from << " -> " << c.to;
    }
    // Reported only when it differs from the host's focus.
    auto in = chain.inputs();
    in.focusedEffectIndex = 2;
    auto& p = make(std::move(in));
    // Dropping at 4 ends at 3 and moves the focus from 2 to 1, which is reported. The next drop at
    // 2 ends at 1 and leaves it at 2, the host's own focus, so nothing is reported.
    run(p.reorder(0, 4));
    run(p.reorder(0, 2));
    EXPECT_EQ(chain.selected, (std::vector<std::int64_t> { 1 }));
}

TEST_F(RowEffectsPanelStateTest, AMissingPlugInSlotIsShownAndMovesThroughTheSavedChain)
{
    chain.names = { "A", "B", "C" };
    // The second value is the effect's index in the running engine; a plug-in that could not be
    // loaded has none.
    const auto slot = [](std::string id, std::optional<std::int64_t> live) { return ProjectEffectSlot { EffectSnapshot::make(id, false, Json::object()), live }; };
    chain.slots = { slot("A", 0), slot("vst3:Gone", std::nullopt), slot("B", 1), slot("C", 2) };
    auto& p = make();
    EXPECT_TRUE(p.hasUnavailableEffects());
    // Three effects run but four are shown. Display position 1 has no engine index, and from there
    // on the two counts are one apart: display 2 is engine 1.
    EXPECT_EQ(p.displayEffectCount(), 4);
    EXPECT_EQ(p.nativeEffectIndex(1), std::nullopt);
    EXPECT_EQ(p.nativeEffectIndex(2), 1);
    EXPECT_EQ(p.displayEffectIndex(1), 2);
    const auto readsBefore = chain.nameReads;
    run(p.reorder(0, 4));
    // Both numbers are positions in the shown chain. The drop at 4 becomes 3 once the dragged slot
    // is out, and the request goes to the saved slots because the engine does not know the missing
    // plug-in.
    EXPECT_EQ(chain.calls, (Strings { "slots 0 3" }));
    EXPECT_EQ(p.effectNames(), (Strings { "A", "B", "C" })) << "no local change before the reload";
    EXPECT_EQ(chain.nameReads, readsBefore + 1) << "reloaded";

    // Slots that do not match the engine's count are ignored.
    chain.slots.pop_back();
    // A, Gone and B remain, so two slots claim a running effect while the engine names three. The
    // panel then falls back to the engine's list.
    run(p.loadEffects(false));
    EXPECT_FALSE(p.hasUnavailableEffects());
    EXPECT_EQ(p.displayEffectCount(), 3);
}

TEST_F(RowEffectsPanelStateTest, OnlyAFailedReorderReloads)
{
    chain.names = { "A", "B" };
    auto& p = make();
    auto reads = chain.nameReads;
    run(p.reorder(0, 2));
    // The panel had already changed its own order, so a successful move needs no read.
    EXPECT_EQ(chain.nameReads, reads);
    EXPECT_EQ(p.effectNames(), (Strings { "B", "A" }));
    chain.failReorder = true;
    run(p.reorder(0, 2));
    // The read count is what shows the recovery: the fake holds A, B throughout, and the reload
    // brings that order back.
    EXPECT_EQ(chain.nameReads, reads + 1);
    EXPECT_EQ(p.effectNames(), (Strings { "A", "B" })) << "the engine's order is back";
}

// The tiles and the page move with a dragged effect at once; when the engine
// refuses the move, they go back with it, or the page's edits and the host's
// focus would reach the effect that holds the new place in the engine's order.
TEST_F(RowEffectsPanelStateTest, ARefusedReorderPutsTheOpenPageAndTheFocusBackOnTheDraggedEffect)
{
    chain.names = { "A", "B", "C" };
    auto in = chain.inputs();
    in.openParamsOnSelect = true;
    in.loadEffectParameters = [](std::int64_t, std::int64_t) {
        return async::Task<std::vector<ParameterDescription>>::completed({ described("Mix", 0.5) });
    };
    // The inputs are passed as a copy, since the test changes them and sends them again below.
    auto& p = make(in);
    run(p.handleEffectSelected(0));
    // The host takes over the selection as its focus, as it would after being told of it.
    in.focusedEffectIndex = 0;
    p.update(in);
    ASSERT_EQ(p.openEffectIndex(), 0);
    // Drops the reports made while opening the page, so those below come from the refused move.
    chain.selected.clear();

    chain.failReorder = true;
    // A goes to the last place at once and page and focus follow it to 2; the refusal then has to
    // bring both back to 0.
    run(p.reorder(0, 3));
    EXPECT_EQ(p.effectNames(), (Strings { "A", "B", "C" }));
    EXPECT_EQ(p.openEffectIndex(), 0) << "the page names A again, not C";
    ASSERT_FALSE(chain.selected.empty());
    EXPECT_EQ(chain.selected.back(), 0) << "the host's focus goes back to A";
}

// The engine's instance ids move with their tiles: the strip names the
// effect it drags by them, and a read afresh finds each effect by them.
TEST_F(RowEffectsPanelStateTest, AMovedEffectKeepsItsInstanceAndADragOfItOutlivesTheNextRead)
{
    chain.names = { "A", "B", "C" };
    Strings instances { "ia", "ib", "ic" };
    auto in = chain.inputs();
    // Read through a reference, so the list can be changed between loads.
    in.loadEffectInstanceIds = [&instances](std::int64_t) { return async::Task<std::vector<std::string>>::completed(instances); };
    auto& p = make(in);
    run(p.reorder(0, 3));
    ASSERT_EQ(p.effectNames(), (Strings { "B", "C", "A" }));
    // The ids were not read again here, so the panel must have moved them together with the names.
    EXPECT_EQ(p.effectInstanceAtPosition(2), "ia");
    EXPECT_EQ(p.effectInstanceAtPosition(0), "ib");

    // From here the engine reports the new order in both lists, as it would once the move was
    // done.
    chain.names = { "B", "C", "A" };
    instances = { "ib", "ic", "ia" };
    p.dragStarted(2);
    // The load looks for the dragged effect by its id "ia" and finds it at 2, so the drag goes on.
    run(p.loadEffects(false));
    EXPECT_EQ(p.draggingIndex(), 2) << "A is still where it is held";
}

TEST_F(RowEffectsPanelStateTest, AFailedBypassPutsTheFlagBack)
{
    chain.names = { "Compressor" };
    auto& p = make();
    // Keeps the engine's answer back, so that the panel can be seen between the press and the
    // reply.
    async::Completer<> held;
    auto in = chain.inputs();
    in.onBypassEffect = [&held](std::int64_t, std::int64_t, bool) { return held.task(); };
    p.update(std::move(in));
    // The pending work is not run before the next check: the flag has to change inside the call
    // itself.
    async::runDetached(p.toggleDeviceBypass(0));
    EXPECT_FALSE(p.isActive(0)) << "switched at once";
    held.fail(std::make_exception_ptr(std::runtime_error("engine")));
    scheduler.runPending();
    // The failure undoes the early change, and the effect is active again.
    EXPECT_TRUE(p.isActive(0));
}

TEST_F(RowEffectsPanelStateTest, AHostedInsertOpensItsEditorAndABuiltInOrARefusedOneDoesNot)
{
    std::vector<std::string> added;
    const auto onboarding = [&added](std::int64_t, std::int64_t i, const std::string& name) { added.push_back(std::to_string(i) + " " + name); };
    auto in = chain.inputs();
    in.onOnboardingEffectAdded = onboarding;
    auto& p = make(std::move(in));
    run(p.showAddEffectModal());
    ASSERT_EQ(chain.dialogs.size(), 1u);
    ASSERT_EQ(chain.dialogs[0].plugins.size(), 1u) << "instruments are never offered";
    EXPECT_EQ(chain.dialogs[0].plugins[0]["id"], "vst3:Synthy");
    // The request carries its own functions for each kind of pick. The insert and the reload after
    // it need the scheduler, so each pick is followed by a run.
    chain.dialogs[0].pickBuiltIn("Compressor");
    scheduler.runPending();
    chain.dialogs[0].pickOnDevice("vst3:Synthy");
    scheduler.runPending();
    // The editor request names index 1, the place after the Compressor, and there is none for the
    // built-in effect.
    EXPECT_EQ(chain.calls, (Strings { "insert Compressor", "insert vst3:Synthy", "editor 1" }));
    // The onboarding gets the display name, "Synthy", while the keys below are made from the ids.
    EXPECT_EQ(added, (Strings { "0 Compressor", "1 Synthy" }));
    EXPECT_EQ(p.effectKeys(), (Strings { "Compressor#1", "vst3:Synthy#1" }));

    // A plug-in the engine refuses adds nothing: neither the window nor the
    // onboarding's word goes to the effect before it.
    auto refusing = chain.inputs();
    refusing.onOnboardingEffectAdded = onboarding;
    // This insert finishes without an error but adds nothing, so the panel can notice the refusal
    // only by reading the chain again.
    refusing.onInsertEffect = [this](std::int64_t, const std::string& effect) {
        chain.calls.push_back("insert " + effect);
        return async::Task<>::completed();
    };
    p.update(std::move(refusing));
    // The pick comes from the dialog opened before the update, and it must use the inputs that are
    // current now.
    chain.dialogs[0].pickOnDevice("vst3:Broken");
    scheduler.runPending();
    EXPECT_EQ(chain.calls, (Strings { "insert Compressor", "insert vst3:Synthy", "editor 1", "insert vst3:Broken" }));
    EXPECT_EQ(added, (Strings { "0 Compressor", "1 Synthy" }));

    // Read-only: no dialog.
    chain.mutable_ = false;
    run(p.showAddEffectModal());
    EXPECT_EQ(chain.dialogs.size(), 1u);
}

TEST_F(RowEffectsPanelStateTest, RemovalAsksFirstAndChecksTheIndexAgain)
{
    chain.names = { "Delay", "Reverb" };
    auto& p = make();
    // A refused question must leave the chain alone.
    chain.confirm = false;
    run(p.confirmRemove(1));
    EXPECT_TRUE(chain.calls.empty());
    chain.confirm = true;
    // The chain shrinks without the panel being told, so index 1 is stale when the removal is
    // asked for.
    chain.names = { "Delay" };
    run(p.confirmRemove(1));
    EXPECT_TRUE(chain.calls.empty()) << "the effect had gone; the check reloaded";
    EXPECT_EQ(p.effectNames(), (Strings { "Delay" }));
    run(p.confirmRemove(0));
    EXPECT_EQ(chain.calls, (Strings { "remove 0 Delay" }));
}

// The question stays open while the chain changes under it (an undo, the assistant).
TEST_F(RowEffectsPanelStateTest, ARemovalRemovesTheConfirmedEffectOnlyWhenTheChainChangedMeanwhile)
{
    // For each case, the chain after the change and the requests then expected. An effect is
    // removed only if it still stands at the confirmed index; it is not searched for elsewhere.
    // With Gain put in front, index 1 holds Reverb, so nothing is removed although Delay is still
    // there.
    const struct
    {
        const char* what;
        Strings during;
        Strings calls;
    } cases[] {
        { "unchanged", { "Reverb", "Delay", "Limiter" }, { "remove 1 Delay" } },
        { "grown at the end", { "Reverb", "Delay", "Limiter", "Gain" }, { "remove 1 Delay" } },
        { "undone under it", { "Reverb", "Limiter" }, {} },
        { "another put in its place", { "Reverb", "Chorus", "Limiter" }, {} },
        { "one put before it", { "Gain", "Reverb", "Delay", "Limiter" }, {} },
        { "shortened past it", { "Reverb" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The old panel goes before the chain it refers to is cleared.
        panel.reset();
        // Assigned in place, so the fake keeps its address, and the calls and the change from the
        // last case are gone.
        chain = {};
        chain.names = { "Reverb", "Delay", "Limiter" };
        auto& p = make();
        chain.whileAsking = [this, &c] { chain.names = c.during; };
        run(p.confirmRemove(1));
        EXPECT_EQ(chain.calls, c.calls);
        // Whether or not something was removed, the panel ends up showing the engine's chain. The
        // fake does not carry out removals, so the expected list still has Delay where it was
        // confirmed.
        EXPECT_EQ(p.effectNames(), c.during) << "the chain is read again";
    }
}

TEST_F(RowEffectsPanelStateTest, TheHeightIsReportedOnlyWhenItMovesByMoreThanHalfAPixel)
{
    auto& p = make();
    p.reportHeight(100.0);
    p.reportHeight(200.0);
    p.reportHeight(200.4);
    p.reportHeight(201.0);
    // 100.0 never appears as such, since no height under 176.0 is reported. 200.4 is 0.4 from the
    // last report and is dropped, while 201.0 is a full pixel from 200.0 and goes out.
    EXPECT_EQ(chain.heights, (std::vector<double> { 176.0, 200.0, 201.0 }));
}

// A load started while another runs used to let the older one, if it
// finished last, put back the chain it had read.
TEST_F(RowEffectsPanelStateTest, AnOlderLoadFinishingLastChangesNothing)
{
    chain.names = { "Delay" };
    auto& p = make();
    // Set after make(), so the panel's first load was answered as usual and only the two below are
    // held.
    chain.holdNames = true;
    async::runDetached(p.loadEffects(false));
    async::runDetached(p.loadEffects(false));
    ASSERT_EQ(chain.heldNames.size(), 2u);
    // The newer load is answered first, and its result must be shown without waiting for the older
    // one.
    chain.heldNames[1].complete({ "Reverb" });
    scheduler.runPending();
    EXPECT_EQ(p.effectNames(), (Strings { "Reverb" }));
    // The late answer belongs to a load that has been overtaken, so it is thrown away.
    chain.heldNames[0].complete({ "Delay" });
    scheduler.runPending();
    EXPECT_EQ(p.effectNames(), (Strings { "Reverb" }));
}

// An operation handed to the host does nothing once the panel has gone.
TEST_F(RowEffectsPanelStateTest, TheRefetchHandedToTheHostOutlivesThePanelHarmlessly)
{
    chain.names = { "Delay" };
    make();
    ASSERT_TRUE(chain.refetch);
    const auto reads = chain.nameReads;
    // The first call shows that the operation does work while the panel lives; without it, the
    // check after the reset would prove little.
    chain.refetch();
    scheduler.runPending();
    EXPECT_EQ(chain.nameReads, reads + 1);
    // The fake chain still holds the operation, as a host would, when the panel is gone.
    panel.reset();
    chain.refetch();
    scheduler.runPending();
    EXPECT_EQ(chain.nameReads, reads + 1);
}

TEST_F(RowEffectsPanelStateTest, MenuActionsNeedTheirOperations)
{
    int copies = 0, pastes = 0;
    auto in = chain.inputs();
    in.onCopyEffects = [&copies] { ++copies; };
    in.onPasteEffects = [&pastes] {
        ++pastes;
        return async::Task<>::completed();
    };
    auto& p = make(std::move(in));
    EXPECT_TRUE(p.menuActionEnabled(RowEffectsMenuAction::copy));
    // The paste operation is there, but hasCopiedEffects is not set. Clear is off as well: it was
    // given no operation.
    EXPECT_FALSE(p.menuActionEnabled(RowEffectsMenuAction::paste)) << "nothing copied";
    EXPECT_FALSE(p.menuActionEnabled(RowEffectsMenuAction::clear));
    p.toggleMenu();
    const auto reads = chain.nameReads;
    run(p.handleMenuAction(RowEffectsMenuAction::copy));
    // Asking for a disabled action directly does nothing either, so the check does not rest on the
    // menu alone.
    run(p.handleMenuAction(RowEffectsMenuAction::paste));
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(pastes, 0);
    EXPECT_FALSE(p.isMenuOpen());
    EXPECT_EQ(chain.nameReads, reads) << "copy rebuilds without reloading";
}

TEST_F(RowEffectsPanelStateTest, ParamsOnlyFollowsTheHostsFocusAfterAFrame)
{
    chain.names = { "Delay", "Reverb" };
    // Lists the effects whose parameters were read, to show that closing the page reads none.
    std::vector<std::int64_t> asked;
    auto in = chain.inputs();
    in.paramsOnly = true;
    in.loadEffectParameters = [&asked](std::int64_t, std::int64_t i) {
        asked.push_back(i);
        return async::Task<std::vector<ParameterDescription>>::completed({ described("Mix", 0.5) });
    };
    auto& p = make(in);
    in.focusedEffectIndex = 1;
    p.update(in);
    EXPECT_FALSE(p.openEffectIndex().has_value()) << "not before the frame";
    // The frame starts the work that was put off, and running the scheduler then finishes the
    // parameter read it began.
    frames.renderFrame();
    scheduler.runPending();
    EXPECT_EQ(p.openEffectIndex(), 1);
    EXPECT_EQ(p.openEffectParams().size(), 1u);
    // Losing the focus closes the page, again after a frame.
    in.focusedEffectIndex.reset();
    p.update(in);
    frames.renderFrame();
    scheduler.runPending();
    EXPECT_FALSE(p.openEffectIndex().has_value());
    EXPECT_EQ(asked, (std::vector<std::int64_t> { 1 }));
}

// An undone reorder moves the chain under a page that shows the host's focused
// slot: the page shows what that slot holds now, by its own name and parameters.
TEST_F(RowEffectsPanelStateTest, ParamsOnlyShowsTheFocusedSlotAfterTheChainMovedUnderIt)
{
    chain.names = { "Tone", "Squash", "Echo" };
    auto in = chain.inputs();
    in.paramsOnly = true;
    in.loadEffectParameters = [this](std::int64_t, std::int64_t i) {
        // The parameter is named after whatever effect holds the slot at the time of the read, so
        // its name tells an old answer from a new one.
        const auto& name = chain.names[static_cast<std::size_t>(i)];
        return async::Task<std::vector<ParameterDescription>>::completed({ described(name + " knob", 0.5) });
    };
    auto& p = make(in);
    in.focusedEffectIndex = 2;
    p.update(in);
    frames.renderFrame();
    scheduler.runPending();
    ASSERT_EQ(p.openEffectIndex(), 2);
    ASSERT_EQ(p.openEffectParams().size(), 1u);
    ASSERT_EQ(parameterName(p.openEffectParams()[0]), "Echo knob");

    // The focused slot stays 2 but now holds Tone. Following Echo to its new place, or keeping its
    // parameters, would both be wrong here.
    chain.names = { "Squash", "Echo", "Tone" };
    ASSERT_TRUE(chain.refetch);
    chain.refetch();
    scheduler.runPending();
    // The chain is reloaded first, and the frame then lets the page catch up with it.
    frames.renderFrame();
    scheduler.runPending();
    EXPECT_EQ(p.openEffectIndex(), 2);
    EXPECT_EQ(p.effectNames(), chain.names);
    ASSERT_EQ(p.openEffectParams().size(), 1u);
    EXPECT_EQ(parameterName(p.openEffectParams()[0]), "Tone knob");
}

TEST_F(RowEffectsPanelStateTest, AHostRebuildThatChangesNothingShownRebuildsNoView)
{
    chain.names = { "Delay" };
    auto& p = make();
    const auto before = changes;
    // These inputs are equal in content but made of new function objects, so the panel has to
    // compare what is shown and not the functions.
    p.update(chain.inputs());
    EXPECT_EQ(changes, before);
    chain.mutable_ = false;
    p.update(chain.inputs());
    EXPECT_EQ(changes, before + 1) << "the gate closed";
    auto in = chain.inputs();
    // The gate is still closed in these inputs, so the one further rebuild comes from the copied
    // effects alone.
    in.hasCopiedEffects = true;
    p.update(in);
    EXPECT_EQ(changes, before + 2);
}


// A Compressor whose engine answers with `threshold` and records the edits.
struct FakeCompressorParams
{
    // Changed only by the tests. Edits are recorded and not applied to it, so the engine can go on
    // reporting an old value after a drag.
    EncodableValue threshold = -10.0;
    int reads = 0;
    std::vector<std::string> edits;
    std::function<void()> playbackRefetch;

    // Adds the parameter operations to a chain's inputs. They capture this object, so it has to
    // outlive the panel that gets them.
    void bind(RowEffectsPanelInputs& in)
    {
        in.openParamsOnSelect = true;
        in.loadEffectParameters = [this](std::int64_t, std::int64_t) {
            ++reads;
            // Ratio comes before Threshold here, the reverse of the order in which the page shows
            // them.
            return async::Task<std::vector<ParameterDescription>>::completed({ described("Ratio", 4.0), described("Threshold", threshold) });
        };
        in.onEffectParamLive = [this](std::int64_t row, std::int64_t i, const std::string& name, const EncodableValue& v) {
            edits.push_back("live " + std::to_string(row) + " " + std::to_string(i) + " " + name + " " + reply::textForm(v));
            return async::Task<>::completed();
        };
        // Row and index are left out of the text; the values before and after are what a single
        // undo step needs.
        in.onEffectParamCommitted = [this](std::int64_t, std::int64_t, const std::string& name, const EncodableValue& before, const EncodableValue& after) {
            edits.push_back("commit " + name + " " + reply::textForm(before) + " " + reply::textForm(after));
            return async::Task<>::completed();
        };
        in.registerPlaybackRefetch = [this](std::function<void()> op) { playbackRefetch = std::move(op); };
        in.undoHistoryStepCount = [] { return std::uint64_t { 0 }; };
    }
};

// Gives an empty value when the parameter is not on the page, so a comparison fails instead of
// reading through a null pointer.
EncodableValue shownThreshold(const RowEffectsPanelState& p)
{
    const auto* threshold = paramByName(p.openEffectParams(), "Threshold");
    return threshold != nullptr ? parameterEntry(*threshold, "value") : EncodableValue();
}

// A row with one Compressor whose page is open.
class RowEffectParamsTest : public RowEffectsPanelStateTest
{
protected:
    // Fills the fixture's inputs, starts the panel and opens the only effect's page, with the
    // value the engine has at that time.
    RowEffectsPanelState& openCompressor()
    {
        chain.names = { "Compressor" };
        in = chain.inputs();
        engine.bind(in);
        auto& p = make(in);
        EXPECT_TRUE(chain.refetch && engine.playbackRefetch) << "both refreshes handed to the host at start";
        run(p.handleEffectSelected(0));
        EXPECT_EQ(p.openEffectIndex(), 0);
        return p;
    }

    // Destroyed before the base fixture's members, which is fine because TearDown() has already
    // removed the panel that uses it.
    FakeCompressorParams engine;
    // Kept as a member so that a test can change one field and send the rest again unchanged.
    RowEffectsPanelInputs in;
};

TEST_F(RowEffectParamsTest, ADraggedValueOutlivesStaleReadBacksUntilTheEngineReportsIt)
{
    using namespace std::chrono_literals;
    auto& p = openCompressor();
    EXPECT_EQ(shownThreshold(p), EncodableValue(-10.0));
    EXPECT_EQ(p.openEffectParams().size(), 2u) << "the exposed parameters";
    EXPECT_EQ(parameterName(p.openEffectParams()[0]), "Threshold") << "in the exposure order";

    // The drag: a live value written locally, then the commit; the engine still reports the old value.
    run(p.paramValues().setTrackEffectParam(p.effectKeys(), 0, 0, "Threshold", -20.0));
    p.paramPage().writeLocalValue(0, "Threshold", -20.0);
    p.paramValues().commitTrackEffectParam(0, 0, "Threshold", -10.0, -20.0);
    scheduler.runPending();
    EXPECT_EQ(engine.edits, (Strings { "live 0 0 Threshold -20.0", "commit Threshold -10.0 -20.0" }));

    const auto readsBefore = engine.reads;
    scheduler.advance(100ms);
    // Both ways to refresh are asked during the hold, and neither may read, since the engine would
    // still answer -10.
    chain.refetch();
    engine.playbackRefetch();
    scheduler.runPending();
    EXPECT_EQ(engine.reads, readsBefore) << "nothing is read during the hold";
    EXPECT_EQ(shownThreshold(p), EncodableValue(-20.0));

    // 900 ms after the edit the hold is over. The refreshes asked for meanwhile come to a single
    // read.
    scheduler.advance(800ms);
    scheduler.runPending();
    EXPECT_EQ(engine.reads, readsBefore + 1) << "the full refetch when the hold ends";
    EXPECT_EQ(shownThreshold(p), EncodableValue(-20.0)) << "a stale read keeps the dragged value";
    // The engine still says -10, so the edit stays pending and goes on covering what is read.
    EXPECT_EQ(p.paramValues().pendingOverrides().size(), 1u);

    // Once the engine reports the dragged value itself, the pending edit has done its work and is
    // dropped.
    engine.threshold = -20.0;
    chain.refetch();
    scheduler.runPending();
    EXPECT_EQ(shownThreshold(p), EncodableValue(-20.0));
    EXPECT_TRUE(p.paramValues().pendingOverrides().empty()) << "confirmed by the engine";

    run(p.paramValues().setTrackEffectParam(p.effectKeys(), 0, 0, "Threshold", -30.0));
    // Pending edits belong to the effects of one row, so moving the panel to another row must
    // forget them; otherwise -30 would show on an effect that was never touched.
    in.rowIndex = 1;
    p.update(in);
    EXPECT_TRUE(p.paramValues().pendingOverrides().empty()) << "another row's effects";
    run(p.paramValues().setTrackEffectParam(p.effectKeys(), 1, 0, "Threshold", -30.0));
    // Disposing drops the pending edit made just before for row 1.
    p.dispose();
    EXPECT_TRUE(p.paramValues().pendingOverrides().empty());
}

TEST_F(RowEffectParamsTest, ThePlaybackReadBackShowsAnAutomatedValueAndIsSpaced)
{
    using namespace std::chrono_literals;
    auto& p = openCompressor();
    const auto before = changes;
    const auto reads = engine.reads;
    // This read brings the same -10 and so rebuilds nothing, but it does start the spacing for the
    // next request.
    engine.playbackRefetch();
    scheduler.runPending();
    EXPECT_EQ(changes, before) << "an unchanged read rebuilds nothing";
    engine.threshold = -6.0;
    // The engine's value has changed by now, yet a request 50 ms after the last read is dropped
    // and not queued.
    scheduler.advance(50ms);
    engine.playbackRefetch();
    scheduler.runPending();
    EXPECT_EQ(engine.reads, reads + 1) << "the request 50 ms after the last one is skipped";
    // 90 ms after the last read, a request goes through again. It brings -6 and causes one
    // rebuild.
    scheduler.advance(40ms);
    engine.playbackRefetch();
    scheduler.runPending();
    EXPECT_EQ(shownThreshold(p), EncodableValue(-6.0));
    EXPECT_EQ(changes, before + 1);
}

} // namespace
} // namespace tramelo::widgets

namespace tramelo::widgets
{
namespace
{
using namespace std::chrono_literals;

TEST_F(RowEffectParamsTest, BackHighlightsTheTileFor420MsAndASecondBackMovesTheHighlight)
{
    // The chain has two Compressors, so the highlight has to go by position and not by name.
    chain.names = { "A", "B", "Compressor", "D", "Compressor" };
    in = chain.inputs();
    engine.bind(in);
    int closed = 0;
    in.onEffectParamsClosed = [&closed] { ++closed; };
    in.minHeight = 176.0;
    auto& p = make(in);
    run(p.handleEffectSelected(2));
    ASSERT_EQ(p.openEffectIndex(), 2);

    chain.heights.clear();
    // The page closes, its parameters go and the host is told inside the call; only the highlight
    // waits for a frame.
    p.returnToEffectsList(2);
    EXPECT_FALSE(p.openEffectIndex().has_value());
    EXPECT_TRUE(p.openEffectParams().empty());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(chain.heights, (std::vector<double> { 176.0 })) << "the host shrinks the panel back";
    EXPECT_FALSE(p.returnHighlightIndex().has_value()) << "only after the frame";
    frames.renderFrame();
    scheduler.runPending();
    EXPECT_EQ(p.returnHighlightIndex(), 2);

    // The second Back comes 200 ms into the first highlight, so the first one's timer would fire
    // 220 ms later, during the second.
    scheduler.advance(200ms);
    run(p.handleEffectSelected(4));
    p.returnToEffectsList(4);
    frames.renderFrame();
    scheduler.runPending();
    EXPECT_EQ(p.returnHighlightIndex(), 4);
    // 300 ms on, the first timer's 420 ms are over but the second highlight is only 300 ms old.
    // Another 130 ms make it 430, and it ends.
    scheduler.advance(300ms);
    EXPECT_EQ(p.returnHighlightIndex(), 4) << "the first highlight's timer no longer ends the second";
    scheduler.advance(130ms);
    EXPECT_FALSE(p.returnHighlightIndex().has_value());

    // An effect opened before the frame after Back ends leaves no tile highlighted.
    p.returnToEffectsList(4);
    // The highlight is still waiting for its frame when the page opens, and opening must cancel
    // it.
    run(p.handleEffectSelected(2));
    frames.renderFrame();
    scheduler.runPending();
    EXPECT_FALSE(p.returnHighlightIndex().has_value());
}

// Back pressed inside a click's double-click time, or the page closed under
// a held fader: the values reached the engine, so they are one undo step.
TEST_F(RowEffectParamsTest, ClosingThePageCommitsAGestureItsSlidersStillHeldOnce)
{
    auto& p = openCompressor();
    // Stands for a fader that was taken at -10 and has not been let go.
    p.setFaderDragStart(-10.0);
    p.sendParamValue(0, "Threshold", EncodableValue(-14.0));
    // Closing sends the missing commit, from the value at the start of the drag to the last one
    // sent live.
    p.returnToEffectsList(0);
    scheduler.runPending();
    EXPECT_EQ(engine.edits, (Strings { "live 0 0 Threshold -14.0", "commit Threshold -10.0 -14.0" }));
    EXPECT_FALSE(p.faderDragStart().has_value()) << "no read-back is held off";
    // The gesture ended with the close, so opening the page again must not commit it a second
    // time.
    run(p.handleEffectSelected(0));
    EXPECT_EQ(engine.edits.size(), 2u) << "opening again commits nothing more";
}

TEST_F(RowEffectParamsTest, EditsOfAParameterGoneFromThePageSendNothing)
{
    auto& p = openCompressor();
    p.sendParamValue(0, "Threshold", EncodableValue(-12.0));
    p.commitParamValue(0, "Threshold", EncodableValue(-10.0), EncodableValue(-12.0));
    // The page has no Knee, and effect 1 is not the open one. Both kinds of edit are checked
    // against the page, so only the first pair reaches the engine.
    p.sendParamValue(0, "Knee", EncodableValue(3.0));
    p.commitParamValue(0, "Knee", EncodableValue(1.0), EncodableValue(3.0));
    p.sendParamValue(1, "Threshold", EncodableValue(-5.0));
    scheduler.runPending();
    EXPECT_EQ(engine.edits, (Strings { "live 0 0 Threshold -12.0", "commit Threshold -10.0 -12.0" }));
}

TEST_F(RowEffectParamsTest, ARevealOpensThePageChoosesTheEqTabAndFlashesThreeTimes)
{
    chain.names = { "Reverb", "EQ Parametric" };
    in = chain.inputs();
    engine.bind(in);
    // Replaces the loader that bind() set, since this test needs an EQ at 1 and a reverb at 0.
    in.loadEffectParameters = [](std::int64_t, std::int64_t i) {
        std::vector<ParameterDescription> params;
        if (i == 1)
            for (const char* n : { "HPF Frequency", "HPF Slope", "Band 2 Gain", "Band 2 Frequency", "Band 2 Q" })
                params.push_back(described(n, 0.0));
        else
            params = { described("Room Size", 0.5), described("Mix", 0.3) };
        return async::Task<std::vector<ParameterDescription>>::completed(std::move(params));
    };
    std::function<async::Task<>(std::int64_t, std::string)> reveal;
    in.registerParameterReveal = [&reveal](auto op) { reveal = std::move(op); };
    auto& p = make(in);
    // The operation is registered by the time the panel has started, before a page is open.
    ASSERT_TRUE(reveal);

    // The order makes neighbouring cases use different tabs, so a reveal that left the tab alone
    // would fail. "band 2 q" also shows that case does not matter.
    for (const auto& [name, tab] : std::vector<std::pair<std::string, int>> { { "Band 2 Frequency", 1 }, { "band 2 q", 2 }, { "HPF Slope", 1 }, { "Band 2 Gain", 0 } })
    {
        run(reveal(1, name));
        EXPECT_EQ(p.openEffectIndex(), 1);
        EXPECT_EQ(p.eqParametricTabIndex(), tab) << name;
    }

    // Their flashes come after the frame; let them pass.
    frames.renderFrame();
    scheduler.runPending();
    scheduler.advance(400ms);
    // Four reveals with three flashes each. The 400 ms waited is longer than the 280 ms between a
    // reveal's first and last flash.
    EXPECT_EQ(chain.flashes.size(), 12u);
    chain.flashes.clear();
    // The hyphenated spelling has to find "Room Size".
    run(reveal(0, "room-size"));
    EXPECT_EQ(p.openEffectIndex(), 0);
    EXPECT_EQ(p.eqParametricTabIndex(), 0) << "the tab stays with the EQ page";
    EXPECT_TRUE(chain.flashes.empty()) << "after the frame";
    const auto start = scheduler.now().count();
    frames.renderFrame();
    scheduler.runPending();
    // The two steps are the gaps between the flashes: 120 ms to the second and 160 ms more to the
    // third, 280 ms from the start.
    scheduler.advance(120ms);
    scheduler.advance(160ms);
    ASSERT_EQ(chain.flashes.size(), 3u);
    EXPECT_EQ(chain.flashes[0].at, start);
    EXPECT_EQ(chain.flashes[1].at, start + 120);
    EXPECT_EQ(chain.flashes[2].at, start + 280);
    EXPECT_EQ(chain.flashes[0].duration, 800);
    // The first four keys name the effect by its index and the last three only the row. They give
    // the name as it stands, its slug, and its forms in lower case and with hyphens, so a target
    // using one of these is lit.
    EXPECT_EQ(chain.flashes[0].keys,
              (Strings { "row:0:fx_index:0:param:Room Size", "row:0:fx_index:0:param:room_size", "row:0:fx_index:0:param:room size",
                         "row:0:fx_index:0:param:room-size", "row:0:param:Room Size", "row:0:param:room_size", "row:0:param:room-size" }));

    // An empty name opens the page and flashes nothing.
    chain.flashes.clear();
    // A name of spaces counts as empty.
    run(reveal(1, " "));
    frames.renderFrame();
    scheduler.runPending();
    scheduler.advance(400ms);
    EXPECT_EQ(p.openEffectIndex(), 1);
    EXPECT_TRUE(chain.flashes.empty());

    // A reveal held by the owner after the panel went away does nothing.
    p.dispose();
    run(reveal(0, "Mix"));
    // The page still names effect 1, so the reveal of effect 0 was not carried out.
    EXPECT_EQ(p.openEffectIndex(), 1);
}

TEST_F(RowEffectParamsTest, AChosenAutomateFlashesAgainAndAsksTheHost)
{
    chain.names = { "Reverb" };
    in = chain.inputs();
    engine.bind(in);
    // Differs from the scope of row 0 that make() passes, so the request below shows that the host
    // is given the row of the inputs.
    in.rowIndex = 3;
    Strings asked;
    in.onRequestEffectAutomation = [&asked](std::int64_t r, std::int64_t i, const std::string& e, const std::string& id, const std::string& n) {
        asked.push_back(std::to_string(r) + " " + std::to_string(i) + " " + e + " " + id + " " + n);
        return async::Task<>::completed();
    };
    auto& p = make(in);
    ASSERT_TRUE(p.offersAutomation());
    // The keys to flash come from the caller, and the id and the display name are passed on
    // separately. No page has to be open.
    run(p.requestAutomation(0, "Reverb", p.paramHaloKeys(0, "Room Size"), "room_size", "Room Size"));
    EXPECT_EQ(asked, (Strings { "3 0 Reverb room_size Room Size" }));
    // One flash, at once and without a frame, unlike the three that follow a reveal.
    ASSERT_EQ(chain.flashes.size(), 1u);
    EXPECT_EQ(chain.flashes[0].duration, 800);
}

} // namespace
} // namespace tramelo::widgets
