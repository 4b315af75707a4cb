/*
 * Tests the MIDI methods of the engine channel: loading and cancelling clips, live input,
 * previews, plug-in state, parameters and automation. The fixture starts the shared engine and
 * fills its plug-in list with the scanned test plug-ins, so hosted loads find a real instrument.
 * Tests send calls with call(), which returns the reply, or with send(), which records replies as
 * they arrive, and then look into the engine's clip slots for effects the replies do not show. Two
 * tests need no fixture and call the argument readers and the device list builder directly.
 */
#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/engine_method_handlers.h"
#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"
#include "tests/engine_plugin/hosting/plugin_test_paths.h"

namespace tramelo_engine::testing
{
namespace
{
MethodReply ok(EncodableValue value = {})
{
    return MethodReply::makeSuccess(std::move(value));
}

// Returns a reference into the given value, or to a shared empty map when it holds something else.
// The value must therefore outlive the result; a reply is kept in a local before it is read this
// way. A lookup with at() in the empty map throws and fails the test.
const EncodableMap& asMap(const EncodableValue& value)
{
    static const EncodableMap none;
    const auto* map = value.getIf<EncodableMap>();
    return map != nullptr ? *map : none;
}

const EncodableList& asList(const EncodableValue& value)
{
    static const EncodableList none;
    const auto* list = value.getIf<EncodableList>();
    return list != nullptr ? *list : none;
}

class MidiMethodsTest : public EngineChannelTest
{
protected:
    // The engine is a singleton, so its plug-in list is emptied first and then holds just the
    // scanned test plug-ins, whatever an earlier test left in it.
    void SetUp() override
    {
        EngineChannelTest::SetUp();
        ASSERT_EQ(callQuietly("initialise"), ok());
        auto& known = JuceEngineTestAccess::knownPlugins(JuceEngine::getInstance());
        known.clear();
        for (const auto& type : scannedTestPlugins().getTypes())
            known.addType(type);
        // A preview's release keeps the graph awake until it runs; held here, it
        // is dropped with the test instead of waking a later one's engine.
        JuceEngine::getInstance().liveMidi().setPreviewReleaseScheduler(
            [this](int, std::function<void()> release) { previewReleases.push_back(std::move(release)); });
    }

    void TearDown() override
    {
        auto& engine = JuceEngine::getInstance();
        // The scheduler captures this fixture, so it is removed from the shared engine before the
        // fixture goes. The held releases are then dropped without being run.
        engine.liveMidi().setPreviewReleaseScheduler(nullptr);
        previewReleases.clear();
        JuceEngineTestAccess::knownPlugins(engine).clear();
        EngineChannelTest::TearDown();
    }

    std::vector<std::function<void()>> previewReleases;

    // Builds the arguments for loading the hosted test instrument with one note. The extra entries
    // are written last, so they can add to or replace the standard ones. The pitch of 64.5 should
    // arrive in the slot as 65.
    static EncodableValue hostedLoad(int clip, std::initializer_list<std::pair<const char*, EncodableValue>> extra = {})
    {
        EncodableMap note;
        note[EncodableValue("pitch")] = EncodableValue(64.5);
        EncodableMap map;
        map[EncodableValue("clip")] = EncodableValue(clip);
        map[EncodableValue("instrumentId")] = EncodableValue(instrumentFile());
        map[EncodableValue("notes")] = EncodableValue(EncodableList { EncodableValue(std::move(note)) });
        for (const auto& [key, value] : extra)
            map[EncodableValue(key)] = value;
        return EncodableValue(std::move(map));
    }

    static std::string instrumentFile() { return scannedTestPluginFile("Tramelo Test Instrument").toStdString(); }

    // Sends without waiting for the answer. Each call gets its number when it is sent, while
    // replies are stored in the order they arrive, so a test can compare the two orders.
    void send(const std::string& method, EncodableValue arguments)
    {
        const auto index = sent++;
        channel.invokeMethod(method, std::move(arguments),
                             tramelo::embedding::MethodResultFunctions::forReply([this, index](MethodReply reply) {
                                 replies.push_back({ index, std::move(reply) });
                             }));
    }

    const ClipSlot& slot(int clip) { return JuceEngineTestAccess::clipSlots(JuceEngine::getInstance())[static_cast<size_t>(clip)]; }

    ScopedDataHome dataHome;
    // Keeps counting for the whole test, even after the replies are cleared, so the fourth call
    // has index 3.
    int sent = 0;
    std::vector<std::pair<int, MethodReply>> replies;
};

TEST(MidiArgumentReaders, NotesAndParametersTakeTheirDefaultsAndLimits)
{
    // Three of the four entries are maps and give notes; the text entry is skipped, which moves
    // the later ones up by one. The empty map shows the defaults: pitch 60, one beat long,
    // velocity 0.8.
    const EncodableValue list(EncodableList {
        EncodableValue(EncodableMap {}),
        EncodableValue("not a map"),
        EncodableValue(EncodableMap { { EncodableValue("id"), EncodableValue("n1") },
                                      { EncodableValue("pitch"), EncodableValue(-2.5) },
                                      { EncodableValue("startBeat"), EncodableValue(-1.0) },
                                      { EncodableValue("lengthBeats"), EncodableValue(0.001) },
                                      { EncodableValue("velocity"), EncodableValue("1.7") } }),
        EncodableValue(EncodableMap { { EncodableValue("id"), EncodableValue(7) },
                                      { EncodableValue("pitch"), EncodableValue(126.5) } }),
    });
    const auto notes = readMidiNotesWithIdsArgument(&list);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].pitch, 60);
    EXPECT_EQ(notes[0].lengthBeats, 1.0);
    EXPECT_EQ(notes[0].velocity, 0.8);
    EXPECT_EQ(notes[1].id, "n1");
    // The limits at work: pitch -2.5 rises to 0, start -1 to 0 and length 0.001 to 0.03125, a 32nd
    // of a beat. The velocity text "1.7" is read as a number and then cut to 1.
    EXPECT_EQ(notes[1].pitch, 0);
    EXPECT_EQ(notes[1].startBeat, 0.0);
    EXPECT_EQ(notes[1].lengthBeats, 0.03125);
    EXPECT_EQ(notes[1].velocity, 1.0);
    EXPECT_EQ(notes[2].id, "") << "an id that is not text";
    EXPECT_EQ(notes[2].pitch, 127) << "halves round away from zero";
    EXPECT_TRUE(readMidiNotesWithIdsArgument(nullptr).empty());

    const EncodableValue params(EncodableMap { { EncodableValue("releaseMs"), EncodableValue(250) },
                                               { EncodableValue("cutoff"), EncodableValue("0.5") },
                                               { EncodableValue("name"), EncodableValue("warm") },
                                               { EncodableValue(""), EncodableValue(1.0) } });
    const auto values = readParameterValuesArgument(&params);
    // Only releaseMs and cutoff remain: "warm" is not a number and the last entry has no name. The
    // whole number 250 is stored as a double like the rest.
    EXPECT_EQ(values.size(), 2);
    EXPECT_EQ(static_cast<double>(values["releaseMs"]), 250.0);
    EXPECT_TRUE(values["releaseMs"].isDouble());
    EXPECT_EQ(static_cast<double>(values["cutoff"]), 0.5);
}

TEST(MidiInputDeviceReply, LeavesOutDevicesWithoutIdAndNamesNamelessOnesByTheirId)
{
    // Each entry is an id followed by a name. "Ghost" has no id and is dropped, so the first
    // device in the reply is hw:1, shown under its own id.
    const auto reply = methods::midiInputDeviceList({ { "", "Ghost" }, { "hw:1", "" }, { "hw:2", "Keys" } });
    const auto& list = asList(reply);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(asMap(list[0]).at(EncodableValue("name")), EncodableValue("hw:1"));
    EXPECT_EQ(asMap(list[1]).at(EncodableValue("id")), EncodableValue("hw:2"));
    EXPECT_EQ(asMap(list[1]).at(EncodableValue("name")), EncodableValue("Keys"));
}

TEST_F(MidiMethodsTest, HostedLoadsAnswerAtOnceAndCancellationsCoverEveryEarlierRequest)
{
    const int row = JuceEngine::getInstance().addRow("Second", 0);
    EXPECT_EQ(call("loadMidiClip", hostedLoad(0, { { "rowId", EncodableValue(1) }, { "row", EncodableValue(row) } })),
              ok(true));
    EXPECT_EQ(slot(0).rowId, row) << "\"row\" beats \"rowId\"";
    ASSERT_EQ(slot(0).notes.size(), 1u);
    EXPECT_EQ(slot(0).notes[0].pitch, 65);

    // Nothing is loaded in clip 2 yet, but the cancellation is remembered for loads that come
    // after it.
    EXPECT_EQ(call("cancelMidiClipLoad", args({ { "clip", EncodableValue(2) }, { "loadRequestId", EncodableValue(5) } })),
              ok(true));
    // With request 5 cancelled, 3 and 5 are refused. 5.9 is refused as well because its fraction
    // is cut off, giving 5, and 6 is the first id that loads.
    const struct
    {
        double requestId;
        bool loads;
    } cases[] = { { 3.0, false }, { 5.0, false }, { 5.9, false }, { 6.0, true } };
    for (const auto& c : cases)
        EXPECT_EQ(call("loadMidiClip", hostedLoad(2, { { "loadRequestId", EncodableValue(c.requestId) } })), ok(c.loads))
            << c.requestId;
    // A cancellation needs both the clip and the request id. The clip loaded as request 6 is still
    // active after these two refused calls.
    EXPECT_EQ(call("cancelMidiClipLoad", args({ { "clip", EncodableValue(2) } })), ok(false)) << "no id";
    EXPECT_EQ(call("cancelMidiClipLoad", args({ { "loadRequestId", EncodableValue(6) } })), ok(false)) << "no clip";
    EXPECT_TRUE(slot(2).active);
    // Request 6 has already been installed, so cancelling it now takes the clip out of its slot
    // and does not merely block a later load.
    EXPECT_EQ(call("cancelMidiClipLoad", args({ { "clip", EncodableValue(2) }, { "loadRequestId", EncodableValue(6) } })),
              ok(true));
    EXPECT_FALSE(slot(2).active) << "the installed request is unloaded";

    // Events can be updated while the instrument id matches the hosted one. The second call gives
    // no id, falls back to the built-in synth and is refused.
    EXPECT_EQ(call("updateMidiClipEvents", hostedLoad(0)), ok(true));
    EXPECT_EQ(call("updateMidiClipEvents", args({ { "clip", EncodableValue(0) } })), ok(false))
        << "the default built-in id cannot replace a hosted instrument";
}

TEST_F(MidiMethodsTest, BuiltInLoadsAreAnsweredInCallOrderAndAShutdownCancelsThem)
{
    send("loadMidiClip", args({ { "clip", EncodableValue(0) } }));
    // Leading blanks and upper case do not matter: this id still takes the built-in path and is
    // answered after its preparation.
    send("loadMidiClip", args({ { "clip", EncodableValue(1) }, { "instrumentId", EncodableValue("  TRAMELO.basic_synth") } }));
    send("loadMidiClip", hostedLoad(2));
    ASSERT_TRUE(pumpUntil([this] { return replies.size() == 3; }));
    // The hosted load was sent last, as index 2, yet its reply comes first. The two built-in loads
    // follow in the order they were sent.
    EXPECT_EQ(replies[0].first, 2) << "the hosted load is answered at once, the built-in ones after their preparation";
    EXPECT_EQ(replies[1].first, 0);
    EXPECT_EQ(replies[2].first, 1);
    for (const auto& [index, reply] : replies)
        EXPECT_EQ(reply, ok(true)) << index;
    // Clip 0 was loaded without an instrument id, so these are the defaults.
    EXPECT_EQ(slot(0).instrumentId, "tramelo.basic_synth");
    EXPECT_EQ(slot(0).instrumentName, "Basic Synth");

    replies.clear();
    send("loadMidiClip", args({ { "clip", EncodableValue(3) } }));
    send("shutdown", {});
    ASSERT_TRUE(pumpUntil([this] { return replies.size() == 2; }));
    // The load has index 3 and the shutdown 4. Their replies may come in either order, so the
    // load's reply is looked up by index.
    const auto& loadReply = replies[0].first == 3 ? replies[0].second : replies[1].second;
    EXPECT_EQ(loadReply, MethodReply::makeError("JUCE_CANCELLED", std::string("Engine restarted during asset preparation")));
}

TEST_F(MidiMethodsTest, LiveInputMethodsFollowTheTargetAndTheFilter)
{
    EXPECT_EQ(call("supportsLiveMidiClipPlayback"), ok(true));
    // The filter is limited to 0 to 16: 17 is stored as 16 and -3 as 0.
    for (const auto& [given, stored] : std::vector<std::pair<int, int>> { { 17, 16 }, { -3, 0 } })
    {
        EXPECT_EQ(call("setMidiInputChannelFilter", args({ { "channel", EncodableValue(given) } })), ok());
        EXPECT_EQ(call("getMidiInputChannelFilter"), ok(std::int32_t { stored }));
    }
    // No target is set yet, so the event is refused and the queue read next is empty.
    EXPECT_EQ(call("sendLiveMidiInputEvent", args({ { "noteOn", EncodableValue(true) } })), ok(false));
    EXPECT_EQ(call("consumeLiveMidiInputEvents"), ok(EncodableList {}));
    EXPECT_EQ(call("armLiveMidiInstrumentRow"), ok(false)) << "no instrument id";
    EXPECT_EQ(call("disarmLiveMidiInstrumentRow"), ok(true));
    // A clip can become the target only once an instrument is loaded in it; the same call succeeds
    // after the load below.
    EXPECT_EQ(call("setLiveMidiInputTargetClip", args({ { "clip", EncodableValue(4) } })), ok(false));

    ASSERT_EQ(call("loadMidiClip", hostedLoad(4)), ok(true));
    EXPECT_EQ(call("setLiveMidiInputTargetClip", args({ { "clip", EncodableValue(4) } })), ok(true));
    EXPECT_EQ(call("sendLiveMidiInputEvent",
                   args({ { "noteOn", EncodableValue(true) }, { "channel", EncodableValue(0) },
                          { "pitch", EncodableValue(70) }, { "velocity", EncodableValue(0.5) } })),
              ok(true));
    // The velocity of 0.9 is not kept: the event comes back as a note-off with velocity 0.
    EXPECT_EQ(call("sendLiveMidiInputEvent", args({ { "velocity", EncodableValue(0.9) } })), ok(true))
        << "without \"noteOn\" a note-off";
    // The whole event as it is reported back. Channel 0 was sent and comes back as 1, and the
    // transport time is 0.
    const EncodableMap first { { EncodableValue("targetsRowVoice"), EncodableValue(false) },
                               { EncodableValue("clip"), EncodableValue(std::int32_t { 4 }) },
                               { EncodableValue("type"), EncodableValue("noteOn") },
                               { EncodableValue("channel"), EncodableValue(std::int32_t { 1 }) },
                               { EncodableValue("pitch"), EncodableValue(std::int32_t { 70 }) },
                               { EncodableValue("velocity"), EncodableValue(0.5) },
                               { EncodableValue("transportSec"), EncodableValue(0.0) } };
    const auto consumed = call("consumeLiveMidiInputEvents");
    ASSERT_EQ(consumed.kind, MethodReply::Kind::success);
    // The list refers into the reply held in consumed, which is why the reply has a name of its
    // own.
    const auto& list = asList(consumed.value);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], EncodableValue(first));
    EXPECT_EQ(asMap(list[1]).at(EncodableValue("type")), EncodableValue("noteOff"));
    EXPECT_EQ(asMap(list[1]).at(EncodableValue("velocity")), EncodableValue(0.0));
    // Reading the events also removes them, so a second read finds nothing.
    EXPECT_EQ(call("consumeLiveMidiInputEvents"), ok(EncodableList {}));

    // The release of this preview note goes to the fixture's scheduler, which holds it and never
    // runs it.
    EXPECT_EQ(call("playPreviewMidiNote", args({ { "clip", EncodableValue(4) } })), ok(true));
    EXPECT_EQ(call("playPreviewMidiNote"), ok(false)) << "no clip";
}

TEST_F(MidiMethodsTest, PluginStateAndDiagnosticsThroughTheChannel)
{
    const auto empty = call("getWindowsHostedMidiDiagnostics");
    // Without a clip the reply has just the export list, empty here because nothing was exported.
    // Naming a loaded clip adds the "live" entry checked below.
    EXPECT_EQ(empty, ok(EncodableMap { { EncodableValue("lastExport"), EncodableValue(EncodableList {}) } }));
    ASSERT_EQ(call("loadMidiClip", hostedLoad(1)), ok(true));
    // The call succeeds without any state text; what it cannot do without is the clip.
    EXPECT_EQ(call("setMidiClipPluginState", args({ { "clip", EncodableValue(1) } })), ok(true));
    EXPECT_EQ(call("setMidiClipPluginState", args({ { "stateBase64", EncodableValue("") } })), ok(false)) << "no clip";
    const auto live = call("getWindowsHostedMidiDiagnostics", args({ { "clip", EncodableValue(1) } }));
    ASSERT_EQ(live.kind, MethodReply::Kind::success);
    const auto& map = asMap(live.value);
    ASSERT_TRUE(map.contains(EncodableValue("live")));
    EXPECT_EQ(asMap(map.at(EncodableValue("live"))).at(EncodableValue("name")),
              EncodableValue("Tramelo Test Instrument"));
}

TEST_F(MidiMethodsTest, InstrumentParametersAndLanesThroughTheChannel)
{
    ASSERT_EQ(call("loadMidiClip", hostedLoad(1)), ok(true));
    auto& engine = JuceEngine::getInstance();
    // Kept for the rest of the test, since hosted and gain are plain pointers that reach into this
    // processor.
    const auto processor = slot(1).loadProcessor();
    auto* hosted = dynamic_cast<ExternalMidiPluginClipProcessor*>(processor.get());
    ASSERT_NE(hosted, nullptr);
    auto* gain = hosted->getHostedInstrument()->getInstance()->getParameters()[0];

    // Builds one automation point. A null key leaves that field out, which is how the point
    // without a value is made.
    const auto point = [](const char* timeKey, double time, const char* valueKey, double value) {
        EncodableMap map;
        if (timeKey != nullptr)
            map[EncodableValue(timeKey)] = EncodableValue(time);
        if (valueKey != nullptr)
            map[EncodableValue(valueKey)] = EncodableValue(value);
        return EncodableValue(std::move(map));
    };
    // The three ways to give a time, deliberately out of order: 2.0 seconds becomes 2000, while x
    // and timeMs are taken as milliseconds. Stored by time, the points are 500, 900 and 2000. The
    // value 1.6 is cut to 1, and "volume" is read like "value".
    const EncodableList points { point("timeSeconds", 2.0, "volume", 0.4), point("x", 500.0, "value", 1.6),
                                 point("timeMs", 900.0, nullptr, 0.0) };
    EXPECT_EQ(call("setMidiClipPluginAutomationPoints",
                   args({ { "clip", EncodableValue(1) }, { "paramId", EncodableValue(" Gain") },
                          { "points", EncodableValue(points) } })),
              ok());
    const auto lanes = engine.instrumentEditing().getMidiClipPluginLanes(1);
    ASSERT_EQ(lanes.size(), 1u);
    // The id was sent with a leading blank, which is trimmed.
    EXPECT_EQ(lanes[0].parameterId, "Gain");
    ASSERT_EQ(lanes[0].points.size(), 3u);
    EXPECT_EQ(lanes[0].points[0].x, 500.0);
    EXPECT_EQ(lanes[0].points[0].value, 1.0f);
    EXPECT_EQ(lanes[0].points[1].x, 900.0);
    EXPECT_EQ(lanes[0].points[1].value, 1.0f) << "a point without a value counts as 1";
    EXPECT_EQ(lanes[0].points[2].x, 2000.0);
    EXPECT_FLOAT_EQ(lanes[0].points[2].value, 0.4f);
    EXPECT_EQ(call("clearMidiClipPluginAutomation", args({ { "clip", EncodableValue(1) } })), ok());
    EXPECT_TRUE(engine.instrumentEditing().getMidiClipPluginLanes(1).empty());

    EXPECT_EQ(call("setMidiClipPluginParameter", args({ { "clip", EncodableValue(1) }, { "paramId", EncodableValue("Gain") },
                                                        { "value", EncodableValue(0.3) } })),
              ok());
    EXPECT_FLOAT_EQ(gain->getValue(), 0.3f);
    // This call is answered like a successful one, so only the unchanged gain below shows that it
    // had no effect.
    EXPECT_EQ(call("setMidiClipPluginParameter", args({ { "paramId", EncodableValue("Gain") } })), ok()) << "no clip";
    EXPECT_FLOAT_EQ(gain->getValue(), 0.3f);

    const auto state = call("getMidiClipPluginState", args({ { "clip", EncodableValue(1) } }));
    ASSERT_EQ(state.kind, MethodReply::Kind::success);
    const auto* text = state.value.getIf<std::string>();
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->empty());
    // Without a clip the state is an empty text and not an error, so a caller has to look at the
    // text itself.
    EXPECT_EQ(call("getMidiClipPluginState"), ok(std::string())) << "no clip";
    EXPECT_EQ(call("openMidiClipPluginEditor"), ok(false)) << "no clip";
    EXPECT_EQ(call("openLiveMidiInstrumentRowEditor"), ok(false)) << "no row";
}

} // namespace
} // namespace tramelo_engine::testing
