/*
 * Drives the row, track group and master bus methods through the channel with encoded arguments,
 * then compares the replies with the engine's state. That state is read back through getRows or
 * straight from the engine's own vectors. The master bus tests go further: they put a constant
 * source into row 0, render blocks on the virtual device and read the resulting samples. The
 * engine has to be initialised first, because the fixture takes the id of its first row during
 * set-up.
 */
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"

#include <cmath>

namespace tramelo_engine::testing
{
namespace
{
struct RowEntry
{
    std::int32_t rowId;
    std::string name;
    std::int32_t iconId;
    // Lets a test compare a whole listing at once: order, ids, names and icons.
    bool operator==(const RowEntry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints the fields of
// a row instead of its raw bytes.
void PrintTo(const RowEntry& row, std::ostream* out)
{
    *out << "{" << row.rowId << ", " << row.name << ", " << row.iconId << "}";
}

// Rows, groups and master bus through the channel, on an initialised engine
// whose one row is "Track 1".
class RowMethodsTest : public EngineChannelTest
{
protected:
    void SetUp() override
    {
        EngineChannelTest::SetUp();
        ASSERT_EQ(callQuietly("initialise"), MethodReply::makeSuccess({}));
        // at() throws if initialise left no row, where [] would read past the end.
        firstRowId = rows().at(0).rowId;
    }

    // Reads the rows from the encoded reply, not from the engine's vector, so the key names and
    // value types of the reply are tested as well. ASSERT macros need a void function, hence
    // ADD_FAILURE and an early return of no rows when the reply is not a list.
    std::vector<RowEntry> listedRows()
    {
        const auto reply = call("getRows");
        std::vector<RowEntry> result;
        const auto* list = reply.value.getIf<EncodableList>();
        if (list == nullptr)
        {
            ADD_FAILURE() << "getRows did not answer a list";
            return result;
        }
        for (const auto& item : *list)
        {
            const auto& map = item.as<EncodableMap>();
            result.push_back({ map.at(EncodableValue("rowId")).as<std::int32_t>(), map.at(EncodableValue("name")).as<std::string>(),
                               map.at(EncodableValue("iconId")).as<std::int32_t>() });
        }
        return result;
    }

    // A refusal is answered as -1. A reply that is no 32-bit integer becomes -99, so it cannot
    // pass for a refusal or for a new id.
    std::int32_t addRow(EncodableValue arguments = {})
    {
        const auto reply = call("addRow", std::move(arguments));
        return reply.value.is<std::int32_t>() ? reply.value.as<std::int32_t>() : -99;
    }

    // A reference to the engine's live vector, so rows()[0] read after a call shows what that call
    // did.
    static std::vector<JuceEngine::EngineRow>& rows() { return JuceEngineTestAccess::rows(JuceEngine::getInstance()); }
    static std::vector<JuceEngine::EngineGroup>& groups() { return JuceEngineTestAccess::groups(JuceEngine::getInstance()); }

    static MethodReply ok(EncodableValue value = {}) { return MethodReply::makeSuccess(std::move(value)); }

    std::int32_t firstRowId = 0;
};

TEST_F(RowMethodsTest, AddRowAnswersTheNewIdOrRefusal)
{
    const std::int32_t id = addRow();
    EXPECT_GT(id, firstRowId);
    EXPECT_EQ(listedRows(), (std::vector<RowEntry> { { firstRowId, "Track 1", 0 }, { id, "Row", 0 } }));

    // An id of 0 and an id already in use are both refused with -1, and the listing stays at two
    // rows.
    EXPECT_EQ(addRow(args({ { "preferredRowId", EncodableValue(0) } })), -1);
    EXPECT_EQ(addRow(args({ { "preferredRowId", EncodableValue(id) } })), -1);
    EXPECT_EQ(listedRows().size(), 2u);

    // An empty name falls back to "Row" just as a missing one does, while the icon is kept.
    const std::int32_t named = addRow(args({ { "name", EncodableValue("") }, { "iconId", EncodableValue(3) } }));
    EXPECT_EQ(listedRows().back(), (RowEntry { named, "Row", 3 }));
    // A free preferred id is taken as it is, and the non-ASCII name has to come back byte for
    // byte.
    const std::int32_t chosen = addRow(args({ { "name", EncodableValue("\xea\xb8\xb0\xed\x83\x80") }, { "preferredRowId", EncodableValue(40) } }));
    EXPECT_EQ(chosen, 40);
    EXPECT_EQ(listedRows().back(), (RowEntry { 40, "\xea\xb8\xb0\xed\x83\x80", 0 }));
}

TEST_F(RowMethodsTest, InsertWithAnUnknownReferenceGoesOnTop)
{
    for (const char* method : { "insertRowAbove", "insertRowBelow" })
    {
        SCOPED_TRACE(method);
        // Id 999 belongs to no row, so both methods fall back to the top of the list,
        // "insertRowBelow" included.
        const auto reply = call(method, args({ { "referenceRowId", EncodableValue(999) }, { "name", EncodableValue(method) } }));
        ASSERT_TRUE(reply.value.is<std::int32_t>());
        EXPECT_EQ(listedRows().front(), (RowEntry { reply.value.as<std::int32_t>(), method, 0 }));
    }
    // The two inserts above went on top, which leaves the first row last. A row inserted below it
    // must therefore be at the back.
    const auto below = call("insertRowBelow", args({ { "referenceRowId", EncodableValue(firstRowId) } }));
    EXPECT_EQ(listedRows().back().rowId, below.value.as<std::int32_t>());
}

TEST_F(RowMethodsTest, RowWinsOverRowIdAndTheLastRowStays)
{
    const std::int32_t second = addRow();
    // The two keys name different rows. The second row goes and the first stays, so "row" is the
    // key that counts.
    EXPECT_EQ(call("removeRow", args({ { "rowId", EncodableValue(firstRowId) }, { "row", EncodableValue(second) } })), ok(true));
    EXPECT_EQ(listedRows(), (std::vector<RowEntry> { { firstRowId, "Track 1", 0 } }));

    // The only row left cannot be deleted, and an unknown id gets the same answer, false.
    EXPECT_EQ(call("deleteRow", args({ { "rowId", EncodableValue(firstRowId) } })), ok(false));
    EXPECT_EQ(call("deleteRow", args({ { "rowId", EncodableValue(777) } })), ok(false));
    EXPECT_EQ(listedRows().size(), 1u);
}

TEST_F(RowMethodsTest, RenameIconAndMove)
{
    const std::int32_t second = addRow(args({ { "name", EncodableValue("B") } }));
    // Without a name the row is renamed to "Row", which the listing further down confirms.
    EXPECT_EQ(call("renameRow", args({ { "rowId", EncodableValue(firstRowId) } })), ok(true));
    EXPECT_EQ(call("renameRow", args({ { "rowId", EncodableValue(555) }, { "name", EncodableValue("x") } })), ok(false));
    EXPECT_EQ(call("setRowIcon", args({ { "row", EncodableValue(second) }, { "iconId", EncodableValue(9) } })), ok(true));
    EXPECT_EQ(call("setRowIcon", args({ { "rowId", EncodableValue(555) } })), ok(false));

    // Moving a row onto its own place succeeds. Index 5 lies outside the two rows, so that move is
    // refused and the order stays as it was.
    EXPECT_EQ(call("moveRowOrder", args({ { "from", EncodableValue(1) }, { "to", EncodableValue(1) } })), ok(true));
    EXPECT_EQ(call("moveRowOrder", args({ { "from", EncodableValue(1) }, { "to", EncodableValue(5) } })), ok(false));
    EXPECT_EQ(listedRows(), (std::vector<RowEntry> { { firstRowId, "Row", 0 }, { second, "B", 9 } }));
    EXPECT_EQ(call("moveRowOrder", args({ { "from", EncodableValue(1) }, { "to", EncodableValue(0) } })), ok(true));
    EXPECT_EQ(listedRows().front().rowId, second);
    // Both method names have to give the same reply.
    EXPECT_EQ(call("getRowList"), call("getRows"));
}

TEST_F(RowMethodsTest, MixSettersReadTheirDefaults)
{
    // In the mix methods "row" is an index counted from 0, unlike in removeRow and setRowIcon,
    // where the same key carries an id. A missing pan is read as 0.0.
    EXPECT_EQ(call("setRowPan", args({ { "row", EncodableValue(0) } })), ok());
    EXPECT_EQ(rows()[0].pan, 0.0f);
    // Numbers and flags may arrive as text. 1.5 has an exact float form, so plain equality is
    // enough.
    EXPECT_EQ(call("setRowGain", args({ { "row", EncodableValue(0) }, { "gain", EncodableValue("1.5") } })), ok());
    EXPECT_EQ(rows()[0].gain, 1.5f);
    EXPECT_EQ(call("muteRow", args({ { "row", EncodableValue(0) }, { "mute", EncodableValue("true") } })), ok());
    EXPECT_TRUE(rows()[0].muted);
    EXPECT_EQ(call("isRowMuted", args({ { "row", EncodableValue(0) } })), ok(true));
    // An index before the first row or past the last one answers false instead of an error.
    EXPECT_EQ(call("isRowMuted", args({ { "row", EncodableValue(-1) } })), ok(false));
    EXPECT_EQ(call("isRowMuted", args({ { "row", EncodableValue(9) } })), ok(false));
    // A missing "mute" means false, so this call unmutes the row muted above.
    EXPECT_EQ(call("muteRow", args({ { "row", EncodableValue(0) } })), ok());
    EXPECT_FALSE(rows()[0].muted);
    EXPECT_EQ(call("isRowMuted"), ok(false));
    // Setting the gain of a row that does not exist is still answered with success.
    EXPECT_EQ(call("setRowGain", args({ { "row", EncodableValue(42) }, { "gain", EncodableValue(3.0) } })), ok());
}

TEST_F(RowMethodsTest, ConfigureTrackGroupsConvertsTheRecords)
{
    const std::int32_t second = addRow();
    // The records below use the literal ids 1 and 2, so the test makes no sense unless the added
    // row got id 2.
    ASSERT_EQ(second, 2);
    EncodableMap groupA;
    groupA[EncodableValue("id")] = EncodableValue("A");
    // The repeated 2 and the negative id are dropped, so { 1, 2, 2, -1 } is stored as { 1, 2 }.
    groupA[EncodableValue("rowIds")] = EncodableValue(EncodableList { EncodableValue(1), EncodableValue(2), EncodableValue(2), EncodableValue(-1) });
    groupA[EncodableValue(std::int32_t { 7 })] = EncodableValue("ignored: not a text key");
    EncodableMap unnamed;
    unnamed[EncodableValue("id")] = EncodableValue("");
    // Of the three entries only the first becomes a group: 5 is not a map, and the last one has an
    // empty id.
    EXPECT_EQ(call("configureTrackGroups",
                   args({ { "groups", EncodableValue(EncodableList { EncodableValue(groupA), EncodableValue(5), EncodableValue(unnamed) }) } })),
              ok());
    ASSERT_EQ(groups().size(), 1u);
    EXPECT_EQ(groups()[0].id, "A");
    EXPECT_EQ(groups()[0].rowIds, (juce::Array<std::int32_t> { 1, 2 }));

    // With only the group id given, the other values are reset to defaults: gain 2.0, pan 0.5, not
    // muted and not soloed.
    EXPECT_EQ(call("setTrackGroupMixState", args({ { "groupId", EncodableValue("A") } })), ok());
    EXPECT_EQ(groups()[0].gain, 2.0f);
    EXPECT_EQ(groups()[0].pan, 0.5f);
    EXPECT_FALSE(groups()[0].muted);
    EXPECT_FALSE(groups()[0].soloed);
    // Integers are accepted for both values: 1 is read as gain 1.0 and as a true flag.
    EXPECT_EQ(call("setTrackGroupMixState", args({ { "groupId", EncodableValue("A") }, { "gain", EncodableValue(1) }, { "muted", EncodableValue(1) } })), ok());
    EXPECT_EQ(groups()[0].gain, 1.0f);
    EXPECT_TRUE(groups()[0].muted);

    // No group is named, so the row leaves the one it is in. Index 1 is the row with id 2, which
    // leaves id 1 behind.
    EXPECT_EQ(call("assignRowToGroup", args({ { "row", EncodableValue(1) } })), ok());
    EXPECT_EQ(groups()[0].rowIds, (juce::Array<std::int32_t> { 1 }));

    // Configuring without a list of groups removes the existing ones.
    EXPECT_EQ(call("configureTrackGroups"), ok());
    EXPECT_TRUE(groups().empty());
}

TEST_F(RowMethodsTest, RowMeterValuesAlwaysHaveFourValues)
{
    // -1 and 50 name no row, yet the reply must keep its length, so a reader can index four values
    // without checking the row first.
    for (const auto row : { -1, 0, 50 })
    {
        SCOPED_TRACE(row);
        const auto reply = call("getRowMeterValues", args({ { "row", EncodableValue(row) } }));
        const auto* list = reply.value.getIf<std::vector<float>>();
        ASSERT_NE(list, nullptr) << "a typed float list";
        ASSERT_EQ(list->size(), 4u);
    }
}

// Row 0 puts out a constant 0.25, so one sample per channel is enough to read off what the master
// bus did to the level.
class MasterBusRenderTest : public RowMethodsTest
{
protected:
    static constexpr float source = 0.25f;

    void SetUp() override
    {
        RowMethodsTest::SetUp();
        JuceEngineTestAccess::addRowChainNode(JuceEngine::getInstance(), 0, std::make_unique<ConstantSourceProcessor>(source));
    }

    // Renders four blocks and returns the last sample of the left and right channel, which leaves
    // the samples before it for a changed setting to settle. Output captured earlier is discarded
    // first, so it cannot be mistaken for the result of the latest call.
    std::pair<float, float> renderedLevels()
    {
        EXPECT_TRUE(pumpPending());
        auto* device = dynamic_cast<VirtualAudioIODevice*>(JuceEngine::getInstance().getDeviceManager().getCurrentAudioDevice());
        if (device == nullptr)
        {
            ADD_FAILURE() << "no virtual device";
            return {};
        }
        device->discardCapturedOutput();
        device->renderBlocks(4);
        juce::AudioBuffer<float> out(2, 4 * device->getCurrentBufferSizeSamples());
        out.clear();
        device->readCapturedOutput(out);
        const int last = out.getNumSamples() - 1;
        return { out.getSample(0, last), out.getSample(1, last) };
    }
};

TEST_F(MasterBusRenderTest, OutputFollowsMasterGainPanAndMute)
{
    // 10^(-30/20) is about 0.0316, so the source of 0.25 is expected at about 0.0079.
    const float minus30dB = std::pow(10.0f, -30.0f / 20.0f);
    struct Case
    {
        const char* name;
        const char* method;
        EncodableValue arguments;
        float left;
        float right;
    };
    // The cases run in this order on one engine and build on each other. "unmuted by default"
    // expects the -30 dB set two cases earlier, and "unity again" restores the level that the pan
    // case needs. On this gain scale 2.0 is unity, 1.0 is -30 dB and a missing gain is silence.
    const Case cases[] = {
        { "unity", "setMasterGain", args({ { "gain", EncodableValue(2.0) } }), source, source },
        { "-30 dB", "setMasterGain", args({ { "gain", EncodableValue(1.0) } }), source * minus30dB, source * minus30dB },
        { "muted", "muteMaster", args({ { "mute", EncodableValue(true) } }), 0.0f, 0.0f },
        { "unmuted by default", "muteMaster", {}, source * minus30dB, source * minus30dB },
        { "missing gain is the bottom", "setMasterGain", {}, 0.0f, 0.0f },
        { "unity again", "setMasterGain", args({ { "gain", EncodableValue(std::int32_t { 2 }) } }), source, source },
        { "missing pan is hard left", "setMasterPan", {}, source, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(call(c.method, c.arguments), ok());
        const auto [left, right] = renderedLevels();
        // The expected levels are products of rounded floats, so they are compared with a
        // tolerance.
        EXPECT_NEAR(left, c.left, 1e-6f);
        EXPECT_NEAR(right, c.right, 1e-6f);
    }
}
} // namespace
} // namespace tramelo_engine::testing
