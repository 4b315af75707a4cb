#pragma once

// XML that hosted plug-in code can write (a scanning child's result, a state
// block a project carries) or that lives in the user's cache, read without
// trusting it: JUCE's parser holds the whole text and recurses once per level
// of nesting, so a large or deeply nested text would exhaust memory or the
// stack of the engine.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tramelo_engine
{

// Whether JUCE's parser would nest no deeper than maxDepth elements in the
// text, up to its first zero byte. Only the markup JUCE's writer produces
// passes: an optional leading declaration, elements, and no raw '<' or '>'
// inside a tag's quoted values; comments, CDATA, DTDs and other processing
// instructions, whose expansion JUCE does not bound, are refused.
bool xmlNestsAtMost(std::string_view text, int maxDepth) noexcept;

// The bytes of a regular file (its link not followed) of at most maxBytes;
// none for anything else, read no further than that.
std::optional<std::string> readBoundedFile(const juce::File& file, std::size_t maxBytes);

// The document element of a UTF-8 file of at most maxBytes that nests no
// deeper than maxDepth; null for anything else, read no further than that.
std::unique_ptr<juce::XmlElement> readBoundedXmlFile(const juce::File& file, std::size_t maxBytes, int maxDepth);

} // namespace tramelo_engine
