/*
 * Keeps one video's audio in the playback graph as a player node feeding a gain node, which feeds
 * the master input. Loading decodes first, then swaps the nodes under the engine mutex and undoes
 * a half-built pair if an exception interrupts it. The player is held by node pointer but the gain
 * stage only by a raw processor pointer, so both must be cleared whenever their nodes go. Gain and
 * seek calls act on the current nodes and do nothing when there are none.
 */
#include "engine_plugin/engine/engine_video_audio.h"

#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/effects/node_bypass.h"
#include "engine_plugin/engine/file_player_processor.h"
#include "engine_plugin/engine/simple_gain_processor.h"

#include <exception>

namespace tramelo_engine
{

// The callers hold the engine mutex. The gain node has to be searched for by its processor, since
// only that pointer is kept.
void EngineVideoAudio::removeNodes()
{
    // Removing a node also removes its connections.
    for (const auto* node : engine.playbackGraph.getNodes())
        if (gain != nullptr && node->getProcessor() == gain)
        {
            engine.playbackGraph.removeNode(node->nodeID, engine.graphUpdateKind());
            // The removal changes the list being walked, so the loop must not go on.
            break;
        }
    if (playerNode != nullptr)
        engine.playbackGraph.removeNode(playerNode->nodeID, engine.graphUpdateKind());
    playerNode = nullptr;
    gain = nullptr;
    loaded = false;
}

// Only drops the references; the gain pointer would otherwise dangle, as its node owned the
// processor.
void EngineVideoAudio::forget() noexcept
{
    playerNode = nullptr;
    gain = nullptr;
    loaded = false;
}

void EngineVideoAudio::loadVideoAudio(const juce::File& file)
{
    // Decoding comes before the lock is taken here, and a file that yields no samples returns
    // early, leaving a video loaded before in place.
    const auto asset = engine.clips.getOrDecodeClipAsset(file);
    if (asset == nullptr || asset->samples.getNumSamples() == 0)
    {
        engineDebugLog("loadVideoAudio: decoded asset null");
        engineDebugLog("loadVideoAudio failed");
        return;
    }

    bool done = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        try
        {
            engineDebugLog("loadVideoAudio()");
            if (loaded)
                removeNodes();

            playerNode = engine.playbackGraph.addNode(std::make_unique<FilePlayerProcessor>(asset, file.getFullPathName()),
                                                   {}, engine.graphUpdateKind());
            if (playerNode == nullptr)
            {
                engineDebugLog("loadVideoAudio: graph add node failed");
            }
            else
            {
                // Null when the graph refuses the node, which then no longer exists.
                const auto gainNode = engine.addProcessorNode(std::make_unique<SimpleGainProcessor>(), gain,
                                                       engine.graphUpdateKind());
                // Each load makes a new gain stage starting at 2.0, so a level set for the
                // previous video has to be set again.
                if (gain != nullptr)
                    gain->setGainUi(2.0f);
                if (gainNode != nullptr && engine.masterInputNode != nullptr)
                {
                    // The player has a stereo output, which makes two channels and four
                    // connections: player to gain and gain to master input for each.
                    const int channels = std::min(playerNode->getProcessor()->getTotalNumOutputChannels(), 2);
                    for (int channel = 0; channel < channels; ++channel)
                    {
                        engine.playbackGraph.addConnection({ { playerNode->nodeID, channel }, { gainNode->nodeID, channel } },
                                                    engine.graphUpdateKind());
                        engine.playbackGraph.addConnection(
                            { { gainNode->nodeID, channel }, { engine.masterInputNode->nodeID, channel } }, engine.graphUpdateKind());
                    }
                }
                setNodeBypassed(*playerNode, true);
                loaded = true;
                engine.batches.requestGraphRebuild();
                engineDebugLog("loadVideoAudio done");
                // Set last, so an exception at any earlier step leaves it false and the nodes are
                // taken out again below.
                done = true;
            }
        }
        catch (const std::exception& e)
        {
            engineDebugLog("std::exception in loadVideoAudio");
            engineDebugLog(e.what());
        }
        catch (...)
        {
            engineDebugLog("unknown exception in loadVideoAudio");
        }
        if (! done && playerNode != nullptr)
            removeNodes();
        loaded = done;
    }
    if (! done)
        engineDebugLog("loadVideoAudio failed");
}

void EngineVideoAudio::unloadVideoAudio()
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (! loaded)
        return;
    engineDebugLog("unloadVideoAudio()");
    removeNodes();
    engine.batches.requestGraphRebuild();
}

void EngineVideoAudio::setVideoAudioGain(float gainUi)
{
    // Without a loaded video the value is dropped, not remembered for the next load.
    if (gain != nullptr)
        gain->setGainUi(gainUi); // clamps to 0..3 and notifies
}

void EngineVideoAudio::seekVideoAudio(double seconds)
{
    if (playerNode == nullptr)
        return;
    // This only stores a source position, which the player takes up at its next block: 1.5 seconds
    // of a 44100 Hz file become sample 66150. Of several seeks before that block, the last one
    // counts.
    if (auto* player = dynamic_cast<FilePlayerProcessor*>(playerNode->getProcessor()))
        player->seekToSeconds(seconds);
    engine.wakeGraph();
}

} // namespace tramelo_engine
