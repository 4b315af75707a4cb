#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace tramelo_engine
{

// Reads back the state block a built-in effect writes with
// AudioProcessor::copyXmlToBinary (a magic number, the text's length, the
// parameter tree as XML), without JUCE's XML parser: that reads past the end
// of malformed input, and these blocks come from project files and bundles.
//
// Only the tree's own form is taken: an optional XML declaration, the root
// element, and child elements that hold attributes and nothing else, with
// white space between them. Attribute values are well-formed UTF-8 with the
// five named and the numeric character references. Anything else (a cut
// text, content, comments, deeper elements, duplicate attributes) or another
// root tag gives none, and allocates no more than the block's size in all.
std::optional<juce::ValueTree> readEffectStateBlock(const void* data, std::size_t size, const juce::Identifier& rootType);

// The bytes JUCE's getXmlFromBinary parses of a block in copyXmlToBinary's
// form (the length it claims, cut to the block); none for another block.
std::optional<std::string_view> xmlTextOfStateBlock(const void* data, std::size_t size) noexcept;

// Whether a state block can be handed to any processor. A block in that form
// must be whole: cut short (its text ends before the length it claims, or a
// short text left the rest of the block zero) no reader takes it, and the
// restore would pass for done. And JUCE's hosting of a plug-in parses it with
// its recursive XML parser, which a text nested deep enough, or not in UTF-8,
// would take down with the process. Every other block is left to the processor.
bool stateBlockCanBeRestored(const void* data, std::size_t size) noexcept;

} // namespace tramelo_engine
