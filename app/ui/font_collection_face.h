#pragma once

#include <juce_core/juce_core.h>

namespace tramelo::ui
{

// Copies one face of an OpenType/TrueType collection (.ttc) out as a
// standalone font. JUCE loads only the first face of font data given in
// memory, and the first face of a CJK collection is rarely the one wanted.
// Font data that is not a collection comes back unchanged for face 0. Returns
// an empty block for a missing face or malformed data.
juce::MemoryBlock extractFontCollectionFace(const juce::MemoryBlock& data, int faceIndex);
// The same for font data held elsewhere (a mapped file).
juce::MemoryBlock extractFontCollectionFace(const void* data, size_t size, int faceIndex);

} // namespace tramelo::ui
