/*
 * Feeds loosely typed maps to the fromMap readers and compares the typed route values that come
 * out. A field of the wrong kind mostly reads as absent, empty or a fallback value, and two kinds
 * of input are pinned as throwing EngineReplyTypeError. The snapshot's own decisions, healthy
 * playback fallback and output identity, are then tested on snapshots read the same way. The last
 * test holds the older AudioRouteInfo reader to plain defaults.
 */
#include "tramelo_engine/audio_route_v2.h"

#include "tramelo_engine/audio_route_info.h"
#include "tramelo_engine/audio_route_snapshot_provider_v2.h"
#include "tramelo_engine/engine_reply_type_error.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

AudioRouteSnapshotV2 read(EncodableMap map)
{
    // The by-value parameter lets a test pass a braced list of keys and values directly.
    return AudioRouteSnapshotV2::fromMap(map);
}

TEST(AudioRouteV2Test, EnumsCompareNamesExactlyAndFallBack)
{
    // Names are case sensitive, and each enum has its own fallback: unknown for a kind,
    // playbackOnly for an intent, unavailable for capture consistency. Null and a number such as 7
    // take the fallback too.
    EXPECT_EQ(route_wire::kindFromWire("Bluetooth"), AudioRouteKindV2::unknown);
    EXPECT_EQ(route_wire::kindFromWire("bluetoothLe"), AudioRouteKindV2::bluetoothLe);
    EXPECT_EQ(route_wire::intentFromWire(EncodableValue()), AudioRouteIntentV2::playbackOnly);
    EXPECT_EQ(route_wire::captureConsistencyFromWire(7), AudioRouteCaptureConsistencyV2::unavailable);
    EXPECT_EQ(route_wire::implementationFromWire("v2"), BluetoothImplementationV2::v2);
    EXPECT_EQ(toString(AudioRouteKindV2::bluetoothMedia), "AudioRouteKindV2.bluetoothMedia");
    EXPECT_TRUE(isBluetoothKind(AudioRouteKindV2::bluetoothDuplex));
    EXPECT_FALSE(isBluetoothKind(AudioRouteKindV2::wired));
}

TEST(AudioRouteV2Test, GenerationIsANumberTruncatedOrNone)
{
    // Truncation goes towards zero, so -2.5 gives -2 where rounding down would give -3. Text is
    // not parsed, even when it spells a number.
    EXPECT_EQ(read({ { "generation", 3.9 } }).generation, 3);
    EXPECT_EQ(read({ { "generation", "3" } }).generation, std::nullopt);
    EXPECT_EQ(read({ { "generation", -2.5 } }).generation, -2);
}

TEST(AudioRouteV2Test, EndpointListsKeepMapsInOrder)
{
    // The bare 5 between the maps is dropped without leaving a gap, so the second map lands at
    // index 1.
    const auto snapshot = read({ { "inputs", EncodableList { EncodableMap { { "name", "Mic" }, { "channelCount", 2 } }, 5,
                                                             EncodableMap { { "uid", 44 }, { "normalizedKind", "wired" } } } },
                                 { "outputs", "none" } });
    ASSERT_EQ(snapshot.inputs.size(), 2u);
    EXPECT_EQ(snapshot.inputs[0].name, "Mic");
    EXPECT_EQ(snapshot.inputs[0].channelCount, 2);
    // A numeric uid is kept as its text form, not rejected.
    EXPECT_EQ(snapshot.inputs[1].uid, "44");
    EXPECT_EQ(snapshot.inputs[1].normalizedKind, AudioRouteKindV2::wired);
    EXPECT_TRUE(snapshot.outputs.empty());
}

TEST(AudioRouteV2Test, FactMapsOfTheWrongKindReadAsEmpty)
{
    // The text "true" is not a boolean. The optional deviceOpen stays empty, while
    // coordinatorManaged is a plain bool and becomes false.
    const auto snapshot = read({ { "session", "x" }, { "juce", EncodableMap { { "deviceOpen", "true" } } },
                                 { "coordinatorManaged", "true" } });
    EXPECT_FALSE(snapshot.session.category.has_value());
    EXPECT_FALSE(snapshot.session.active.has_value());
    EXPECT_TRUE(snapshot.session.categoryOptions.empty());
    EXPECT_EQ(snapshot.juce.deviceOpen, std::nullopt);
    EXPECT_FALSE(snapshot.coordinatorManaged);
    EXPECT_FALSE(snapshot.interruption.has_value());

    const auto noJuce = read({});
    EXPECT_FALSE(noJuce.juce.activeOutputChannels.has_value());
    EXPECT_FALSE(noJuce.juce.sampleRateHz.has_value());
}

TEST(AudioRouteV2Test, SessionCategoryOptionsAreTextForms)
{
    const auto snapshot = read({ { "session", EncodableMap { { "categoryOptions", EncodableList { "mix", EncodableValue(), 2 } },
                                                             { "sampleRateHz", 48000 }, { "active", true } } } });
    // A null option becomes the text "null" and keeps its place, unlike the endpoint list, which
    // drops entries that are not maps.
    EXPECT_THAT(snapshot.session.categoryOptions, ::testing::ElementsAre("mix", "null", "2"));
    EXPECT_EQ(snapshot.session.sampleRateHz, 48000.0);
    EXPECT_EQ(snapshot.session.active, true);
}

TEST(AudioRouteV2Test, SampleRateRangeValidity)
{
    const auto range = [](EncodableMap map) { return AudioSampleRateRangeV2::fromMap(map).isValid(); };
    // The ends are in order here, yet the range is refused: a minimum of 1000 is too low. Equal
    // ends are valid, and a missing end is not.
    EXPECT_FALSE(range({ { "minimumHz", 1000 }, { "maximumHz", 48000 } }));
    EXPECT_TRUE(range({ { "minimumHz", 44100 }, { "maximumHz", 44100 } }));
    EXPECT_FALSE(range({ { "minimumHz", 48000 }, { "maximumHz", 44100 } }));
    EXPECT_FALSE(range({ { "minimumHz", 44100 } }));

    // Reading an endpoint filters out invalid ranges, so the 44100 to 96000 range moves up to
    // index 0.
    const auto endpoint = AudioRouteEndpointV2::fromMap(
        { { "sampleRateRanges", EncodableList { EncodableMap { { "minimumHz", 1000 }, { "maximumHz", 48000 } },
                                                EncodableMap { { "minimumHz", 44100.0 }, { "maximumHz", 96000.0 } } } } });
    ASSERT_EQ(endpoint.sampleRateRanges.size(), 1u);
    EXPECT_EQ(endpoint.sampleRateRanges[0].minimumHz, 44100.0);
}

TEST(AudioRouteV2Test, ObservationAndCaptureTime)
{
    // A blank cause counts as no cause, and a time that cannot be parsed gives 0 instead of an
    // error.
    const auto snapshot = read({ { "observation", EncodableMap { { "lastCause", "   " } } }, { "capturedAtUtc", "yesterday" } });
    EXPECT_FALSE(snapshot.observation.lastCause.has_value());
    EXPECT_EQ(snapshot.observation.meaningfulChangeCount, 0);
    EXPECT_EQ(snapshot.capturedAtUtcMilliseconds, 0);

    // Midnight of that day is 1767312000 s, 03:04:05 adds 11045 s, and the fraction adds the last
    // 6 ms.
    EXPECT_EQ(read({ { "capturedAtUtc", "2026-01-02T03:04:05.006Z" } }).capturedAtUtcMilliseconds, 1767323045006);
}

TEST(AudioRouteV2Test, TheTwoInputsThatFailTheReading)
{
    // The flag may be null but not text. The other failing input is a number that is not finite,
    // which has no integer to truncate to.
    EXPECT_THROW(read({ { "duplexProbe", EncodableMap { { "physicalValidationPending", "yes" } } } }), EngineReplyTypeError);
    EXPECT_NO_THROW(read({ { "duplexProbe", EncodableMap { { "physicalValidationPending", EncodableValue() } } } }));
    EXPECT_THROW(read({ { "generation", std::numeric_limits<double>::infinity() } }), EngineReplyTypeError);
    EXPECT_THROW(read({ { "juce", EncodableMap { { "bufferFrames", std::nan("") } } } }), EngineReplyTypeError);
}

TEST(AudioRouteV2Test, HealthyPlaybackFallbackNeedsZeroInputsExactly)
{
    auto snapshot = read({ { "juce", EncodableMap { { "deviceOpen", true }, { "activeInputChannels", 0 }, { "activeOutputChannels", 2 } } } });
    EXPECT_TRUE(snapshot.isHealthyPlaybackFallback(false));
    EXPECT_FALSE(snapshot.isHealthyPlaybackFallback(true)); // monitoring also needs the callback
    // An unknown input count is not taken as zero, so clearing it alone turns the healthy answer
    // into false.
    snapshot.juce.activeInputChannels.reset();
    EXPECT_FALSE(snapshot.isHealthyPlaybackFallback(false));
}

TEST(AudioRouteV2Test, OutputIdentityByUidThenName)
{
    const auto withOutput = [](const char* uid, const char* name) {
        return read({ { "outputs", EncodableList { EncodableMap { { "uid", uid }, { "name", name } } } } });
    };
    // Two uids that are both present decide alone, even when the names match. If one is empty the
    // names are compared, and with neither uid nor name, or with no output at all, nothing counts
    // as the same.
    EXPECT_FALSE(AudioRouteSnapshotV2::nameTheSameOutput(withOutput("A", "Speakers"), withOutput("B", "Speakers")));
    EXPECT_TRUE(AudioRouteSnapshotV2::nameTheSameOutput(withOutput("", "Speakers"), withOutput("B", "Speakers")));
    EXPECT_FALSE(AudioRouteSnapshotV2::nameTheSameOutput(withOutput("", ""), withOutput("", "")));
    EXPECT_FALSE(AudioRouteSnapshotV2::nameTheSameOutput(read({}), withOutput("A", "Speakers")));
}

TEST(AudioRouteInfoTest, LegacyRouteInfoNeverFails)
{
    // The wrong case leaves the whole result equal to a default one, and the number 1 does not
    // count as true.
    EXPECT_EQ(AudioRouteInfo::fromMap({ { "outputRouteKind", "USB" } }), AudioRouteInfo {});
    EXPECT_FALSE(AudioRouteInfo::fromMap({ { "inputIsBluetoothHeadset", 1 } }).inputIsBluetoothHeadset);
    const auto info = AudioRouteInfo::fromMap({ { "outputRouteKind", "usb" }, { "outputRouteName", "Interface" }, { "inputDeviceName", 3 } });
    EXPECT_EQ(info.outputRouteKind, AudioRouteKind::usb);
    EXPECT_EQ(info.outputRouteName, "Interface");
    EXPECT_EQ(info.inputDeviceName, "3");
}

} // namespace
} // namespace tramelo
