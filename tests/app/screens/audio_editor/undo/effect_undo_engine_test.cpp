// Effect undo steps on the engine plug-in over the virtual device, with
// built-in effects: a step finds its slot by identity or keeps to its stored
// index, and a preset with an engine graph step changes the engine first.
#include "app/screens/audio_editor/effect_undo_actions.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/app/screens/audio_editor/outcome_failure_text.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

using testing::failureText;

class EffectUndoOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void insertChain(const std::vector<std::string>& effects, bool master = false)
    {
        for (const auto& effect : effects)
            ASSERT_TRUE(finish(master ? TrameloEngine::insertMasterEffect(effect) : TrameloEngine::insertTrackEffect(0, effect))
                            .value())
                << effect;
    }

    std::vector<std::string> instanceIds() { return finish(TrameloEngine::getTrackEffectInstanceIdsForRow(0)).value(); }

    // The value the engine reports for a parameter of a row slot.
    double rowParameter(std::int64_t slot, const std::string& paramId)
    {
        const auto parameters = finish(TrameloEngine::getTrackPluginParameters(0, slot)).value();
        for (const auto& parameter : parameters)
            if (reply::textForm(reply::entry(parameter, "id")) == paramId)
                return reply::realOr(reply::entry(parameter, "value"), -1.0);
        ADD_FAILURE() << "slot " << slot << " lists " << parameters.size() << " parameters, none is " << paramId;
        return -1.0;
    }

    int changes = 0;
    EffectStepChanged changed = [this] { ++changes; };
};

// The engine side of a preset over a chain with unavailable plug-ins: here
// it bypasses the row's last effect, and undo brings it back.
class BypassLastRowEffect final : public NativeEffectGraphMutationAction
{
public:
    explicit BypassLastRowEffect(std::vector<std::string>& log) : log(log) {}

    async::Task<> redo() override { return bypassLast(true); }
    async::Task<> undo() override { return bypassLast(false); }
    std::string description() const override { return "Remove track effect"; }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

private:
    async::Task<> bypassLast(bool bypassed)
    {
        log.push_back(bypassed ? "graph redo" : "graph undo");
        auto effects = TrameloEngine::getTrackEffectsForRow(0);
        const auto count = static_cast<std::int64_t>((co_await effects).size());
        auto bypassing = TrameloEngine::bypassRowEffect(0, count - 1, bypassed);
        co_await bypassing;
    }

    std::vector<std::string>& log;
};

// One engine session, in a process of its own: the engine frees a session's
// effects late, and a later session in the same process can crash on them.
// For the same reason nothing here removes or moves an effect (the case of
// an effect made anew under another instance id runs on the fake engine).
TEST_F(EffectUndoOnTheEngineTest, StepsFindTheirSlotsAndAPresetChangesTheEngineFirst)
{
    insertChain({ "Reverb", "Delay", "Reverb" });
    ASSERT_EQ(finish(TrameloEngine::getTrackEffectIdsForRow(0)).value(),
              (std::vector<std::string> { "Reverb", "Delay", "Reverb" }));
    const double untouched = rowParameter(0, "mix");

    // A parameter of the second Reverb, under an instance id the engine no longer knows.
    SetEffectParamAction::Target second;
    second.effectIndex = 0;
    second.effectId = "Reverb";
    second.effectInstanceId = "stale";
    second.effectOccurrence = 1;
    second.paramId = "mix";
    SetEffectParamAction byIdentity(second, Json(10.0), Json(80.0), changed, {});
    ASSERT_EQ(failureText(finish(byIdentity.redo())), "");
    EXPECT_DOUBLE_EQ(rowParameter(2, "mix"), 80.0);
    EXPECT_DOUBLE_EQ(rowParameter(0, "mix"), untouched);
    EXPECT_EQ(byIdentity.instanceId(), instanceIds()[2]) << "the step now holds the slot's instance id";

    // Without ids a step goes to its stored slot, whatever effect is there now.
    SetEffectParamAction::Target byIndex;
    byIndex.effectIndex = 1;
    byIndex.paramId = "mix";
    SetEffectParamAction stored(byIndex, Json(20.0), Json(65.0), changed, {});
    ASSERT_EQ(failureText(finish(stored.redo())), "");
    EXPECT_DOUBLE_EQ(rowParameter(1, "mix"), 65.0);
    ASSERT_EQ(failureText(finish(stored.undo())), "");
    EXPECT_DOUBLE_EQ(rowParameter(1, "mix"), 20.0);

    // A bypass by identity is read back from the engine.
    BypassEffectInstanceAction bypass(0, "stale", "Reverb", 1, false, true, changed, {});
    ASSERT_EQ(failureText(finish(bypass.redo())), "");
    EXPECT_TRUE(finish(TrameloEngine::getRowEffectBypassState(0, 2)).value());
    EXPECT_FALSE(finish(TrameloEngine::getRowEffectBypassState(0, 0)).value());
    EXPECT_EQ(bypass.instanceId(), instanceIds()[2]);
    ASSERT_EQ(failureText(finish(bypass.undo())), "");
    EXPECT_FALSE(finish(TrameloEngine::getRowEffectBypassState(0, 2)).value());
    EXPECT_EQ(changes, 5);

    // A master step needs its effect id exactly once in the chain.
    insertChain({ "Reverb", "Delay", "Reverb" }, true);
    SetMasterEffectParamAction single(0, "Delay", "mix", Json(20.0), Json(40.0), changed, {});
    EXPECT_EQ(failureText(finish(single.redo())), "");
    SetMasterEffectParamAction twice(0, "Reverb", "mix", Json(20.0), Json(40.0), changed, {});
    EXPECT_EQ(failureText(finish(twice.redo())), "master_effect_identity_missing_or_ambiguous");

    // A preset with a graph step changes the engine first, then restores the saved chain.
    std::vector<std::string> log;
    RowEffectsSnapshot before;
    before.effects = { EffectSnapshot::make("Reverb", false, Json::object()), EffectSnapshot::make("Delay", false, Json::object()),
                       EffectSnapshot::make("Reverb", false, Json::object()) };
    RowEffectsSnapshot after;
    after.effects = { EffectSnapshot::make("Reverb", false, Json::object()) };
    TrackPresetChangeAction preset(
        "Remove track effect", before, after,
        [&log](const RowEffectsSnapshot& snapshot) -> async::Task<> {
            auto reading = TrameloEngine::getRowEffectBypassState(0, 2);
            const bool lastBypassed = co_await reading;
            log.push_back("restore " + std::to_string(snapshot.effects.size()) + (lastBypassed ? " over bypassed" : " over playing"));
        },
        [&log] { log.push_back("changed"); }, std::make_shared<BypassLastRowEffect>(log));
    ASSERT_EQ(failureText(finish(preset.redo())), "");
    ASSERT_EQ(failureText(finish(preset.undo())), "");
    EXPECT_EQ(log, (std::vector<std::string> { "graph redo", "restore 1 over bypassed", "changed", "graph undo",
                                               "restore 3 over playing", "changed" }));
}

} // namespace
} // namespace tramelo
