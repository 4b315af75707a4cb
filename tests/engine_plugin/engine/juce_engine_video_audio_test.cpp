/*
 * Drives the engine's video audio through load, gain, seek, unload and shutdown, and checks the
 * result in the audio graph itself rather than only through the public calls. The fixture writes
 * short WAV files into a temporary folder and finds nodes by processor type, then follows a
 * connection from the player to reach its gain stage. A load is expected to add two nodes, a
 * player and a gain stage wired to the master input. Captured log lines confirm which path a call
 * took.
 */
#include "engine_plugin/effects/node_bypass.h"
#include "engine_plugin/engine/file_player_processor.h"
#include "engine_plugin/engine/simple_gain_processor.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/support/temporary_folder.h"

#include <sys/stat.h>

namespace tramelo_engine::testing
{
namespace
{
class VideoAudioTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
    }

    // Writes 4800 frames at 48 kHz, so 0.1 s of audio. The check is an EXPECT because ASSERT
    // cannot be used in a function that returns a value; after a failed write the path still comes
    // back.
    juce::File wav(const char* name, int channels)
    {
        const juce::File file((folder / name).string());
        EXPECT_TRUE(writeTestWav(file, channels, 4800, 48000.0, rampValue));
        return file;
    }

    // The pointers are borrowed from the graph, so look them up again after a load, unload or
    // shutdown.
    template <typename Processor>
    std::vector<juce::AudioProcessorGraph::Node*> nodesOf()
    {
        std::vector<juce::AudioProcessorGraph::Node*> found;
        for (auto* node : JuceEngineTestAccess::graph(*engine).getNodes())
            if (dynamic_cast<Processor*>(node->getProcessor()) != nullptr)
                found.push_back(node);
        return found;
    }

    // The gain stage the player feeds, if any.
    SimpleGainProcessor* videoGain()
    {
        // Null unless there is exactly one player, so a leftover second player fails the caller's
        // check instead of being picked at random.
        const auto players = nodesOf<FilePlayerProcessor>();
        if (players.size() != 1)
            return nullptr;
        auto& graph = JuceEngineTestAccess::graph(*engine);
        for (const auto& c : graph.getConnections())
            if (c.source.nodeID == players[0]->nodeID)
                return dynamic_cast<SimpleGainProcessor*>(graph.getNodeForId(c.destination.nodeID)->getProcessor());
        return nullptr;
    }

    // Destroyed after TearDown has run, but before the EngineTest base.
    tramelo::testing::TemporaryFolder folder;
};

TEST_F(VideoAudioTest, APlayerAndItsGainFeedBothMasterChannels)
{
    const EngineLogCapture log;
    engine->videoAudio().loadVideoAudio(wav("mono.wav", 1));
    ASSERT_TRUE(engine->videoAudio().isVideoAudioLoaded());
    const auto players = nodesOf<FilePlayerProcessor>();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_TRUE(nodeIsBypassed(*players[0]));

    auto* gain = videoGain();
    ASSERT_NE(gain, nullptr);
    // getValue() is normalised to 0..1. The scale ends at 3, so 2/3 stands for a gain of 2.
    EXPECT_FLOAT_EQ(static_cast<juce::AudioProcessorParameter*>(gain->getGainParameter())->getValue(), 2.0f / 3.0f);

    auto& graph = JuceEngineTestAccess::graph(*engine);
    const auto master = JuceEngineTestAccess::masterInput(*engine)->nodeID;
    // videoGain() gives the processor, while connections are keyed by node ID, hence the search.
    juce::AudioProcessorGraph::NodeID gainId;
    for (auto* node : graph.getNodes())
        if (node->getProcessor() == gain)
            gainId = node->nodeID;
    // The file is mono, yet both channels must be wired.
    for (int channel : { 0, 1 })
    {
        EXPECT_TRUE(graph.isConnected({ { players[0]->nodeID, channel }, { gainId, channel } })) << channel;
        EXPECT_TRUE(graph.isConnected({ { gainId, channel }, { master, channel } })) << channel;
    }
    EXPECT_TRUE(log.count("[JUCE] loadVideoAudio()") == 1);
    EXPECT_TRUE(log.count("[JUCE] loadVideoAudio done") == 1);
}

TEST_F(VideoAudioTest, LoadingAgainReplacesThePlayerAndSharesTheDecodedFile)
{
    const auto file = wav("a.wav", 2);
    engine->videoAudio().loadVideoAudio(file);
    const auto cached = engine->clipSlots().getOrDecodeClipAsset(file);
    // The baseline includes this test's own reference. A reload adds the new player's share and
    // must drop the old one's, leaving the count equal.
    const auto useCount = cached.use_count();
    engine->videoAudio().loadVideoAudio(file);
    // Work the reload posted to the message thread has to run before the counts are read.
    drainMessages();
    EXPECT_EQ(nodesOf<FilePlayerProcessor>().size(), 1u);
    EXPECT_EQ(engine->clipSlots().getOrDecodeClipAsset(file), cached) << "decoded once";
    EXPECT_EQ(cached.use_count(), useCount) << "the old player let go of its share";
}

TEST_F(VideoAudioTest, GainIsClampedToTheGainScale)
{
    engine->videoAudio().loadVideoAudio(wav("a.wav", 2));
    auto* gain = videoGain();
    ASSERT_NE(gain, nullptr);
    const struct
    {
        // Expected parameter is the request limited to 0..3, then divided by 3: 5 becomes 3 and
        // gives 1, -1 gives 0, 0.3 gives 0.1.
        float requested;
        float parameter;
    } cases[] = { { 5.0f, 1.0f }, { -1.0f, 0.0f }, { 0.3f, 0.1f }, { 2.0f, 2.0f / 3.0f } };
    for (const auto& c : cases)
    {
        engine->videoAudio().setVideoAudioGain(c.requested);
        EXPECT_FLOAT_EQ(static_cast<juce::AudioProcessorParameter*>(gain->getGainParameter())->getValue(), c.parameter) << c.requested;
    }
}

TEST_F(VideoAudioTest, UnloadRemovesBothNodesAndOperationsWithoutAPlayerDoNothing)
{
    const auto nodesBefore = JuceEngineTestAccess::graph(*engine).getNumNodes();
    // Nothing is loaded yet, so these three calls must leave the node count as it was; the check
    // after the final unload relies on that.
    engine->videoAudio().setVideoAudioGain(1.0f);
    engine->videoAudio().seekVideoAudio(3.0);
    engine->videoAudio().unloadVideoAudio();
    EXPECT_FALSE(engine->videoAudio().isVideoAudioLoaded());

    engine->videoAudio().loadVideoAudio(wav("a.wav", 2));
    EXPECT_EQ(JuceEngineTestAccess::graph(*engine).getNumNodes(), nodesBefore + 2);
    engine->videoAudio().seekVideoAudio(0.05);
    // Starts after the earlier unload, so only the one that has a player is counted.
    const EngineLogCapture log;
    engine->videoAudio().unloadVideoAudio();
    EXPECT_TRUE(log.count("[JUCE] unloadVideoAudio()") == 1);
    EXPECT_FALSE(engine->videoAudio().isVideoAudioLoaded());
    EXPECT_EQ(JuceEngineTestAccess::graph(*engine).getNumNodes(), nodesBefore);
}

TEST_F(VideoAudioTest, AnUnreadableFileChangesNothingAndSaysSo)
{
    // A working player comes first, so that each failed load has something it could wrongly
    // remove.
    engine->videoAudio().loadVideoAudio(wav("a.wav", 2));
    const juce::File text((folder / "clip.mp4").string());
    ASSERT_TRUE(text.replaceWithText("no audio here"));
    // Named like audio, a FIFO that nobody writes: the load must not wait on it.
    const juce::File fifo((folder / "pipe.wav").string());
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& file : { text, fifo })
    {
        // A new capture for each file keeps the expected count at one.
        const EngineLogCapture log;
        engine->videoAudio().loadVideoAudio(file);
        EXPECT_TRUE(log.count("[JUCE] loadVideoAudio: decoded asset null") == 1) << file.getFileName();
        EXPECT_TRUE(log.count("[JUCE] loadVideoAudio failed") == 1) << file.getFileName();
        EXPECT_TRUE(engine->videoAudio().isVideoAudioLoaded()) << "the earlier player stays";
        EXPECT_EQ(nodesOf<FilePlayerProcessor>().size(), 1u);
    }
}

TEST_F(VideoAudioTest, ShutdownForgetsThePlayer)
{
    engine->videoAudio().loadVideoAudio(wav("a.wav", 2));
    const EngineLogCapture quiet;
    engine->shutdownEngine();
    EXPECT_FALSE(engine->videoAudio().isVideoAudioLoaded());
    engine->videoAudio().setVideoAudioGain(1.0f); // must not touch the freed gain stage
    engine->videoAudio().seekVideoAudio(1.0);
}

} // namespace
} // namespace tramelo_engine::testing
