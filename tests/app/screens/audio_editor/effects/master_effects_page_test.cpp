// The master rack's effect page as the editor wires it, against a fake engine
// with live chains over the real channel: every input of the master panel
// and the operation behind it, the open-editor callback only where the
// engine can show plug-in windows, and the registrations withdrawn when the
// page goes.
#include "app/screens/audio_editor/effects/master_effects_page.h"

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "tests/app/helpers/effect_chains/fake_effect_chain_engine.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "embedding/async/run_detached.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using Strings = std::vector<std::string>;
using embedding::EncodableValue;

// Puts the page's inputs, the editor state and the fake engine together, so a test can call a
// panel input and then look at the channel calls, the fake's chain log and the undo history. The
// page itself is represented only by its cancellation source.
class MasterEffectsPageTest : public testing::FakeEffectChainTest
{
protected:
    void SetUp() override
    {
        FakeEffectChainTest::SetUp();
        state = std::make_unique<AudioEditorScreenState2>(testing::editorServiceDoubles(), testing::unansweredDialogs());
        state->project().projectId = "p1";
        state->project().tempo = 96.0;
        ASSERT_TRUE(valueOf(TrameloEngine::initialise()));
        // The starting chain is Reverb at index 0 with Mix 0.3 and Delay at index 1. The indices
        // used by the tests count from this order.
        engine.master = { { "Reverb", "Reverb", "fx1", false, "", { { "Mix", 0.3 } } }, { "Delay", "Delay", "fx2" } };
    }

    void TearDown() override
    {
        // Cancelling withdraws the panel registrations, which are held in the state's objects, so
        // it has to happen while the state still exists. The base fixture is torn down last, the
        // reverse of SetUp.
        page.cancel();
        state.reset();
        FakeEffectChainTest::TearDown();
    }

    // Builds a fresh set of inputs on each call, tied to the page's token. Plain values in the set
    // are fixed at that moment, while its callbacks can still see later changes to the state.
    widgets::MasterEffectsPanelInputs inputs() { return masterEffectsPageInputs(*state, page.token()); }
    EditorFxPanelRegistrations& registrations() { return *state->objects().fxPanelRegistrations; }
    EditorEffectChainEdits& edits() { return *state->objects().effectChainEdits; }

    // Gives an empty string when there is no history, so a missing step shows up as a failed
    // comparison instead of an out-of-range read.
    std::string newestStep()
    {
        const auto history = state->undoManager().undoHistoryNewestFirst();
        return history.empty() ? std::string() : history[0].description;
    }

    Strings methodsCalled()
    {
        Strings out;
        for (const auto& c : calls)
            out.push_back(c.method);
        return out;
    }

    async::CancellationSource page;
    std::unique_ptr<AudioEditorScreenState2> state;
};

TEST_F(MasterEffectsPageTest, EveryInputReachesItsEngineReadOrItsMasterEdit)
{
    auto in = inputs();
    using In = widgets::MasterEffectsPanelInputs;
    // The rows run in order against one engine and one state, so each depends on the chain left by
    // those above. The insert puts Limiter at index 2, and the reorder gives Delay, Reverb,
    // Limiter, so the later edits at index 1 hit Reverb. Removing index 2 takes Limiter away
    // again, and the copy then holds Delay and Reverb. Moving or adding a row can change the
    // expected logs below it.
    const struct
    {
        const char* input;
        // Every input is reduced to a task without a value, so loads and edits can share one loop.
        // The loads drop their result here; what they return is not compared.
        std::function<async::Task<>(In&)> run;
        // The engine call it makes, the chain change the fake saw, the undo step it leaves.
        const char* method;
        Strings log;
        // An empty string means that the undo depth must stay as it was, as for loads, the copy
        // and a live parameter change.
        const char* step;
    } cases[] {
        { "loadEffectNames", [](In& i) { return i.loadEffectNames().then([](const Strings&) {}); }, "getMasterEffects", {}, "" },
        { "loadEffectIds", [](In& i) { return i.loadEffectIds().then([](const Strings&) {}); }, "getMasterEffectIds", {}, "" },
        { "loadEffectInstanceIds", [](In& i) { return i.loadEffectInstanceIds().then([](const Strings&) {}); }, "getMasterEffectInstanceIds", {}, "" },
        { "loadEffectBypass", [](In& i) { return i.loadEffectBypass(1).then([](bool) {}); }, "getMasterEffectBypassState", {}, "" },
        { "loadEffectParameters", [](In& i) { return i.loadEffectParameters(0).then([](const auto&) {}); }, "getMasterPluginParameters", {}, "" },
        { "loadCompressorMeter", [](In& i) { return i.loadCompressorMeter(0).then([](const auto&) {}); }, "getMasterCompressorMeter", {}, "" },
        { "loadEqWaveform", [](In& i) { return i.loadEqWaveform(0, 64).then([](const auto&) {}); }, "getMasterEqWaveform", {}, "" },
        { "loadStereoScope", [](In& i) { return i.loadStereoScope(0, 32).then([](const auto&) {}); }, "getMasterStereoScope", {}, "" },
        { "onInsertEffect", [](In& i) { return i.onInsertEffect("Limiter"); }, "insertMasterEffect", { "m insert Limiter" }, "Insert master effect" },
        { "onBypassEffect", [](In& i) { return i.onBypassEffect(0, true); }, "bypassMasterEffect", { "m bypass 0" }, "Bypass master effect" },
        { "onReorderEffects", [](In& i) { return i.onReorderEffects(0, 1); }, "reorderMasterEffects", { "m reorder 0 1" }, "Reorder master effect" },
        { "onEffectParamLive", [](In& i) { return i.onEffectParamLive(1, "Mix", EncodableValue(0.5)); }, "setMasterEffect", { "m set 1 Mix" }, "" },
        { "onEffectParamCommitted",
          [](In& i) { return i.onEffectParamCommitted(1, "Mix", EncodableValue(0.3), EncodableValue(0.5)); },
          "setMasterEffect",
          { "m set 1 Mix" },
          "Set master effect parameter" },
        { "onEffectParamsCommitted",
          [](In& i) {
              // Two changes to the same parameter, 0.3 to 0.5 and then 0.5 to 0.4, reach the
              // engine as two sets but must leave a single undo step, named by the label passed
              // in.
              return i.onEffectParamsCommitted(1, { { "Mix", EncodableValue(0.3), EncodableValue(0.5) }, { "Mix", EncodableValue(0.5), EncodableValue(0.4) } },
                                               "Reset");
          },
          "setMasterEffect",
          { "m set 1 Mix", "m set 1 Mix" },
          "Reset" },
        { "onRemoveEffect", [](In& i) { return i.onRemoveEffect(2, "Limiter", false); }, "removeMasterEffect", { "m remove 2" }, "Remove master effect" },
        { "onCopyEffects",
          [](In& i) {
              // The copy hands back no task to wait for, so a completed one stands in and the
              // loop's settle call lets the read finish. The clear and paste rows below rely on
              // that copy being held: clear removes index 1 before index 0, so no index shifts
              // under it, and paste restores Reverb's Mix and its bypass at index 1.
              i.onCopyEffects();
              return async::Task<>::completed();
          },
          "getMasterEffects",
          {},
          "" },
        { "onClearEffects", [](In& i) { return i.onClearEffects(); }, "removeMasterEffect", { "m remove 1", "m remove 0" }, "Clear master effects" },
        { "onPasteEffects", [](In& i) { return i.onPasteEffects(); }, "insertMasterEffect", { "m insert Delay", "m insert Reverb", "m set 1 Mix", "m bypass 1" }, "Paste master effects" },
        { "loadProjectEffectSlots", [](In& i) { return i.loadProjectEffectSlots().then([](const auto&) {}); }, "", {}, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        calls.clear();
        engine.log.clear();
        // Taken anew for each row, because steps from earlier rows stay in the history.
        const auto depth = state->undoManager().undoDepth();
        ASSERT_TRUE(finish(c.run(in)).succeeded());
        settle();
        const auto methods = methodsCalled();
        // The method only has to be among the calls, so an input may make others too. The chain
        // log below must match exactly, in order and count.
        if (! std::string(c.method).empty())
            EXPECT_NE(std::find(methods.begin(), methods.end(), c.method), methods.end());
        EXPECT_EQ(engine.log, c.log);
        if (std::string(c.step).empty())
            EXPECT_EQ(state->undoManager().undoDepth(), depth);
        else
        {
            EXPECT_EQ(state->undoManager().undoDepth(), depth + 1);
            EXPECT_EQ(newestStep(), c.step);
        }
    }
    EXPECT_TRUE(edits().hasCopiedEffects()) << "the copy held the chain";
    // Asks for new inputs because this flag is a plain value, and the set in use was built before
    // the copy.
    EXPECT_TRUE(inputs().hasCopiedEffects);
    EXPECT_DOUBLE_EQ(in.tempoBpm, 96.0);
    EXPECT_TRUE(in.canMutateProject());
    state->setCanMutateProject(false);
    // The same set of inputs sees the change, since the permission is a callback that reads the
    // state when called.
    EXPECT_FALSE(in.canMutateProject());
    // These inputs have no row in the table; they are only checked for being set.
    EXPECT_TRUE(in.desktopPluginsForPicker && in.onToggleDesktopPluginFavorite && in.onShowPluginManager && in.onRemoveUnavailableEffect
                && in.onReorderProjectEffectSlots);
}

TEST_F(MasterEffectsPageTest, TheOpenEditorCallbackExistsOnlyWhereTheEngineShowsPluginWindows)
{
    state->objects().platformCapabilities.nativePluginEditor = false;
    EXPECT_FALSE(static_cast<bool>(inputs().onOpenEffectEditor));

    state->objects().platformCapabilities.nativePluginEditor = true;
    answers["openMasterPluginEditor"] = success(EncodableValue(true));
    // The capability decides whether the callback is there when the inputs are built, so they are
    // built again after the change.
    auto in = inputs();
    ASSERT_TRUE(static_cast<bool>(in.onOpenEffectEditor));
    calls.clear();
    EXPECT_TRUE(valueOf(in.onOpenEffectEditor(1)));
    EXPECT_EQ(methodsCalled(), (Strings { "openMasterPluginEditor" }));
    calls.clear();
    state->setCanMutateProject(false);
    // Permission is checked at the time of the call: the callback obtained earlier now answers
    // false and sends nothing over the channel.
    EXPECT_FALSE(valueOf(in.onOpenEffectEditor(1)));
    EXPECT_TRUE(calls.empty()) << "a viewer opens no plug-in window";
}

TEST_F(MasterEffectsPageTest, RegistrationsReachThePanelUntilThePageGoesAndEveryMasterStepReloadsIt)
{
    auto in = inputs();
    int reloads = 0, refetches = 0;
    std::vector<std::pair<std::int64_t, std::string>> reveals;
    in.registerReload([&] { ++reloads; });
    in.registerPlaybackRefetch([&] { ++refetches; });
    in.registerRevealParameter([&](std::int64_t i, std::string id) {
        reveals.emplace_back(i, id);
        return async::Task<>::completed();
    });
    registrations().refreshPanelsForPlayback(0);
    registrations().masterFxPanelRevealParameter(1, "Mix");
    settle();
    EXPECT_EQ(refetches, 1);
    EXPECT_EQ(reveals, (std::vector<std::pair<std::int64_t, std::string>> { { 1, "Mix" } }));

    // An edit, its undo and its redo each reload the chain.
    ASSERT_TRUE(finish(in.onInsertEffect("Limiter")).succeeded());
    // The number of reloads per edit is left open, so later checks compare with a baseline. If the
    // insert reloaded twice, the undo would have to bring the count to at least 3.
    const auto afterInsert = reloads;
    EXPECT_GE(afterInsert, 1);
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_GT(reloads, afterInsert);

    // So does a step rebuilt from the project's saved history, either way.
    for (const auto* command : { R"({"type": "masterEffectBypass", "effectIndex": 0, "oldState": false, "newState": true})",
                                 R"({"type": "masterEffectReorder", "from": 0, "to": 1})",
                                 R"({"type": "masterEffectsSnapshot", "description": "Clear master effects",
                                     "before": {"effects": [{"effectId": "Reverb", "bypassed": false, "params": {}}]},
                                     "after": {"effects": []}})" })
    {
        SCOPED_TRACE(command);
        const auto step = state->undo().actionFromPersistedCommand(Json::parse(command));
        ASSERT_NE(step, nullptr);
        // Redo comes first because the rebuilt step describes a change not yet made to the chain;
        // the undo then takes it back.
        for (const bool forward : { true, false })
        {
            // Counted per direction, so a reload caused by the redo cannot pass for one caused by
            // the undo.
            const auto before = reloads;
            ASSERT_TRUE(finish(forward ? step->redo() : step->undo()).succeeded());
            EXPECT_GT(reloads, before) << (forward ? "redo" : "undo");
        }
    }

    // The page goes: nothing reaches the panel any more.
    page.cancel();
    const auto before = reloads;
    // Calling the registrations after the withdrawal must be harmless and leave both counters
    // unchanged.
    registrations().masterFxPanelReload();
    registrations().refreshPanelsForPlayback(0);
    EXPECT_EQ(reloads, before);
    EXPECT_EQ(refetches, 1);
    EXPECT_FALSE(registrations().masterFxPanelRevealParameter.isSet());
}

} // namespace
} // namespace tramelo
