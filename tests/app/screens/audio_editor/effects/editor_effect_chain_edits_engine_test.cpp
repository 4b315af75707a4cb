// The editor's chain edits on the engine plug-in over the virtual device,
// with built-in effects: a seeded run of edits on two rows, then every step
// undone and redone, passes through the chains the edits made, in reverse.
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <random>

namespace tramelo
{
namespace
{

class EffectChainEditsOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    // A row's chain as the engine holds it: id, bypass and the exposed values.
    std::string chainText(std::int64_t row)
    {
        const auto chain = finish(state->objects().effectChains->captureRowChain(row, row + 1)).value();
        Json out = Json::array();
        for (const auto& effect : chain)
            out.push_back(Json { { "id", effect.effectId }, { "bypassed", effect.bypassed }, { "params", effect.params } });
        return writeJsonText(out);
    }

    std::string chainsText() { return chainText(0) + " | " + chainText(1); }

    // The value the engine reports for a parameter, by its name or id.
    embedding::EncodableValue parameterValue(std::int64_t row, std::int64_t slot, const std::string& parameter)
    {
        std::string listed;
        const auto descriptions = finish(TrameloEngine::getTrackPluginParameters(row, slot)).value();
        for (const auto& description : descriptions)
        {
            listed += reply::textForm(reply::entry(description, "name")) + "/" + reply::textForm(reply::entry(description, "id")) + " ";
            for (const auto* key : { "name", "id" })
                if (juce::String(reply::textForm(reply::entry(description, key))).equalsIgnoreCase(juce::String(parameter)))
                    return reply::entry(description, "value");
        }
        ADD_FAILURE() << "no parameter " << parameter << " among " << listed;
        return {};
    }
};

// One engine session in a process of its own: the engine frees removed or
// moved effects late, and a later session in the same process can crash on them.
TEST_F(EffectChainEditsOnTheEngineTest, ASeededRunOfEditsUndoesAndRedoesToTheSameChains)
{
    for (const auto id : { 1, 2 })
    {
        TimelineRow row;
        row.rowId = id;
        state->project().rows.push_back(row);
        state->project().rowStates.emplace_back();
    }
    state->rows().syncRowLocalStateToRowCount();
    auto& edits = *state->objects().effectChainEdits;
    using Value = embedding::EncodableValue;

    std::mt19937 random(100);
    const char* effects[] = { "Reverb", "Delay", "Compressor" };
    std::vector<std::string> stages { chainsText() };
    for (int step = 0; step < 12; ++step)
    {
        const std::int64_t row = static_cast<std::int64_t>(random() % 2);
        const auto count = static_cast<std::int64_t>(finish(TrameloEngine::getTrackEffectsForRow(row)).value().size());
        const auto pick = count == 0 ? 0u : random() % 5;
        const auto index = count == 0 ? 0 : static_cast<std::int64_t>(random() % static_cast<unsigned>(count));
        const auto name = count == 0 ? std::string() : finish(TrameloEngine::getTrackEffectIdsForRow(row)).value()[static_cast<std::size_t>(index)];
        SCOPED_TRACE("step " + std::to_string(step) + " kind " + std::to_string(pick) + " row " + std::to_string(row));
        if (pick == 0)
            ASSERT_TRUE(finish(edits.insertRowEffect(row, effects[random() % 3])).succeeded());
        else if (pick == 1)
            ASSERT_TRUE(finish(edits.bypassRowEffect(row, index, true)).succeeded());
        else if (pick == 2 && count > 1)
            ASSERT_TRUE(finish(edits.reorderRowEffects(row, index, (index + 1) % count)).succeeded());
        else if (pick == 3)
            ASSERT_TRUE(finish(edits.removeRowEffect(row, index, name, false)).succeeded());
        else
        {
            const auto parameter = name == "Compressor" ? "Threshold" : name == "Delay" ? "Feedback" : "Mix";
            ASSERT_TRUE(finish(edits.rowEffectParamCommitted(row, index, parameter, parameterValue(row, index, parameter),
                                                             Value(-5.0 - static_cast<double>(random() % 20))))
                            .succeeded());
        }
        stages.push_back(chainsText());
    }
    const auto depth = state->undoManager().undoDepth();
    ASSERT_GT(depth, 6);

    std::vector<std::string> undone { chainsText() };
    for (int i = 0; i < depth; ++i)
    {
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded()) << i;
        undone.push_back(chainsText());
    }
    EXPECT_EQ(undone.back(), stages.front());
    for (int i = 0; i < depth; ++i)
        ASSERT_TRUE(finish(state->undoManager().redo()).succeeded()) << i;
    EXPECT_EQ(chainsText(), stages.back());
    // Every chain seen on the way back is one the edits made.
    for (const auto& seen : undone)
        EXPECT_NE(std::find(stages.begin(), stages.end(), seen), stages.end()) << seen;
}

} // namespace
} // namespace tramelo
