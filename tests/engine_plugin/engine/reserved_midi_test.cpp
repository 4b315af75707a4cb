#include "engine_plugin/engine/reserved_midi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
// A block's MIDI as "key@sample", in the buffer's order.
std::vector<std::string> keysInOrder(const juce::MidiBuffer& midi)
{
    std::vector<std::string> lines;
    for (const auto metadata : midi)
        lines.push_back(std::to_string(metadata.getMessage().getNoteNumber()) + "@"
                        + std::to_string(metadata.samplePosition));
    return lines;
}

void add(juce::MidiBuffer& midi, int key, int sample)
{
    midi.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(100)), sample);
}

// Rewrites the buffer's two 3-byte events in place, through its data, as one
// 12-byte message at sample 50 (its second byte, shown as its key, 1): the
// same bytes in all, and where the second event was noted, bytes that read as
// an event at sample 0 ending the buffer.
void rewriteAsOneLongEvent(juce::MidiBuffer& midi)
{
    const juce::uint8 bytes[18] = { 50, 0, 0, 0, 12, 0, 0xf0, 1, 2, 0, 0, 0, 0, 3, 0, 0x10, 0x11, 0xf7 };
    ASSERT_EQ(midi.data.size(), 18);
    std::copy(std::begin(bytes), std::end(bytes), midi.data.begin());
}

// Adds in time order go on the buffer's end without a walk from its start
// (a patch of JUCE's): every other add, and every add after the buffer was
// changed another way, still finds its place, after the events of its own
// sample.
TEST(ReservedMidi, EventsKeepTimeOrderAndTheirAddOrderWithinASampleHoweverTheBufferChanged)
{
    const struct
    {
        const char* name;
        std::function<void(juce::MidiBuffer&, juce::MidiBuffer&)> build;
        std::vector<std::string> first;
        std::vector<std::string> second;
    } cases[] = {
        { "adds in time order",
          [](auto& a, auto&) { add(a, 1, 0), add(a, 2, 5), add(a, 3, 5), add(a, 4, 9); },
          { "1@0", "2@5", "3@5", "4@9" }, {} },
        { "adds before the last event",
          [](auto& a, auto&) { add(a, 1, 5), add(a, 2, 9), add(a, 3, 5), add(a, 4, 0), add(a, 5, 9), add(a, 6, 9); },
          { "4@0", "1@5", "3@5", "2@9", "5@9", "6@9" }, {} },
        { "a range cleared, then adds",
          [](auto& a, auto&) { add(a, 1, 0), add(a, 2, 5), add(a, 3, 9), a.clear(4, 2), add(a, 4, 7), add(a, 5, 3); },
          { "1@0", "5@3", "4@7", "3@9" }, {} },
        { "the last event cleared, then an add at its sample",
          [](auto& a, auto&) { add(a, 1, 0), add(a, 2, 9), a.clear(9, 1), add(a, 3, 1), add(a, 4, 0); },
          { "1@0", "4@0", "3@1" }, {} },
        { "emptied, then adds",
          [](auto& a, auto&) { add(a, 1, 9), a.clear(), add(a, 2, 5), add(a, 3, 1); }, { "3@1", "2@5" }, {} },
        { "two buffers added to in turn",
          [](auto& a, auto& b) { add(a, 1, 0), add(b, 2, 9), add(a, 3, 5), add(b, 4, 1), add(a, 5, 2); },
          { "1@0", "5@2", "3@5" }, { "4@1", "2@9" } },
        { "swapped, then adds to both",
          [](auto& a, auto& b) { add(a, 1, 0), add(a, 2, 9), add(b, 3, 5), a.swapWith(b), add(a, 4, 1), add(b, 5, 3); },
          { "4@1", "3@5" }, { "1@0", "5@3", "2@9" } },
        { "given another's events of the same size, then an add",
          [](auto& a, auto& b) { add(a, 1, 0), add(a, 2, 9), add(b, 3, 9), add(b, 4, 9), a = b, add(a, 5, 5); },
          { "5@5", "3@9", "4@9" }, { "3@9", "4@9" } },
        { "rewritten in place through its data, then an add",
          [](auto& a, auto&) { add(a, 1, 0), add(a, 2, 5), rewriteAsOneLongEvent(a), add(a, 5, 10); },
          { "5@10", "1@50" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::MidiBuffer first;
        juce::MidiBuffer second;
        first.ensureSize(reservedBlockMidiBytes);
        second.ensureSize(reservedBlockMidiBytes);
        c.build(first, second);
        EXPECT_EQ(keysInOrder(first), c.first);
        EXPECT_EQ(keysInOrder(second), c.second);
    }
}

} // namespace
} // namespace tramelo_engine::testing
