#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <optional>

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

} // namespace tramelo_engine
