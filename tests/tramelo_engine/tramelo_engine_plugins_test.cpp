/*
 * Checks plugin scanning, quarantine, editor windows and the stream of scan progress. Scan replies
 * go through a cleaning step that drops or repairs records, and a reply object tells a real list
 * from no list. The remaining calls show which failures are swallowed, which leave a debug line
 * and which reach the caller. Debug lines add up within a test, so the counts depend on the order
 * of the steps. The event test uses no replies: it adds events to the shared stream and lets them
 * settle.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/engine_reply_type_error.h"

#include <gmock/gmock.h>

namespace tramelo
{
namespace
{
using ::testing::ElementsAre;

class PluginOperationsTest : public testing::FakeEngineTest
{
};

TEST_F(PluginOperationsTest, ScanRecordsAreNormalisedInTheEnginesOrder)
{
    // The entries mix good, repairable and useless records to show that a bad one costs itself and
    // not the scan. Nothing here may fail the call or leave a debug line.
    answers["scanPlugins"] = success(EncodableValue(EncodableList {
        EncodableValue(EncodableMap { { "path", " /p/Only.vst3 " } }),
        EncodableValue(EncodableMap { { "id", "   " }, { "name", "Synth" } }),
        EncodableValue(EncodableMap { { "format", "VST3" } }), // no id, path or name: dropped
        EncodableValue(5),                                       // not a map: skipped
        EncodableValue(EncodableMap { { "id", 42 }, { "manufacturer", "  " }, { "isInstrument", "true" },
                                      { "quarantined", false }, { "category", "Fx" }, { "format", "VST3" } }),
        EncodableValue(EncodableMap { { "id", "a" }, { 7, "not a text key" } }), // dropped whole
        EncodableValue(EncodableMap { { "id", "/p/Dup.vst3" } }),
        EncodableValue(EncodableMap { { "id", "/p/Dup.vst3" } }), // duplicates stay
        EncodableValue(EncodableMap { { "id", 1234567.0 } }),     // a real id keeps every digit
    }));
    const auto reply = valueOf(TrameloEngine::scanPlugins({ "/p", "/q" }));
    EXPECT_TRUE(reply.answered);
    const auto& records = reply.plugins;
    EXPECT_EQ(calls[0].arguments,
              EncodableValue(EncodableMap { { "searchPaths", EncodableValue(EncodableList { "/p", "/q" }) } }));
    // Nine entries less the three that are dropped or skipped: the one with a format alone, the
    // bare 5 and the one with a key that is not a text.
    ASSERT_EQ(records.size(), 6u);
    // The path is trimmed and fills in for both the missing id and the missing name, and no
    // separate path entry is kept.
    EXPECT_EQ(records[0], (EncodableMap { { "id", "/p/Only.vst3" }, { "name", "/p/Only.vst3" } }));
    // An id of blanks counts as missing, and with no path given the name takes its place.
    EXPECT_EQ(records[1], (EncodableMap { { "id", "Synth" }, { "name", "Synth" } }));
    // The integer id becomes the text "42". The blank manufacturer and the text "true" for
    // isInstrument are left out, not converted, while a real false is kept.
    EXPECT_EQ(records[2], (EncodableMap { { "id", "42" }, { "name", "42" }, { "format", "VST3" }, { "category", "Fx" },
                                          { "quarantined", false } }));
    EXPECT_EQ(records[3], records[4]);
    // The id must not be shortened on its way to text: default stream formatting would give
    // 1.23457e+06, and plugins with nearby ids would become the same.
    EXPECT_EQ(records[5], (EncodableMap { { "id", "1234567.0" }, { "name", "1234567.0" } }));
    EXPECT_TRUE(debug.lines().empty());
}

TEST_F(PluginOperationsTest, ScanRepliesThatAreNoListAndFailuresGiveNothing)
{
    // Both parts are needed: an empty plugin list could also come from a scan that found nothing,
    // and answered is what marks a reply that held no list.
    const auto nothing = [](const TrameloEngine::PluginScanReply& reply) { return reply.plugins.empty() && ! reply.answered; };
    answers["rescanPlugins"] = success(EncodableValue(EncodableMap { { "id", "x" } }));
    EXPECT_TRUE(nothing(valueOf(TrameloEngine::rescanPlugins({}))));
    EXPECT_THAT(debug.lines(), ElementsAre("TrameloEngine.rescanPlugins failed: Expected a plugin list."));

    // A null reply is taken quietly, unlike the map above, which was a value of the wrong kind and
    // left a line.
    answers["scanPlugins"] = success({});
    EXPECT_TRUE(nothing(valueOf(TrameloEngine::scanPlugins({}))));
    answers["scanPlugins"] = platformError();
    EXPECT_TRUE(nothing(valueOf(TrameloEngine::scanPlugins({}))));
    unregisterFakeEngine();
    EXPECT_TRUE(nothing(valueOf(TrameloEngine::scanPlugins({}))));
    // The count includes the line from rescanPlugins at the start: one for the map, none for null,
    // one for the platform error and one for the missing engine.
    EXPECT_EQ(debug.lines().size(), 3u) << "a platform error and a missing engine each leave a line";
}

TEST_F(PluginOperationsTest, QuarantineCallsTrimTheirIdAndSendNothingForABlankOne)
{
    // Spaces and a tab both trim to nothing. The query then gives false and the clearing succeeds
    // at once, so a caller needs no check of its own for a blank id.
    EXPECT_FALSE(valueOf(TrameloEngine::isPluginQuarantined("  ")));
    EXPECT_TRUE(finish(TrameloEngine::clearPluginQuarantine("\t")).succeeded());
    EXPECT_TRUE(calls.empty());

    answers["isPluginQuarantined"] = success(true);
    // Padding on either side is removed, so the query and the clearing name the same plugin to the
    // engine even when their texts differ.
    EXPECT_TRUE(valueOf(TrameloEngine::isPluginQuarantined(" /p/A.vst3 ")));
    EXPECT_TRUE(finish(TrameloEngine::clearPluginQuarantine(" /p/A.vst3")).succeeded());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { "pluginId", "/p/A.vst3" } }));
    EXPECT_EQ(calls[1].arguments, EncodableValue(EncodableMap { { "pluginId", "/p/A.vst3" } }));

    answers["isPluginQuarantined"] = success({});
    EXPECT_FALSE(valueOf(TrameloEngine::isPluginQuarantined("x")));
    // Null means not quarantined, but a text is a broken reply and throws; "yes" is not read as
    // true.
    answers["isPluginQuarantined"] = success("yes");
    EXPECT_THROW(testing::rethrowFailure(finish(TrameloEngine::isPluginQuarantined("x"))), EngineReplyTypeError);
}

TEST_F(PluginOperationsTest, EditorWindowCallsAndTheirPolicies)
{
    answers["openTrackPluginEditor"] = success(true);
    EXPECT_TRUE(valueOf(TrameloEngine::openTrackPluginEditor(2, 1)));
    EXPECT_FALSE(valueOf(TrameloEngine::openMasterPluginEditor(0))) << "null gives false";
    valueOf(TrameloEngine::openMidiClipPluginEditor(9));
    valueOf(TrameloEngine::openLiveMidiInstrumentRowEditor(4));
    EXPECT_TRUE(finish(TrameloEngine::setHostedPluginWindowsDetached()).succeeded());
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { "row", 2 }, { "effect", 1 } }));
    EXPECT_EQ(calls[1].arguments, EncodableValue(EncodableMap { { "effect", 0 } }));
    EXPECT_EQ(calls[2].arguments, EncodableValue(EncodableMap { { "clip", 9 } }));
    // The live row's editor sends its number as "rowId", while the track editor uses "row". The
    // keys are part of what the engine reads and are not interchangeable.
    EXPECT_EQ(calls[3].arguments, EncodableValue(EncodableMap { { "rowId", 4 } }));
    // The call was made without an argument, so false is the default and is sent outright.
    EXPECT_EQ(calls[4].arguments, EncodableValue(EncodableMap { { "detached", false } }));

    unregisterFakeEngine();
    EXPECT_FALSE(valueOf(TrameloEngine::openLiveMidiInstrumentRowEditor(4)));
    EXPECT_TRUE(debug.lines().empty()) << "a missing engine is quiet for the live row's editor";
    // The same missing engine leaves a line for a track editor, the first of this test. The next
    // steps compare against that count of one.
    EXPECT_FALSE(valueOf(TrameloEngine::openTrackPluginEditor(0, 0)));
    EXPECT_EQ(debug.lines().size(), 1u);
    EXPECT_TRUE(finish(TrameloEngine::cancelPluginScan()).succeeded());
    EXPECT_EQ(debug.lines().size(), 1u) << "a scan cancel without an engine is quiet";
    // Closing the editors does not hide a failure: a missing engine throws here, and a platform
    // error fails the task below.
    EXPECT_THROW(testing::rethrowFailure(finish(TrameloEngine::closeHostedPluginEditors())), EngineMissingImplementationError);

    // The engine has to be back before the next step, because a missing engine is quiet for a scan
    // cancel and a platform error is not. The cancel still succeeds, but it adds the second line.
    registerFakeEngine();
    answers["cancelPluginScan"] = platformError();
    EXPECT_TRUE(finish(TrameloEngine::cancelPluginScan()).succeeded());
    EXPECT_EQ(debug.lines().size(), 2u);
    answers["closeHostedPluginEditors"] = platformError();
    EXPECT_FALSE(finish(TrameloEngine::closeHostedPluginEditors()).succeeded()) << "every failure reaches the caller";
}

TEST_F(PluginOperationsTest, ScanProgressViewsSeeOnlyTheirEvents)
{
    std::vector<std::string> seen;
    // The callback looks up "currentPlugin" without testing for it. It can do so because the view
    // passes on scan progress alone; the readiness event added below has no such entry.
    auto view = TrameloEngine::pluginScanProgressEvents([&seen](const EngineEvent& event) {
        seen.push_back(event.values.at(EncodableValue("currentPlugin")).as<std::string>());
    });
    std::vector<std::string> all;
    auto everything = TrameloEngine::events().subscribe([&all](const EngineEvent& event) { all.push_back(event.name()); });
    TrameloEngine::events().add(EngineEvent { { { "event", "pluginScanProgress" }, { "currentPlugin", "A" } }, {} });
    TrameloEngine::events().add(EngineEvent { { { "event", "recordingReadinessChanged" } }, {} });
    // The lists are compared after settle(), which gives the events added above time to reach
    // their listeners.
    settle();
    EXPECT_EQ(seen, std::vector<std::string> { "A" });

    view.cancel();
    TrameloEngine::events().add(EngineEvent { { { "event", "pluginScanProgress" }, { "currentPlugin", "B" } }, {} });
    settle();
    EXPECT_EQ(seen.size(), 1u);
    // The full subscription has A, the readiness event and B, while the cancelled view stopped at
    // A.
    EXPECT_EQ(all.size(), 3u) << "cancelling a view leaves the stream open";
}

} // namespace
} // namespace tramelo
