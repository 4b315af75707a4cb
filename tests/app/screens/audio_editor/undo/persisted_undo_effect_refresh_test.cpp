// The refresh after a rebuilt effect step: the view always, a valid row's
// panel and targets, the master page when it registered, and the edited
// parameter's automation baseline read back from the engine.
#include "app/screens/audio_editor/undo/persisted_undo_effect_refresh.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tramelo
{
namespace
{

using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;
using embedding::MethodReply;

// Drives the refresh against a fake engine whose replies each test puts in answers, with hooks
// that append a line to one shared log. A test calls a handler, lets settle() finish the pending
// async work, then compares the whole log, so the order of the calls and the absence of others are
// both checked.
class PersistedUndoEffectRefreshTest : public testing::FakeEngineTest
{
protected:
    // Rows 0 to 2 count as valid, so 3 is the first one refused. log is declared further down and
    // is constructed after refresh, so the view callback must not run during this construction.
    PersistedUndoEffectRefresh refresh { { [this] { log.push_back("view"); },
                                           [](std::int64_t row) { return row >= 0 && row < 3; } } };

    void SetUp() override
    {
        FakeEngineTest::SetUp();
        auto& hooks = refresh.hooks();
        hooks.refreshRowEffectsPanel = [this](std::int64_t row) { log.push_back("panel " + std::to_string(row)); };
        hooks.refreshAutomationTargetsForRow = [this](std::int64_t row) {
            log.push_back("targets " + std::to_string(row));
            return async::Task<>::completed();
        };
        hooks.refreshAutomationTargetsForAllRows = [this] {
            log.push_back("all targets");
            return async::Task<>::completed();
        };
        hooks.updateAutomationTargetBaselineForEffectParameter
            = [this](std::int64_t effectIndex, bool master, const std::string& paramId, const EncodableValue& value,
                     std::optional<std::int64_t> row) {
                  // The value must hold a double, as the pointer is dereferenced unchecked.
                  // std::to_string prints six decimals, so 0.75 reads 0.750000, and the " @row"
                  // ending appears only when a row is passed.
                  log.push_back("baseline " + std::to_string(effectIndex) + (master ? " master " : " row ") + paramId + "="
                                + std::to_string(*value.getIf<double>()) + (row ? " @" + std::to_string(*row) : ""));
              };
    }

    // The second entry has the id "p7" and only its name is "mix", so asking for "mix" tests the
    // match by name, while "gain" is found by id and stays 0.25 whatever mix is.
    static MethodReply parameters(double mix)
    {
        EncodableList list;
        list.emplace_back(EncodableMap { { EncodableValue("id"), EncodableValue("gain") }, { EncodableValue("value"), EncodableValue(0.25) } });
        list.emplace_back(EncodableMap { { EncodableValue("id"), EncodableValue("p7") }, { EncodableValue("name"), EncodableValue("mix") },
                                         { EncodableValue("value"), EncodableValue(mix) } });
        return MethodReply::makeSuccess(EncodableValue(std::move(list)));
    }

    std::vector<std::string> log;
};

TEST_F(PersistedUndoEffectRefreshTest, ARowStepRefreshesItsRowOnlyWhenTheRowIsValid)
{
    refresh.handleRowEffectUndo(1);
    refresh.handleRowEffectUndo(3);
    settle();
    EXPECT_EQ(log, (std::vector<std::string> { "view", "panel 1", "targets 1", "view" }));
}

TEST_F(PersistedUndoEffectRefreshTest, AParameterStepMovesTheBaselineToTheValueReadBack)
{
    answers["getTrackPluginParameters"] = parameters(0.75);
    refresh.handleRowEffectParamUndo(2, "mix", 1);
    settle();
    EXPECT_EQ(log, (std::vector<std::string> { "view", "panel 1", "targets 1", "baseline 2 row mix=0.750000 @1" }));

    // A parameter the engine does not list, or a failed read, changes no baseline.
    log.clear();
    // The track reply set above still applies and has no "cutoff", so the row's panel and targets
    // refresh but no baseline line follows.
    refresh.handleRowEffectParamUndo(2, "cutoff", 1);
    answers["getMasterPluginParameters"] = MethodReply::makeError("boom", "no such effect", {});
    refresh.handleMasterEffectParamUndo(0, "gain");
    settle();
    EXPECT_EQ(log, (std::vector<std::string> { "view", "panel 1", "targets 1", "view", "all targets" }));
    // The failed master read must be handled inside the refresh, not surface as an async error.
    EXPECT_TRUE(asyncErrors.empty());
}

TEST_F(PersistedUndoEffectRefreshTest, AMasterStepRefreshesThePageOnceItRegistered)
{
    refresh.handleMasterEffectUndo();
    // The hook is still empty during the first master step, so two steps log a single "master
    // page".
    refresh.hooks().masterEffectsPageRefresh = [this] { log.push_back("master page"); };
    answers["getMasterPluginParameters"] = parameters(0.5);
    refresh.handleMasterEffectParamUndo(4, "gain");
    settle();
    EXPECT_EQ(log, (std::vector<std::string> { "view", "all targets", "master page", "view", "all targets",
                                               "baseline 4 master gain=0.250000" }));
}

} // namespace
} // namespace tramelo
