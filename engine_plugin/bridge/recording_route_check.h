#pragma once

#include <juce_core/juce_core.h>

namespace tramelo_engine
{

// Whether the current input and output form a recording route whose latency
// can be trusted: both found, both wired, neither over Bluetooth.
struct RecordingRouteCheck
{
    bool usable = false;
    juce::String inputEndpointId;
    juce::String outputEndpointId;
};

// What one audio device's name shows about its link.
struct AudioEndpointClass
{
    bool found = false;
    juce::String endpointId;
    bool wired = false;
    bool bluetooth = false;
};

// Classifies device names through the system's sound cards: an ALSA card
// whose device sits on a USB or PCI bus is wired, one on a Bluetooth link is
// not. A device that is no card (a PipeWire, PulseAudio or JACK port) counts
// as wired unless its name marks it as Bluetooth.
class AudioEndpointClassifier
{
public:
    // procAsound: the folder holding "cards"; sysClassSound: the folder of
    // the "cardN" links. Both replaceable for tests.
    AudioEndpointClassifier(juce::File procAsound = juce::File("/proc/asound"),
                            juce::File sysClassSound = juce::File("/sys/class/sound"));

    AudioEndpointClass classify(const juce::String& deviceName) const;

private:
    struct Card
    {
        int index = -1;
        juce::String id;
        juce::String longName;
    };

    juce::Array<Card> readCards() const;

    juce::File procAsound;
    juce::File sysClassSound;
};

RecordingRouteCheck checkRecordingRoute(const juce::String& inputDeviceName, const juce::String& outputDeviceName,
                                        const AudioEndpointClassifier& classifier = AudioEndpointClassifier());

} // namespace tramelo_engine
