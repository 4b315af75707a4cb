/*
 * Sends automation breakpoints through the method channel and checks what the engine keeps for its
 * rows, its master output and its effects. The calls go in as loosely typed maps, and the results
 * are read from the engine singleton itself, since a successful call answers only null. Set-up has
 * to initialise the engine and add a row first, because the tests work on rows 0 and 1.
 */
#include "engine_plugin/bridge/argument_readers.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"

#include <limits>

namespace tramelo_engine::testing
{
namespace
{
// Builds one breakpoint from just the keys a case names, so that absent keys can be tested too.
EncodableValue point(std::initializer_list<std::pair<const char*, EncodableValue>> entries)
{
    EncodableMap map;
    for (const auto& [key, value] : entries)
        map[EncodableValue(key)] = value;
    return EncodableValue(std::move(map));
}

// The nine automation methods on an initialised engine with two rows.
class AutomationMethodsTest : public EngineChannelTest
{
protected:
    void SetUp() override
    {
        EngineChannelTest::SetUp();
        ASSERT_EQ(callQuietly("initialise"), MethodReply::makeSuccess({}));
        // Row 0 is there once the engine is initialised, so the added row must answer a higher
        // index.
        ASSERT_GT(call("addRow").value.as<std::int32_t>(), 0);
    }

    static JuceEngine& engine() { return JuceEngine::getInstance(); }
    static std::vector<JuceEngine::EngineRow>& rows() { return JuceEngineTestAccess::rows(engine()); }

    // Checks the null reply for every call made this way, which leaves the tests to look only at
    // the engine's state. A wrong reply is recorded without ending the test.
    MethodReply send(const std::string& method, EncodableValue arguments = {})
    {
        auto reply = call(method, std::move(arguments));
        EXPECT_EQ(reply, MethodReply::makeSuccess({})) << method << " answers null";
        return reply;
    }
};

TEST_F(AutomationMethodsTest, BreakpointsAreReadAsTheTableSays)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        EncodableValue breakpoint;
        double x;
        float value;
    };
    // Times are kept in milliseconds, so 1.5 in "timeSeconds" gives 1500. "x" wins over
    // "timeSeconds" merely by being present: a bool there reads 0 and does not fall back. "value"
    // wins over "volume", and with neither, or with a text that is no number, the value is 1.
    // Values are held to 0..1. NaN becomes 0 rather than the default 1, and a negative, NaN or
    // infinite time becomes 0.
    const Case cases[] = {
        { "x and value", point({ { "x", 1500.0 }, { "value", 0.25 } }), 1500.0, 0.25f },
        { "timeSeconds", point({ { "timeSeconds", 1.5 }, { "value", 0.25 } }), 1500.0, 0.25f },
        { "timeMs, no value", point({ { "timeMs", std::int32_t { 1500 } } }), 1500.0, 1.0f },
        { "x over timeSeconds", point({ { "x", std::int64_t { 20 } }, { "timeSeconds", 9.0 } }), 20.0, 1.0f },
        { "a bool x reads 0", point({ { "x", true }, { "timeSeconds", 9.0 }, { "value", 0.5 } }), 0.0, 0.5f },
        { "volume without value", point({ { "x", 10.0 }, { "volume", 0.4 } }), 10.0, 0.4f },
        { "value over volume", point({ { "x", 10.0 }, { "value", 0.1 }, { "volume", 0.4 } }), 10.0, 0.1f },
        { "a text value that is no number", point({ { "x", 10.0 }, { "value", std::string("loud") } }), 10.0, 1.0f },
        { "a number in a text", point({ { "x", std::string("30") }, { "value", std::string("0.5") } }), 30.0, 0.5f },
        { "negative time and value", point({ { "x", -5.0 }, { "value", -0.5 } }), 0.0, 0.0f },
        { "value above the maximum", point({ { "x", 10.0 }, { "value", 1.7 } }), 10.0, 1.0f },
        { "NaN time and value", point({ { "x", nan }, { "value", nan } }), 0.0, 0.0f },
        { "infinite time", point({ { "x", std::numeric_limits<double>::infinity() } }), 0.0, 1.0f },
        { "no keys", point({}), 0.0, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Setting the points replaces the lane, so it holds a single breakpoint on each pass,
        // however many cases ran before.
        send("setRowGainAutomationPoints", args({ { "row", 1 }, { "points", EncodableList { c.breakpoint } } }));
        const auto& lane = rows()[1].gainAutomation;
        ASSERT_EQ(lane.size(), 1u);
        EXPECT_EQ(lane[0].x, c.x);
        EXPECT_FLOAT_EQ(lane[0].value, c.value);
    }
}

TEST_F(AutomationMethodsTest, PointListsReachTheirLanes)
{
    // Non-maps are dropped, the maps kept in order, then sorted by the engine.
    const EncodableList mixed { point({ { "x", 200.0 }, { "value", 0.2 } }), EncodableValue(5), EncodableValue("x"),
                                point({ { "x", 100.0 }, { "value", 0.1 } }) };
    send("setRowPanAutomationPoints", args({ { "row", 0 }, { "points", mixed } }));
    // Two of the four entries are maps. They were sent with x at 200 and then 100, so finding 100
    // first shows the sorting.
    ASSERT_EQ(rows()[0].panAutomation.size(), 2u);
    EXPECT_EQ(rows()[0].panAutomation[0].x, 100.0);

    send("setMasterGainAutomationPoints", args({ { "points", mixed } }));
    send("setMasterPanAutomationPoints", args({ { "points", EncodableList { point({ { "value", 0.9 } }) } } }));
    // The master lanes belong to no row and are read from a snapshot, taken after both calls so
    // that it holds the points of each.
    const auto snapshot = JuceEngineTestAccess::automationSnapshot(engine());
    EXPECT_EQ(snapshot->masterGainPoints.size(), 2u);
    EXPECT_FLOAT_EQ(snapshot->masterPanPoints.at(0).value, 0.9f);

    // The volume lane reads up to 3.0; the engine keeps 0..1.
    const EncodableValue loud(EncodableList { point({ { "volume", 2.5 } }) });
    // The second argument is the largest value the reader lets through: 2.5 stays 2.5 under a
    // limit of 3 and becomes 1 under a limit of 1. A null list reads as no points.
    EXPECT_FLOAT_EQ(readAutomationPointsArgument(&loud, 3.0f).at(0).value, 2.5f);
    EXPECT_FLOAT_EQ(readAutomationPointsArgument(&loud, 1.0f).at(0).value, 1.0f);
    EXPECT_TRUE(readAutomationPointsArgument(nullptr, 1.0f).empty());
    send("setTrackAutomationPoints", args({ { "row", 1 }, { "points", EncodableList { point({ { "volume", 2.5 } }) } } }));
    EXPECT_FLOAT_EQ(rows()[1].volumeAutomation.at(0).value, 1.0f);

    // Without "points" the lane loses its breakpoints; "row" defaults to 0.
    send("setRowPanAutomationPoints", args({}));
    EXPECT_TRUE(rows()[0].panAutomation.empty());
}

TEST_F(AutomationMethodsTest, EffectLanesThroughTheChannel)
{
    const auto lanePoints = EncodableList { point({ { "x", 0.0 }, { "value", 0.5 } }) };
    send("setTrackEffectAutomationPoints",
         args({ { "row", 1 }, { "effect", 2 }, { "paramId", "level" }, { "min", 0.8 }, { "max", 0.2 }, { "points", lanePoints } }));
    // A reference to the row's own lanes, so the later checks see what each call changed. It stays
    // valid because no row is added or removed in this test.
    auto& lanes = rows()[1].effectLanes;
    ASSERT_EQ(lanes.size(), 1u);
    EXPECT_EQ(lanes[0].effectIndex, 2);
    // The call sent 0.8 as the minimum and 0.2 as the maximum; the reversed pair is stored in
    // ascending order.
    EXPECT_EQ(lanes[0].min, 0.2f);
    EXPECT_EQ(lanes[0].max, 0.8f);

    // A missing "paramId" changes nothing; missing "min" and "max" give 0..1.
    send("setTrackEffectAutomationPoints", args({ { "row", 1 }, { "effect", 2 }, { "points", EncodableList {} } }));
    EXPECT_EQ(lanes.size(), 1u);
    // The same "paramId" on another effect gets a lane of its own, since the effect index is part
    // of what identifies a lane.
    send("setTrackEffectAutomationPoints", args({ { "row", 1 }, { "effect", 3 }, { "paramId", "level" }, { "points", lanePoints } }));
    ASSERT_EQ(lanes.size(), 2u);
    EXPECT_EQ(lanes[1].min, 0.0f);
    EXPECT_EQ(lanes[1].max, 1.0f);
    // Without "points" the lane goes.
    send("setTrackEffectAutomationPoints", args({ { "row", 1 }, { "effect", 2 }, { "paramId", "level" } }));
    ASSERT_EQ(lanes.size(), 1u);
    // The remaining lane is the one for effect 3, which shows that the removal matched the effect
    // and not just the shared "paramId".
    EXPECT_EQ(lanes[0].effectIndex, 3);

    send("setMasterEffectAutomationPoints", args({ { "effect", 0 }, { "paramId", "Volume" }, { "points", lanePoints } }));
    send("setMasterEffectAutomationPoints", args({ { "effect", 1 }, { "points", lanePoints } }));
    // Two calls were sent but only one lane exists, because the second had no "paramId" and was
    // ignored.
    EXPECT_EQ(engine().effectChains().getMasterEffectLanes().size(), 1u);
    send("clearMasterEffectAutomation");
    EXPECT_TRUE(engine().effectChains().getMasterEffectLanes().empty());

    send("setTrackEffectAutomationPoints", args({ { "effect", 0 }, { "paramId", "level" }, { "points", lanePoints } }));
    EXPECT_EQ(rows()[0].effectLanes.size(), 1u) << "row defaults to 0";
    // Clearing also falls back to row 0 when no row is given, and it must not reach the lane still
    // held by row 1.
    send("clearTrackEffectAutomationForRow", args({}));
    EXPECT_TRUE(rows()[0].effectLanes.empty());
    EXPECT_EQ(lanes.size(), 1u) << "row 1 keeps its lane";
}

} // namespace
} // namespace tramelo_engine::testing
