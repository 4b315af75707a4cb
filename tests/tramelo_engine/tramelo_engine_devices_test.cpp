/*
 * Checks how device queries and the device configuration call turn engine replies into typed
 * values. A test puts a reply into answers under the method's name, runs the operation through
 * valueOf or finish, and then compares the result, the recorded calls or the debug lines. valueOf
 * is used where a value is expected, and finish with rethrowIfFailed where the failure itself is
 * the result. The operations differ in what they forgive, so the tests pin down which odd replies
 * give a default and which ones throw.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/engine_platform_error.h"
#include "tramelo_engine/engine_reply_type_error.h"

#include <gmock/gmock.h>

namespace tramelo
{
namespace
{
using ::testing::ElementsAre;

class DeviceOperationsTest : public testing::FakeEngineTest
{
};

TEST_F(DeviceOperationsTest, InputDeviceInfosKeepNamedMapsOnly)
{
    // One entry of the three survives: a name of blanks counts as no name, and a bare text is not
    // a map. Both are skipped without failing the call.
    answers["getInputDeviceInfos"] = success(EncodableList {
        EncodableMap { { "name", "USB Interface" }, { "channelCount", 2.0 }, { "isBluetooth", false } },
        EncodableMap { { "name", "   " } },
        EncodableValue("Line In"),
    });
    const auto devices = valueOf(TrameloEngine::getInputDeviceInfos());
    ASSERT_EQ(devices.size(), 1u);
    // The real 2.0 arrives as the integer 2, and the fields the map says nothing about become ""
    // and "unknown".
    EXPECT_EQ(devices[0], (AudioInputDeviceInfo { "", 2, "USB Interface", "unknown" }));
}

TEST_F(DeviceOperationsTest, InputDeviceInfosFailOnBadEntriesAndDefaultWithoutAnEngine)
{
    // A named map is past the point of being skipped, so a count sent as the text "2" fails the
    // whole call and is not parsed.
    answers["getInputDeviceInfos"] = success(EncodableList { EncodableMap { { "name", "Mic" }, { "channelCount", "2" } } });
    EXPECT_THROW(finish(TrameloEngine::getInputDeviceInfos()).rethrowIfFailed(), EngineReplyTypeError);

    unregisterFakeEngine();
    EXPECT_TRUE(valueOf(TrameloEngine::getInputDeviceInfos()).empty());
    EXPECT_TRUE(debug.lines().empty());
}

TEST_F(DeviceOperationsTest, HoldReasonIsOneOfThreeExactTextsOrNone)
{
    // The match is exact and case matters, so "PHONE_CALL" gives "none". A reply of the wrong
    // type, such as 3, also gives "none" here and does not throw.
    const struct
    {
        EncodableValue reply;
        const char* expected;
    } cases[] = {
        { EncodableValue("phone_call"), "phone_call" }, { EncodableValue("other_audio"), "other_audio" },
        { EncodableValue("PHONE_CALL"), "none" },       { EncodableValue(), "none" },
        { EncodableValue(3), "none" },
    };
    for (const auto& row : cases)
    {
        answers["currentAudioHoldReason"] = success(row.reply);
        EXPECT_EQ(valueOf(TrameloEngine::currentAudioHoldReason()), row.expected);
    }
}

TEST_F(DeviceOperationsTest, MicrophoneAccessIsTrueOnlyForTrueAndErrorsReachTheCaller)
{
    EXPECT_FALSE(valueOf(TrameloEngine::isWindowsMicrophoneAccessAllowed()));
    answers["isWindowsMicrophoneAccessAllowed"] = success(true);
    EXPECT_TRUE(valueOf(TrameloEngine::isWindowsMicrophoneAccessAllowed()));
    // A platform error must not look like a denied microphone, so it is thrown and not turned into
    // false.
    answers["isWindowsMicrophoneAccessAllowed"] = platformError();
    EXPECT_THROW(finish(TrameloEngine::isWindowsMicrophoneAccessAllowed()).rethrowIfFailed(), EnginePlatformError);
}

TEST_F(DeviceOperationsTest, NamesAndListsFallBackToEmpty)
{
    EXPECT_EQ(valueOf(TrameloEngine::getCurrentOutputDeviceName()), "");
    EXPECT_TRUE(valueOf(TrameloEngine::getOutputDevices()).empty());
    answers["getInputDevices"] = success(EncodableList { "Mic", "Line" });
    EXPECT_THAT(valueOf(TrameloEngine::getInputDevices()), ElementsAre("Mic", "Line"));
    // One entry that is not a text fails the list as a whole; "Mic" is not returned alone.
    answers["getInputDevices"] = success(EncodableList { "Mic", 2 });
    EXPECT_THROW(finish(TrameloEngine::getInputDevices()).rethrowIfFailed(), EngineReplyTypeError);
}

TEST_F(DeviceOperationsTest, ConfigureSendsIntegersAndAReason)
{
    answers["configureAudioDevice"] = success(true);
    EXPECT_TRUE(valueOf(TrameloEngine::configureAudioDevice(48000, 128, 2, "engineSettings")));
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap { { "sampleRate", 48000 }, { "bufferSize", 128 },
                                                                { "desiredInputChannels", 2 }, { "reason", "engineSettings" } }));
}

} // namespace
} // namespace tramelo
