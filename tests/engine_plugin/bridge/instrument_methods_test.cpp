#include "tests/engine_plugin/bridge/bridge_test_fixture.h"

#include "tests/support/temporary_folder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tramelo_engine::testing
{
namespace
{
using tramelo::embedding::MethodReply;

class InstrumentMethodsTest : public EngineChannelTest
{
protected:
    static MethodReply ok(EncodableValue value = {}) { return MethodReply::makeSuccess(std::move(value)); }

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

    EXPECT_EQ(call("renderInstrumentClip", args({ { "outPath", EncodableValue("relative.wav") } })), ok(EncodableValue(std::string())));
    EXPECT_EQ(call("renderInstrumentClip"), ok(EncodableValue(std::string())));
}

} // namespace
} // namespace tramelo_engine::testing
