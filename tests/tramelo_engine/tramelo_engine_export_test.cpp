/*
 * Checks the calls that render audio to a path: the mix export with its progress, the pitch lab
 * render and the enhanced audio cache. Request structs are filled in part, sent, and read back
 * from the recorded calls to show which fields are left out and which go with a default. The reply
 * side shows how null, a platform error and a missing engine reach the caller, which is not the
 * same for the three renders.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/engine_platform_error.h"

#include <gtest/gtest.h>

#include <limits>

namespace tramelo
{
namespace
{
class ExportOperationsTest : public testing::FakeEngineTest
{
};

TEST_F(ExportOperationsTest, ExportMixArguments)
{
    // Sets three fields and leaves the rest alone, so what the first call sends beyond them shows
    // the defaults of the struct, such as "wav" and 192.
    ExportMixRequest plain;
    plain.outPath = "/tmp/a.wav";
    plain.sampleRate = 44100;
    plain.wavBitDepth = 32;
    ExportMixRequest full = plain;
    full.clipSnapshotJson = "[]";
    // A list that is set but empty is not the same as one that is not set: it is sent as an empty
    // list, while the plain request has no such entry.
    full.audibleClipIds = std::vector<int64_t> {};
    full.timelineStartSeconds = 10.0;
    full.bypassGroupProcessing = true;

    valueOf(TrameloEngine::exportMix(plain));
    valueOf(TrameloEngine::exportMix(full));
    ASSERT_EQ(calls.size(), 2u);
    // Both exports have run by now, so calls no longer grows while this reference and the next one
    // are in use.
    const auto& sent = calls[0].arguments.as<EncodableMap>();
    EXPECT_FALSE(sent.contains(EncodableValue("clipSnapshotJson")));
    EXPECT_FALSE(sent.contains(EncodableValue("audibleClipIds")));
    EXPECT_EQ(sent.at(EncodableValue("format")), EncodableValue("wav"));
    EXPECT_EQ(sent.at(EncodableValue("mp3BitrateKbps")), EncodableValue(192));
    EXPECT_EQ(sent.at(EncodableValue("sampleRate")), EncodableValue(44100));
    EXPECT_EQ(sent.at(EncodableValue("wavBitDepth")), EncodableValue(32));
    EXPECT_EQ(sent.at(EncodableValue("wavDithering")), EncodableValue(false));
    // The count catches an entry that is sent without being asked for. An optional field that went
    // out as null would raise it above 11.
    EXPECT_EQ(sent.size(), 11u);

    const auto& second = calls[1].arguments.as<EncodableMap>();
    EXPECT_EQ(second.at(EncodableValue("clipSnapshotJson")), EncodableValue("[]"));
    EXPECT_EQ(second.at(EncodableValue("audibleClipIds")), EncodableValue(EncodableList {}));
    EXPECT_EQ(second.at(EncodableValue("timelineStartSeconds")), EncodableValue(10.0));
    EXPECT_EQ(second.at(EncodableValue("bypassGroupProcessing")), EncodableValue(true));
}

TEST_F(ExportOperationsTest, ExportMixReplies)
{
    ExportMixRequest request;
    request.outPath = "/tmp/a.wav";
    answers["exportMix"] = success(EncodableValue("/tmp/a.wav"));
    EXPECT_EQ(valueOf(TrameloEngine::exportMix(request)), "/tmp/a.wav");
    // A null reply and a platform error both give "", so an empty path is the caller's sign that
    // no file was reported.
    answers["exportMix"] = success(EncodableValue());
    EXPECT_EQ(valueOf(TrameloEngine::exportMix(request)), "");
    answers["exportMix"] = platformError();
    EXPECT_EQ(valueOf(TrameloEngine::exportMix(request)), "");
    EXPECT_FALSE(debug.lines().empty()) << "a platform error writes the debug line";
}

TEST_F(ExportOperationsTest, ExportProgressIsClamped)
{
    struct Case
    {
        EncodableValue reply;
        double expected;
    };
    // Progress is held to 0 through 1, so 1.7 gives 1.0 and -0.2 gives 0.0. NaN needs a rule of
    // its own, since its comparisons are false and an ordinary clamp would let it through; here it
    // gives 0.0. The integer 1 is accepted as a number, and null counts as no progress.
    const Case cases[] = {
        { EncodableValue(1.7), 1.0 },
        { EncodableValue(-0.2), 0.0 },
        { EncodableValue(), 0.0 },
        { EncodableValue(0.25), 0.25 },
        { EncodableValue(1), 1.0 },
        { EncodableValue(std::numeric_limits<double>::quiet_NaN()), 0.0 },
    };
    for (const auto& c : cases)
    {
        answers["getExportProgress"] = success(c.reply);
        EXPECT_EQ(valueOf(TrameloEngine::getExportProgress()), c.expected);
    }
    answers["getExportProgress"] = platformError();
    EXPECT_EQ(valueOf(TrameloEngine::getExportProgress()), 0.0);
}

TEST_F(ExportOperationsTest, PitchLabRenderPassesTheReplyAsItComes)
{
    PitchLabRenderArguments arguments;
    arguments.sourcePath = "/s.wav";
    arguments.outPath = "/o.wav";
    answers["renderPitchLabAudio"] = success(EncodableValue("/o.wav"));
    EXPECT_EQ(valueOf(TrameloEngine::renderPitchLabAudio(arguments)), std::optional<std::string>("/o.wav"));
    // Here null stays an empty optional and does not become "" as it does for exportMix. A
    // platform error gives the same empty optional.
    answers["renderPitchLabAudio"] = success(EncodableValue());
    EXPECT_EQ(valueOf(TrameloEngine::renderPitchLabAudio(arguments)), std::nullopt);
    answers["renderPitchLabAudio"] = platformError();
    EXPECT_EQ(valueOf(TrameloEngine::renderPitchLabAudio(arguments)), std::nullopt);
    const auto& sent = calls[0].arguments.as<EncodableMap>();
    // Two fields were set but eight entries go out, so the others are sent with their defaults.
    // The segments, for one, are an empty list and not left out.
    EXPECT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent.at(EncodableValue("segments")), EncodableValue(EncodableList {}));
}

TEST_F(ExportOperationsTest, EnhancedAudioCacheWithoutAHandlerIsEmptyAndQuiet)
{
    valueOf(TrameloEngine::renderEnhancedAudioCache("/in.wav", "/out.wav", { { "gate", true } }));
    const auto& sent = calls[0].arguments.as<EncodableMap>();
    // The caller never names a preset; the client adds this one itself. The options map is passed
    // on as it was given.
    EXPECT_EQ(sent.at(EncodableValue("preset")), EncodableValue("phone_mic_cleanup_v1"));
    EXPECT_EQ(sent.at(EncodableValue("options")), EncodableValue(EncodableMap { { "gate", true } }));

    // A missing engine gives "" without a debug line, so a caller that needs to know whether a
    // file was made has to look at the result.
    unregisterFakeEngine();
    EXPECT_EQ(valueOf(TrameloEngine::renderEnhancedAudioCache("/in.wav", "/out.wav", {})), "");
    EXPECT_TRUE(debug.lines().empty());
}

} // namespace
} // namespace tramelo
