#include "app/screens/audio_editor/clip_presence_actions.h"

#include "embedding/async/cancellation_source.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// The undo of a multi-clip delete on the real "tramelo_engine" channel,
// bracketed in a graph-mutation batch as the editor brackets it.
class DeleteClipsActionTest : public testing::FakeEngineTest
{
};

// A batch left open keeps every later graph re-sort of the engine waiting.
TEST_F(DeleteClipsActionTest, AnEditorClosedWhileTheBatchOpensStillEndsIt)
{
    async::CancellationSource editor;
    DeleteClipsAction action({}, [] { return TrameloEngine::beginGraphMutationBatch(); },
                             [] { return TrameloEngine::endGraphMutationBatch(); }, nullptr,
                             ClipPresenceSteps { .restoreClipOrder = {}, .alive = editor.token() });
    held.insert("beginGraphMutationBatch");
    auto undoing = action.undo();
    ASSERT_TRUE(runUntil([&] { return callsOf("beginGraphMutationBatch").size() == 1; }));

    editor.cancel();
    held.clear();
    releaseHeld();
    ASSERT_TRUE(runUntil([&] { return undoing.isDone(); }));
    EXPECT_THROW(undoing.outcome().rethrowIfFailed(), async::Cancelled);
    EXPECT_EQ(callsOf("endGraphMutationBatch").size(), 1u);
}

} // namespace
} // namespace tramelo
