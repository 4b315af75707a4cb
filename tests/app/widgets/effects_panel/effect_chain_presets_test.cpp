#include "app/widgets/effects_panel/effect_chain_presets.h"

#include "app/widgets/effects_panel/master_effects_panel_state.h"
#include "app/widgets/effects_panel/row_effects_panel_state.h"
#include "embedding/async/fake_frame_scheduler.h"
#include "embedding/async/fake_scheduler.h"
#include "embedding/async/run_detached.h"
#include "tests/app/widgets/effects_panel/minimal_panel_inputs.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo::widgets
{
namespace
{
using Strings = std::vector<std::string>;

std::string shown(const EncodableValue& v)
{
    if (const auto* i = v.getIf<std::int64_t>())
        return std::to_string(*i);
    if (const auto* i = v.getIf<std::int32_t>())
        return std::to_string(*i);
    if (const auto* d = v.getIf<double>())
        return juce::String(*d, 1).toStdString() + "r";
    if (const auto* s = v.getIf<std::string>())
        return "'" + *s + "'";
    return "?";
}

Strings idsOf(const RowEffectsSnapshot& s)
{
    Strings ids;
    for (const auto& e : s.effects)
        ids.push_back(e.effectId);
    return ids;
}

// A row's chain behind its host, with one log of everything the panel asked:
// dialogs, engine batch, removals, inserts, values, captures and the step.
struct FakePresetHost
{
    Strings chain;
    Strings log;
    std::optional<bool> answer = true;   // none: the confirmation was dismissed
    std::string failingInsert;
    int openDialogs = 0;
    std::vector<std::pair<RowEffectsSnapshot, RowEffectsSnapshot>> steps;

    RowEffectsSnapshot snapshot() const
    {
        RowEffectsSnapshot s { 0, 7, {} };
        for (const auto& name : chain)
            s.effects.push_back(EffectSnapshot::make(name == "Gain" ? "VST3:Tramelo Test Gain" : name, false, Json::object(), name, {},
                                                     name == "Gain" ? "c3RhdGU=" : ""));
        return s;
    }

    RowEffectsPanelInputs inputs()
    {
        auto in = testing::minimalPanelInputs([this] { return chain; });
        in.onInsertEffect = [this](std::int64_t, const std::string& e) {
            log.push_back("picker insert " + e);
            return async::Task<>::completed();
        };
        in.onRemoveEffect = [this](std::int64_t, std::int64_t i, const std::string& name, bool engineOnly) {
            log.push_back("remove " + std::to_string(i) + " " + name + (engineOnly ? " engine" : ""));
            chain.erase(chain.begin() + i);
            return async::Task<>::completed();
        };
        in.onEffectParamLive = [this](std::int64_t, std::int64_t i, const std::string& name, const EncodableValue& v) {
            log.push_back("set " + std::to_string(i) + " " + name + " " + shown(v));
            return async::Task<>::completed();
        };
        in.onEffectParamCommitted = [](std::int64_t, std::int64_t, const std::string&, const EncodableValue&, const EncodableValue&) {
            return async::Task<>::completed();
        };
        in.beginGraphMutationBatch = [this] {
            log.push_back("begin");
            return async::Task<>::completed();
        };
        in.endGraphMutationBatch = [this] {
            log.push_back("end");
            return async::Task<>::completed();
        };
        in.captureSavedEffects = [this](std::int64_t) {
            log.push_back("capture");
            return async::Task<RowEffectsSnapshot>::completed(snapshot());
        };
        in.restoreSavedEffects = [this](RowEffectsSnapshot s) {
            log.push_back("restore");
            chain.clear();
            for (const auto& e : s.effects)
                chain.push_back(e.displayName);
            return async::Task<>::completed();
        };
        in.onInsertPresetEffect = [this](std::int64_t, const std::string& e) {
            log.push_back("insert " + e);
            if (e == failingInsert)
                return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("insert")));
            chain.push_back(e);
            return async::Task<>::completed();
        };
        in.onPresetLoaded = [this](const RowEffectsSnapshot& before, const RowEffectsSnapshot& after) {
            log.push_back("step");
            steps.emplace_back(before, after);
            return async::Task<>::completed();
        };
        return in;
    }

    RowEffectsPanelDialogs dialogs()
    {
        RowEffectsPanelDialogs d { [](const std::string&) { return async::Task<bool>::completed(false); }, [](AddEffectDialogRequest) {},
                                   [](const Strings&, std::chrono::milliseconds) {} };
        d.confirmPreset = [this](const std::string& name, const std::string& text) {
            log.push_back("confirm " + name + ": " + text);
            return async::Task<bool>::completed(answer.value_or(false));
        };
        d.showPresetProgress = [this] {
            log.push_back("progress");
            ++openDialogs;
            return std::function<void()>([this] {
                log.push_back("progress closed");
                --openDialogs;
            });
        };
        return d;
    }
};

class EffectChainPresetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = async::Scheduler::install(&scheduler);
        previousFrames = async::FrameScheduler::install(&frames);
    }
    void TearDown() override
    {
        panel.reset();
        scheduler.discardPendingWork();
        async::FrameScheduler::install(previousFrames);
        async::Scheduler::install(previous);
    }

    RowEffectsPanelState& make()
    {
        panel = std::make_unique<RowEffectsPanelState>(host.inputs(), EffectChainScope::row(0), host.dialogs(), [this] {
            if (panel != nullptr)
                shownSizes.push_back(panel->effectNames().size());
        });
        panel->start();
        scheduler.runPending();
        host.log.clear();
        shownSizes.clear();
        return *panel;
    }

    async::Task<> load(const std::string& name)
    {
        auto task = panel->loadPreset(name);
        async::runDetached(task);
        scheduler.runPending();
        return task;
    }

    async::FakeScheduler scheduler;
    async::FakeFrameScheduler frames;
    async::Scheduler* previous = nullptr;
    async::FrameScheduler* previousFrames = nullptr;
    FakePresetHost host;
    std::unique_ptr<RowEffectsPanelState> panel;
    std::vector<std::size_t> shownSizes;
};

TEST(EffectChainPresetCatalogueTest, ThreePresetsInChipOrderWithTheirValuesAsTheirKinds)
{
    const auto& presets = effectChainPresets();
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[0].name, "Concert Hall");
    EXPECT_EQ(presets[1].name, "Echoes");
    EXPECT_EQ(presets[2].name, "LoFi Effect");
    const auto& hall = presets[0].slots;
    EXPECT_EQ(hall[0].parameters[0].second, EncodableValue(std::int64_t { 53 }));
    EXPECT_EQ(hall[1].parameters[0].second, EncodableValue(-1.0));
    const auto& lofi = presets[2].slots[1];
    EXPECT_EQ(lofi.effect, "Distortion");
    EXPECT_EQ(lofi.parameters.back(), (std::pair<std::string, EncodableValue> { "Distortion Type", EncodableValue(std::string("Mode 3")) }));
    EXPECT_EQ(findEffectChainPreset("Echoes"), &presets[1]);
    EXPECT_EQ(findEffectChainPreset("Echo"), nullptr);
}

TEST_F(EffectChainPresetsTest, EchoesOnAChainOfThreeEmptiesItInOneBatchThenBuildsTheTwoEffectsInOrder)
{
    host.chain = { "Compressor", "Gain", "Limiter" };
    auto& p = make();
    ASSERT_TRUE(p.offersPresets());
    ASSERT_TRUE(load("Echoes").outcome().succeeded());
    EXPECT_EQ(host.log, (Strings { "confirm Echoes: Applies reverb and delay to give an echo effect.",
                                   "progress",
                                   "capture",
                                   "begin",
                                   "remove 0 Compressor engine",
                                   "remove 0 Gain engine",
                                   "remove 0 Limiter engine",
                                   "insert Reverb",
                                   "set 0 Room Size 40",
                                   "set 0 Mix 20",
                                   "insert Delay",
                                   "set 1 Delay Time 400",
                                   "set 1 Feedback 30",
                                   "set 1 Mix 30",
                                   "end",
                                   "capture",
                                   "step",
                                   "progress closed" }));
    // The chain view shrank as it emptied, then showed the reloaded chain.
    EXPECT_EQ(std::vector<std::size_t>(shownSizes.begin(), shownSizes.begin() + 3), (std::vector<std::size_t> { 2, 1, 0 }));
    EXPECT_EQ(p.effectNames(), (Strings { "Reverb", "Delay" }));
    ASSERT_EQ(host.steps.size(), 1u);
    const auto& [before, after] = host.steps[0];
    EXPECT_EQ(idsOf(before), (Strings { "Compressor", "VST3:Tramelo Test Gain", "Limiter" }));
    // The saved capture: the hosted plug-in keeps its state for the undo.
    EXPECT_EQ(before.effects[1].stateBase64, "c3RhdGU=");
    EXPECT_EQ(before.rowId, 7);
    EXPECT_EQ(idsOf(after), (Strings { "Reverb", "Delay" }));
    EXPECT_EQ(host.openDialogs, 0);
}

TEST_F(EffectChainPresetsTest, OnAnEmptyChainNothingIsRemovedAndTwiceTheSamePresetGivesTheSameChain)
{
    auto& p = make();
    ASSERT_TRUE(load("Concert Hall").outcome().succeeded());
    EXPECT_EQ(std::count_if(host.log.begin(), host.log.end(), [](const std::string& l) { return l.starts_with("remove"); }), 0);
    EXPECT_EQ(host.chain, (Strings { "Reverb", "EQ 3-Band" }));
    const auto first = host.log;
    EXPECT_NE(std::find(first.begin(), first.end(), "set 1 Low Gain -1.0r"), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), "set 0 Room Size 53"), first.end());

    host.log.clear();
    ASSERT_TRUE(load("Concert Hall").outcome().succeeded());
    EXPECT_EQ(host.chain, (Strings { "Reverb", "EQ 3-Band" }));
    Strings removals, values;
    for (const auto& l : host.log)
        (l.starts_with("remove") ? removals : values).push_back(l);
    EXPECT_EQ(removals, (Strings { "remove 0 Reverb engine", "remove 0 EQ 3-Band engine" }));
    Strings firstValues;
    for (const auto& l : first)
        if (l.starts_with("set"))
            firstValues.push_back(l);
    std::erase_if(values, [](const std::string& l) { return ! l.starts_with("set"); });
    EXPECT_EQ(values, firstValues);
    EXPECT_EQ(p.effectNames(), (Strings { "Reverb", "EQ 3-Band" }));
    EXPECT_EQ(host.steps.size(), 2u);
}

TEST_F(EffectChainPresetsTest, LoFiSendsTheChoiceAsItsLabel)
{
    make();
    ASSERT_TRUE(load("LoFi Effect").outcome().succeeded());
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), "set 0 LPF Frequency 2600.0r"), host.log.end());
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), "set 1 Distortion Type 'Mode 3'"), host.log.end());
    EXPECT_NE(std::find(host.log.begin(), host.log.end(), "set 1 Anger 1"), host.log.end());
}

TEST_F(EffectChainPresetsTest, ACancelledOrDismissedConfirmationCallsNothingElse)
{
    for (const auto answer : { std::optional<bool>(false), std::optional<bool>() })
    {
        host.chain = { "Compressor" };
        host.answer = answer;
        make();
        ASSERT_TRUE(load("Echoes").outcome().succeeded());
        ASSERT_EQ(host.log.size(), 1u);
        EXPECT_TRUE(host.log[0].starts_with("confirm Echoes")) << host.log[0];
        EXPECT_EQ(host.chain, (Strings { "Compressor" }));
        EXPECT_TRUE(host.steps.empty());
    }
}

TEST_F(EffectChainPresetsTest, AFailingInsertEndsTheBatchPutsTheChainBackClosesTheDialogAndRecordsNoStep)
{
    host.chain = { "Compressor", "Gain" };
    host.failingInsert = "Delay";
    auto& p = make();
    const auto loading = load("Echoes");
    ASSERT_TRUE(loading.isDone());
    EXPECT_FALSE(loading.outcome().succeeded());
    const Strings tail(host.log.end() - 4, host.log.end());
    EXPECT_EQ(tail, (Strings { "insert Delay", "end", "restore", "progress closed" }));
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "begin"), 1);
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "end"), 1);
    EXPECT_EQ(host.chain, (Strings { "Compressor", "Gain" }));
    EXPECT_EQ(p.effectNames(), (Strings { "Compressor", "Gain" }));
    EXPECT_TRUE(host.steps.empty());
    EXPECT_EQ(host.openDialogs, 0);
}

TEST_F(EffectChainPresetsTest, APanelGoneDuringTheLoadStillEndsTheBatchAndClosesTheDialog)
{
    host.chain = { "Compressor" };
    make();
    auto task = panel->loadPreset("Echoes");
    async::runDetached(task);
    panel->dispose();
    panel.reset();
    scheduler.runPending();
    ASSERT_TRUE(task.isDone());
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "end"), 1);
    EXPECT_EQ(host.openDialogs, 0);
    EXPECT_EQ(host.chain, (Strings { "Reverb", "Delay" }));
}

// The master's chain: the same steps without a row; the chain is read again
// after emptying and values go straight to the host.
TEST_F(EffectChainPresetsTest, EchoesOnTheMasterRemovesSlotZeroForEachEffectReloadsThenBuildsTheChain)
{
    host.chain = { "Limiter", "Gain" };
    auto row = host.inputs();
    int nameReads = 0;
    MasterEffectsPanelInputs in;
    in.canMutateProject = [] { return true; };
    in.registerReload = [](std::function<void()>) {};
    in.registerPlaybackRefetch = [](std::function<void()>) {};
    in.undoHistoryStepCount = [] { return std::uint64_t { 0 }; };
    in.loadEffectNames = [this, &nameReads] {
        ++nameReads;
        host.log.push_back("read");
        return async::Task<Strings>::completed(host.chain);
    };
    in.loadEffectIds = [this] { return async::Task<Strings>::completed(host.chain); };
    in.loadEffectBypass = [](std::int64_t) { return async::Task<bool>::completed(false); };
    in.loadEffectInstanceIds = [] { return async::Task<Strings>::completed({}); };
    in.loadCompressorMeter = [](std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
    in.loadEqWaveform = [](std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
    in.loadStereoScope = [](std::int64_t, std::int64_t) { return async::Task<std::vector<double>>::completed({}); };
    in.onRemoveEffect = [f = row.onRemoveEffect](std::int64_t i, const std::string& n, bool engineOnly) { return f(0, i, n, engineOnly); };
    in.onEffectParamLive = [f = row.onEffectParamLive](std::int64_t i, const std::string& n, const EncodableValue& v) { return f(0, i, n, v); };
    in.beginGraphMutationBatch = row.beginGraphMutationBatch;
    in.endGraphMutationBatch = row.endGraphMutationBatch;
    std::vector<std::pair<Strings, Strings>> steps;
    in.captureSavedEffects = [this] {
        host.log.push_back("capture");
        return async::Task<MasterEffectsSnapshot>::completed({ host.snapshot().effects });
    };
    in.restoreSavedEffects = [](MasterEffectsSnapshot) { return async::Task<>::completed(); };
    in.onInsertPresetEffect = [f = row.onInsertPresetEffect](const std::string& e) { return f(0, e); };
    in.onPresetLoaded = [this, &steps](const MasterEffectsSnapshot& before, const MasterEffectsSnapshot& after) {
        host.log.push_back("step");
        steps.emplace_back(idsOf({ 0, -1, before.effects }), idsOf({ 0, -1, after.effects }));
        return async::Task<>::completed();
    };
    MasterEffectsPanelState master(std::move(in), host.dialogs(), [] {});
    master.start();
    scheduler.runPending();
    ASSERT_TRUE(master.offersPresets());
    host.log.clear();

    auto loading = master.loadPreset("Echoes");
    async::runDetached(loading);
    scheduler.runPending();
    ASSERT_TRUE(loading.isDone());
    EXPECT_TRUE(loading.outcome().succeeded());
    const Strings expected { "confirm Echoes: Applies reverb and delay to give an echo effect.",
                             "progress", "capture", "begin", "remove 0 Limiter engine", "remove 0 Gain engine", "read",
                             "insert Reverb", "set 0 Room Size 40", "set 0 Mix 20",
                             "insert Delay", "set 1 Delay Time 400", "set 1 Feedback 30", "set 1 Mix 30",
                             "end", "read", "capture", "step", "progress closed" };
    EXPECT_EQ(host.log, expected);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].first, (Strings { "Limiter", "VST3:Tramelo Test Gain" }));
    EXPECT_EQ(steps[0].second, (Strings { "Reverb", "Delay" }));
    EXPECT_EQ(master.chain().effectNames(), (Strings { "Reverb", "Delay" }));
    master.dispose();
}

TEST_F(EffectChainPresetsTest, NoStripWithoutTheHostsLoadOperationsOrWhileTheProjectMayNotChange)
{
    auto in = host.inputs();
    in.captureSavedEffects = nullptr;
    panel = std::make_unique<RowEffectsPanelState>(std::move(in), EffectChainScope::row(0), host.dialogs(), [] {});
    EXPECT_FALSE(panel->offersPresets());
    ASSERT_TRUE(load("Echoes").outcome().succeeded());
    EXPECT_TRUE(host.log.empty());

    auto locked = host.inputs();
    locked.canMutateProject = [] { return false; };
    panel = std::make_unique<RowEffectsPanelState>(std::move(locked), EffectChainScope::row(0), host.dialogs(), [] {});
    EXPECT_FALSE(panel->offersPresets());
}

} // namespace
} // namespace tramelo::widgets
