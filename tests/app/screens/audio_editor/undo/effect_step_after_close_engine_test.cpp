// An effect step whose editor closes while it waits for the engine: the
// editor's close shuts the engine session down, and the step must not go on
// into the engine that the next session starts from.
#include "app/core/json_text.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/app/screens/audio_editor/outcome_failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tramelo
{
namespace
{

using testing::failureText;

class EffectStepAfterCloseOnTheEngineTest : public testing::EditorOnTheEngineTest
{
};

TEST_F(EffectStepAfterCloseOnTheEngineTest, AMasterInsertResumingAfterTheCloseLeavesTheNextSessionsChainEmpty)
{
    auto command = parseJsonText(R"({"type":"masterEffectInsert","pathOrName":"Reverb","inserted":true,"insertedIndex":0})");
    ASSERT_TRUE(command.ok());
    const auto step = state->undo().actionFromPersistedCommand(std::move(command).value(), "saved");
    ASSERT_NE(step, nullptr);
    // The step now waits for the master chain's read; the editor closes as the
    // screen disposes it, which shuts the engine session down.
    const auto running = step->redo();
    ASSERT_FALSE(running.isDone());
    state->dispose();
    state.reset();
    ASSERT_TRUE(pumpUntil([&running] { return running.isDone(); }));
    EXPECT_TRUE(running.outcome().wasCancelled()) << failureText(running.outcome());

    ASSERT_TRUE(finish(TrameloEngine::initialise()).value());
    EXPECT_EQ(finish(TrameloEngine::getMasterEffects()).value(), std::vector<std::string> {})
        << "the next session starts with the closed editor's effect";
}

} // namespace
} // namespace tramelo
