/*
 * Plays the sound of one video file through the playback graph: a file player node feeds a gain
 * node, which feeds the master input. Loading decodes first, then swaps the nodes under
 * engineMutex, and unloading takes the same lock. Graph edits pass deferredUpdate, so a load or
 * unload makes several of them and then asks for one rebuild. Gain and seek calls act on the
 * current nodes and do nothing once these are gone.
 */
#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/effects/node_bypass.h"
#include "engine_plugin/engine/file_player_processor.h"
#include "engine_plugin/engine/simple_gain_processor.h"

#include <exception>

namespace tramelo_engine
{

// Both callers hold engineMutex. The gain node is found through its processor pointer, so the
// nodes must be removed before the pointers are cleared.
void JuceEngine::removeVideoAudioNodes()
{
    // Removing a node also removes its connections.
    for (const auto* node : playbackGraph.getNodes())
        if (videoAudioGain != nullptr && node->getProcessor() == videoAudioGain)
        {
            // Removal changes the node list being walked, so the loop must end here.
            playbackGraph.removeNode(node->nodeID, deferredUpdate);
            break;
        }
    if (videoAudioNode != nullptr)
        playbackGraph.removeNode(videoAudioNode->nodeID, deferredUpdate);
    videoAudioNode = nullptr;
    videoAudioGain = nullptr;
    videoAudioLoaded = false;
}

void JuceEngine::loadVideoAudio(const juce::File& file)
{
    // Decoding stays outside the lock, and a file that fails or holds no samples returns before
    // the loaded one is touched.
    const auto asset = clips.getOrDecodeClipAsset(file);
    if (asset == nullptr || asset->samples.getNumSamples() == 0)
    {
        engineDebugLog("loadVideoAudio: decoded asset null");
        engineDebugLog("loadVideoAudio failed");
        return;
    }

    // Turns true only after the last step, so an exception midway still reaches the cleanup below.
    bool loaded = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(engineMutex);
        try
        {
            engineDebugLog("loadVideoAudio()");
            if (videoAudioLoaded)
                removeVideoAudioNodes();

            videoAudioNode = playbackGraph.addNode(std::make_unique<FilePlayerProcessor>(asset, file.getFullPathName()),
                                                   {}, deferredUpdate);
            if (videoAudioNode == nullptr)
            {
                engineDebugLog("loadVideoAudio: graph add node failed");
            }
            else
            {
                // Null when the graph refuses the node, which then no longer exists.
                const auto gainNode = addProcessorNode(std::make_unique<SimpleGainProcessor>(), videoAudioGain,
                                                       deferredUpdate);
                // Every load starts again at 2, whatever gain the previous file had.
                if (videoAudioGain != nullptr)
                    videoAudioGain->setGainUi(2.0f);
                if (gainNode != nullptr && masterInputNode != nullptr)
                {
                    // At most a stereo pair is wired: six outputs give channels 0 and 1, a single
                    // output gives channel 0 alone.
                    const int channels = std::min(videoAudioNode->getProcessor()->getTotalNumOutputChannels(), 2);
                    for (int channel = 0; channel < channels; ++channel)
                    {
                        playbackGraph.addConnection({ { videoAudioNode->nodeID, channel }, { gainNode->nodeID, channel } },
                                                    deferredUpdate);
                        playbackGraph.addConnection(
                            { { gainNode->nodeID, channel }, { masterInputNode->nodeID, channel } }, deferredUpdate);
                    }
                }
                setNodeBypassed(*videoAudioNode, true);
                videoAudioLoaded = true;
                requestGraphRebuild();
                engineDebugLog("loadVideoAudio done");
                loaded = true;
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
        // A half-built chain is taken out again. The file loaded before is already gone by then,
        // so a failed replacement leaves no video audio.
        if (! loaded && videoAudioNode != nullptr)
            removeVideoAudioNodes();
        videoAudioLoaded = loaded;
    }
    if (! loaded)
        engineDebugLog("loadVideoAudio failed");
}

void JuceEngine::unloadVideoAudio()
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (! videoAudioLoaded)
        return;
    engineDebugLog("unloadVideoAudio()");
    removeVideoAudioNodes();
    requestGraphRebuild();
}

void JuceEngine::setVideoAudioGain(float gainUi)
{
    if (videoAudioGain != nullptr)
        videoAudioGain->setGainUi(gainUi); // clamps to 0..3 and notifies
}

// The time goes to the player unchanged, and the graph is then woken.
void JuceEngine::seekVideoAudio(double seconds)
{
    if (videoAudioNode == nullptr)
        return;
    if (auto* player = dynamic_cast<FilePlayerProcessor*>(videoAudioNode->getProcessor()))
        player->seekToSeconds(seconds);
    wakeGraph();
}

} // namespace tramelo_engine
