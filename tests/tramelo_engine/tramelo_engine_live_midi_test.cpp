/*
 * Checks live MIDI input: the limits put on outgoing notes, the cleaning of the device list, the
 * defaults for null or unhandled calls, and the request ids for loading clips. The engine tests
 * set a reply, run the operation and compare its value, the arguments sent or the debug lines. The
 * id test needs no engine and draws from several threads at once, because the ids come from state
 * shared by the whole process.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/engine_reply_type_error.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace tramelo
{
namespace
{
class LiveMidiOperationsTest : public testing::FakeEngineTest
{
};

TEST_F(LiveMidiOperationsTest, ClientClampsWhatItSends)
{
    // Pitch is held to 0 through 127, channel to at most 16 and velocity to 0 through 1. So 130
    // goes out as 127 and 1.4 as 1.0, and in the next call 40 becomes 16, -3 becomes 0 and -0.5
    // becomes 0.0.
    valueOf(TrameloEngine::sendLiveMidiInputEvent(true, 1, 130, 1.4));
    valueOf(TrameloEngine::sendLiveMidiInputEvent(false, 40, -3, -0.5));
    // The filter's range reaches down to 0: 20 becomes 16, and -1 becomes 0, not 1.
    valueOf(TrameloEngine::setMidiInputChannelFilter(20));
    valueOf(TrameloEngine::setMidiInputChannelFilter(-1));
    // The preview limits velocity alone: 2.0 goes out as 1.0 while pitch 140 is sent as it is. The
    // length of 220 ms is a default.
    valueOf(TrameloEngine::playPreviewMidiNote(3, 140, 2.0));

    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].arguments,
              EncodableValue(EncodableMap { { "noteOn", true }, { "channel", 1 }, { "pitch", 127 }, { "velocity", 1.0 } }));
    EXPECT_EQ(calls[1].arguments,
              EncodableValue(EncodableMap { { "noteOn", false }, { "channel", 16 }, { "pitch", 0 }, { "velocity", 0.0 } }));
    EXPECT_EQ(calls[2].arguments, EncodableValue(EncodableMap { { "channel", 16 } }));
    EXPECT_EQ(calls[3].arguments, EncodableValue(EncodableMap { { "channel", 0 } }));
    EXPECT_EQ(calls[4].arguments, EncodableValue(EncodableMap {
                                      { "clip", 3 }, { "pitch", 140 }, { "velocity", 1.0 }, { "durationMs", 220 } }))
        << "the preview pitch is not clamped";
}

TEST_F(LiveMidiOperationsTest, DevicesAreTrimmedAndThoseWithoutAnIdLeftOut)
{
    // An id is trimmed before it is judged, so the first device has none and is dropped. A null
    // name falls back to the id, giving "x" twice, but an empty name is a name and stays empty.
    answers["getConnectedMidiInputDevices"] = success(EncodableList {
        EncodableMap { { "id", "  " }, { "name", "Blank" } },
        EncodableMap { { "id", "x" }, { "name", EncodableValue() } },
        EncodableMap { { "id", "  y  " }, { "name", "" } },
    });
    EXPECT_EQ(valueOf(TrameloEngine::getConnectedMidiInputDevices()),
              (std::vector<EncodableMap> { EncodableMap { { "id", "x" }, { "name", "x" } },
                                           EncodableMap { { "id", "y" }, { "name", "" } } }));

    // An id of the wrong type is an error, not a missing id: the number 7 fails the call where a
    // blank text would just drop the device. An entry that is no map fails it as well.
    answers["getConnectedMidiInputDevices"] = success(EncodableList { EncodableMap { { "id", 7 } } });
    EXPECT_THROW(testing::rethrowFailure(finish(TrameloEngine::getConnectedMidiInputDevices())), EngineReplyTypeError);
    answers["getConnectedMidiInputDevices"] = success(EncodableList { EncodableValue("not a map") });
    EXPECT_THROW(testing::rethrowFailure(finish(TrameloEngine::getConnectedMidiInputDevices())), EngineReplyTypeError);
}

TEST_F(LiveMidiOperationsTest, NullRepliesAndTheMissingForwardingGiveTheDefaults)
{
    answers["consumeLiveMidiInputEvents"] = success(EncodableValue());
    EXPECT_TRUE(valueOf(TrameloEngine::consumeLiveMidiInputEvents()).empty());
    // A played event comes back with the same entries and types; nothing is trimmed, clamped or
    // renamed on the way in.
    const EncodableMap played { { "targetsRowVoice", false }, { "clip", 2 }, { "type", "noteOn" }, { "channel", 1 },
                                { "pitch", 60 }, { "velocity", 0.5 }, { "transportSec", 1.25 } };
    answers["consumeLiveMidiInputEvents"] = success(EncodableList { played });
    EXPECT_EQ(valueOf(TrameloEngine::consumeLiveMidiInputEvents()), std::vector<EncodableMap> { played });

    answers["supportsLiveMidiClipPlayback"] = success(EncodableValue());
    EXPECT_FALSE(valueOf(TrameloEngine::supportsLiveMidiClipPlayback()));
    // The clip number is not clamped, so a negative value such as -1 reaches the engine unchanged.
    answers["setLiveMidiInputTargetClip"] = success(true);
    EXPECT_TRUE(valueOf(TrameloEngine::setLiveMidiInputTargetClip(-1)));
    EXPECT_EQ(calls.back().arguments, EncodableValue(EncodableMap { { "clip", -1 } }));

    // The engine has no handler for it: false, and no debug line.
    answers["setDesktopKeyboardMidiForwardingEnabled"] = MethodReply::makeNotImplemented();
    EXPECT_FALSE(valueOf(TrameloEngine::setDesktopKeyboardMidiForwardingEnabled(true)));
    answers["armLiveMidiInstrumentRow"] = MethodReply::makeNotImplemented();
    EXPECT_FALSE(valueOf(TrameloEngine::armLiveMidiInstrumentRow(4, "tramelo.piano", "Piano", {}, "")));
    EXPECT_TRUE(debug.lines().empty());

    // Unlike an unhandled method, a refusal by the engine leaves a line. The lines were empty just
    // before, so exactly one is expected.
    answers["disarmLiveMidiInstrumentRow"] = platformError();
    EXPECT_FALSE(valueOf(TrameloEngine::disarmLiveMidiInstrumentRow()));
    EXPECT_THAT(debug.lines(), ::testing::ElementsAre(
                                   "TrameloEngine.disarmLiveMidiInstrumentRow failed: PlatformError(ENGINE, engine refused, null)"));
}

TEST(MidiClipLoadRequestIds, GrowForTheLifeOfTheProcessFromEveryThread)
{
    // Drawn before the threads start, so their ids must all be greater. The test asks for at least
    // 1 and not for exactly 1, as other code in the process may have drawn ids already.
    const auto first = TrameloEngine::nextMidiClipLoadRequestId();
    EXPECT_GE(first, 1);
    std::vector<int64_t> drawn;
    std::mutex lock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
            {
                // The id is drawn outside the lock, which guards just the vector. The four threads
                // therefore really compete for ids, and 4 times 250 draws must give 1000 different
                // ones.
                const auto id = TrameloEngine::nextMidiClipLoadRequestId();
                const std::lock_guard<std::mutex> guard(lock);
                drawn.push_back(id);
            }
        });
    for (auto& thread : threads)
        thread.join();
    std::sort(drawn.begin(), drawn.end());
    // After sorting, equal ids would stand next to each other, so looking at neighbours is enough
    // to find a duplicate.
    EXPECT_EQ(std::adjacent_find(drawn.begin(), drawn.end()), drawn.end()) << "no id twice";
    EXPECT_GT(drawn.front(), first);
    EXPECT_GT(TrameloEngine::nextMidiClipLoadRequestId(), drawn.back());
}

} // namespace
} // namespace tramelo
