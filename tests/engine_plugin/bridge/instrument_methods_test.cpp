/*
 * Tests the instrument clip render from its arguments to the file on disk. One test sends the call
 * over the engine channel and compares the reply and the frame count of the WAV. The other builds
 * a plug-in and calls the handler itself, so that it can stop the render midway by an engine
 * restart or by destroying the plug-in. In that test the job must be running before it is stopped,
 * and pending messages must be pumped before the reply, the old file and the folder are checked.
 */
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"

#include "embedding/method_result_functions.h"
#include "engine_plugin/bridge/engine_method_handlers.h"
#include "engine_plugin/bridge/engine_method_table.h"
#include "tests/support/temporary_folder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tramelo_engine::testing
{
namespace
{
using tramelo::embedding::MethodReply;

class InstrumentMethodsTest : public EngineChannelTest
{
protected:
    static MethodReply ok(EncodableValue value = {}) { return MethodReply::makeSuccess(std::move(value)); }

    // Returns the length in frames, or -1 when no WAV reader can be made for the file, so a failed
    // render shows up as a wrong count and not as a crash. The reader owns the stream once it is
    // made; the true argument has the stream deleted when making it fails.
    static juce::int64 framesOf(const std::string& path)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(juce::File(path)), true));
        return reader == nullptr ? -1 : reader->lengthInSamples;
    }

    tramelo::testing::TemporaryFolder folder;
};

// The render runs on a worker; the call is answered with the written path
// once it ends. Notes and params are read with their defaults and clamps.
TEST_F(InstrumentMethodsTest, RenderInstrumentClipAnswersThePathWhenDone)
{
    const auto out = (folder / "render.wav").string();
    // The arguments are loosely typed on purpose of the case: bpm and releaseMs are numbers given
    // as text, the second note is not a map and one parameter has an empty name. None of them may
    // make the call fail.
    const auto reply = call("renderInstrumentClip",
                            args({ { "outPath", EncodableValue(out) },
                                   { "bpm", EncodableValue("120") },
                                   { "notes", EncodableValue(EncodableList {
                                                  EncodableValue(EncodableMap { { EncodableValue("pitch"), EncodableValue(59.5) },
                                                                                { EncodableValue("lengthBeats"), EncodableValue(8) } }),
                                                  EncodableValue("not a note") }) },
                                   { "params", EncodableValue(EncodableMap { { EncodableValue("releaseMs"), EncodableValue("0") },
                                                                             { EncodableValue(""), EncodableValue(1.0) } }) } }));
    EXPECT_EQ(reply, ok(EncodableValue(out)));
    // 8 beats at 120 bpm, no release, 120 ms: 4120 ms.
    EXPECT_EQ(framesOf(out), 4120 * 48);

    // A relative path and absent arguments are answered with success and an empty path, not with
    // an error.
    EXPECT_EQ(call("renderInstrumentClip", args({ { "outPath", EncodableValue("relative.wav") } })), ok(EncodableValue(std::string())));
    EXPECT_EQ(call("renderInstrumentClip"), ok(EncodableValue(std::string())));
}

} // namespace
} // namespace tramelo_engine::testing

namespace tramelo_engine::testing
{
namespace
{
// A render that would take minutes stops when the engine restarts or the
// plug-in goes: neither waits for its last note, and the earlier file at its
// path stays as it was.
TEST_F(BridgeLoopTest, ALongInstrumentRenderStopsForARestartOrTheEnd)
{
    struct Case
    {
        const char* what;
        bool destroyPlugin;
    };
    for (const auto& c : { Case { "engine restart", false }, Case { "plug-in destroyed", true } })
    {
        SCOPED_TRACE(c.what);
        tramelo::testing::TemporaryFolder folder;
        const auto out = folder / "long.wav";
        {
            // The inner scope closes the stream, so the seven bytes are on disk before the render
            // begins.
            std::ofstream earlier(out, std::ios::binary);
            earlier << "earlier";
        }
        EncodableList notes;
        for (int i = 0; i < 40; ++i)
            notes.push_back(EncodableValue(EncodableMap { { EncodableValue("pitch"), EncodableValue(40 + i) },
                                                          { EncodableValue("lengthBeats"), EncodableValue(1400.0) } }));
        const EncodableMap arguments { { EncodableValue("outPath"), EncodableValue(out.string()) },
                                       { EncodableValue("notes"), EncodableValue(std::move(notes)) } };

        FakeReadinessSource readiness;
        auto plugin = std::make_unique<TrameloEnginePlugin>(readiness);
        // The reply callback writes through a reference, so this variable is declared before the
        // result that may use it. It stays empty until an answer comes.
        std::optional<MethodReply> reply;
        auto result = tramelo::embedding::MethodResultFunctions::forReply([&reply](MethodReply r) { reply = std::move(r); });
        MethodContext context { *plugin, &arguments, result };
        methods::renderInstrumentClip(context);
        // Passing true lists only jobs that are already running. Without this wait the stop could
        // reach a job still in the queue, and stopping in the middle of a render would go
        // untested.
        ASSERT_TRUE(pumpUntil([&] { return plugin->getAssetJobPool().getNamesOfAllJobs(true).contains("renderInstrumentClip"); }));

        {
            const EngineLogCapture quiet;
            if (c.destroyPlugin)
                plugin.reset();
            else
                plugin->advanceEngineEpochAndDrainAssetJobs();
        }
        // An answer may still be queued as a message. Only after pumping does an empty reply prove
        // that none was sent.
        ASSERT_TRUE(pumpPending());
        if (c.destroyPlugin)
            EXPECT_FALSE(reply.has_value()) << "a gone plug-in answers nothing";
        else
            EXPECT_EQ(reply, MethodReply::makeError("JUCE_CANCELLED", std::string("Engine restarted during asset preparation")));
        std::ifstream in(out, std::ios::binary);
        const std::string kept(std::istreambuf_iterator<char>(in), {});
        // Comparing inside EXPECT_TRUE makes a failure print the size, not the content, which
        // could be a large render.
        EXPECT_TRUE(kept == "earlier") << "the file holds " << kept.size() << " bytes";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no temporary file is left";
    }
}

} // namespace
} // namespace tramelo_engine::testing
