/*
 * Decides whether an input and an output device are both wired and free of Bluetooth. A device
 * name is first looked up among the ALSA cards; a matching card is judged by its bus path, any
 * other name by its text alone. Nothing is cached: each classification reads the card list again,
 * so a card plugged in later is seen.
 */
#include "engine_plugin/bridge/recording_route_check.h"

namespace tramelo_engine
{
namespace
{
// Upper-casing makes the search case-insensitive, so "bluez_output.1" matches.
bool namesBluetooth(const juce::String& text)
{
    const auto upper = text.toUpperCase();
    return upper.contains("BLUEZ") || upper.contains("BLUETOOTH") || upper.contains("BTH");
}

// JUCE's ALSA devices are named "<card name>, <pcm name>" and identified
// "hw:<card id>,<device>"; either form names the card.
bool nameMatchesCard(const juce::String& deviceName, const juce::String& cardId, const juce::String& cardName)
{
    // The comma ends the card id, so card "PCH" does not claim "hw:PCH2,0".
    if (deviceName == cardId || deviceName.startsWith("hw:" + cardId + ","))
        return true;
    // Without the empty test, a card lacking a long name would match any device name that starts
    // with a comma.
    return cardName.isNotEmpty() && (deviceName == cardName || deviceName.startsWith(cardName + ","));
}
} // namespace

AudioEndpointClassifier::AudioEndpointClassifier(juce::File procAsoundFolder, juce::File sysClassSoundFolder)
    : procAsound(std::move(procAsoundFolder)), sysClassSound(std::move(sysClassSoundFolder))
{
}

juce::Array<AudioEndpointClassifier::Card> AudioEndpointClassifier::readCards() const
{
    // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH" and a second,
    // indented line with the long description.
    juce::StringArray lines;
    // An unreadable file yields no lines and so no cards, and every device name is then treated as
    // a sound server's port.
    lines.addLines(procAsound.getChildFile("cards").loadFileAsString());
    juce::Array<Card> cards;
    for (const auto& line : lines)
    {
        // Only a card's first line starts with a digit and has a bracket. The sample line gives
        // index 0, id "PCH" and long name "HDA Intel PCH"; the hyphen in "HDA-Intel" does not
        // split it because the separator includes its spaces.
        const auto trimmed = line.trimStart();
        if (trimmed.isEmpty() || ! juce::CharacterFunctions::isDigit(trimmed[0]) || ! trimmed.contains("["))
            continue;
        Card card;
        card.index = trimmed.getIntValue();
        card.id = trimmed.fromFirstOccurrenceOf("[", false, false).upToFirstOccurrenceOf("]", false, false).trim();
        card.longName = trimmed.fromFirstOccurrenceOf("]:", false, false).fromFirstOccurrenceOf(" - ", false, false).trim();
        cards.add(card);
    }
    return cards;
}

AudioEndpointClass AudioEndpointClassifier::classify(const juce::String& deviceName) const
{
    AudioEndpointClass result;
    if (deviceName.isEmpty())
        return result;

    for (const auto& card : readCards())
    {
        if (! nameMatchesCard(deviceName, card.id, card.longName))
            continue;
        result.found = true;
        // Names the card without its device number, so all devices of one card share an endpoint
        // id.
        result.endpointId = "hw:" + card.id;
        // The card's device link resolves to its place on the bus.
        const auto busPath = sysClassSound.getChildFile("card" + juce::String(card.index))
                                 .getChildFile("device")
                                 .getLinkedTarget()
                                 .getFullPathName()
                                 .fromLastOccurrenceOf("/devices/", true, false);
        // The two flags are independent: a Bluetooth adapter on USB can set both, which is why
        // checkRecordingRoute tests each. A card on neither bus is not wired and makes the route
        // unusable.
        result.bluetooth = namesBluetooth(busPath) || namesBluetooth(card.longName);
        result.wired = busPath.contains("/usb") || busPath.contains("/pci");
        return result;
    }

    // Not a card: a sound server's port. Usable unless it says Bluetooth.
    result.found = true;
    result.endpointId = deviceName;
    result.bluetooth = namesBluetooth(deviceName);
    result.wired = ! result.bluetooth;
    return result;
}

RecordingRouteCheck checkRecordingRoute(const juce::String& inputDeviceName, const juce::String& outputDeviceName,
                                        const AudioEndpointClassifier& classifier)
{
    RecordingRouteCheck check;
    const auto input = classifier.classify(inputDeviceName);
    const auto output = classifier.classify(outputDeviceName);
    // An empty device name is never found, and the ids then stay empty for both ends.
    if (! input.found || ! output.found)
        return check;
    check.inputEndpointId = input.endpointId;
    check.outputEndpointId = output.endpointId;
    check.usable = check.inputEndpointId.isNotEmpty() && check.outputEndpointId.isNotEmpty() && input.wired
                   && ! input.bluetooth && output.wired && ! output.bluetooth;
    return check;
}

} // namespace tramelo_engine
