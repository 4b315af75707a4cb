/*
 * Checks and reads effect state blocks that carry XML behind an eight-byte header: a magic word,
 * then the text's length. One function finds the text inside the block, and both the whole-block
 * check and the tree reader start from it. The tree reader cuts the text at the first zero,
 * verifies its UTF-8 and then runs a single forward pass that builds a ValueTree or gives nothing.
 * That pass shares one position among its methods, and a failed step abandons the whole parse, so
 * the position is not restored on failure.
 */
#include "engine_plugin/effects/effect_state_block.h"

#include "embedding/common/strict_utf8.h"
#include "engine_plugin/hosting/bounded_xml.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo_engine
{
namespace
{
// JUCE's copyXmlToBinary opens every block with this.
constexpr std::uint32_t xmlBlockMagic = 0x21324356;
// Longer than any parameter id or tag the effects use.
constexpr std::size_t longestName = 255;
// Far deeper than any state: JUCE's plug-in wrapping nests two levels, the
// built-in effects two.
constexpr int deepestStateXml = 256;

// Needs four readable bytes. Building the word by shifts makes the result independent of the
// host's byte order and of the pointer's alignment: the bytes 56 43 32 21 (hex) give 0x21324356.
std::uint32_t littleEndianWordAt(const unsigned char* bytes) noexcept
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
           | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool isXmlSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The name is a view into the text being parsed, while the value is an owned string, because
// references such as "&amp;" make it differ from the source bytes.
struct StateAttribute
{
    std::string_view name;
    std::string value;
};

// One pass over the text; every read checks the end first.
class StateTextReader
{
public:
    explicit StateTextReader(std::string_view text) noexcept : text(text) {}

    std::optional<juce::ValueTree> readTree(const juce::Identifier& rootType)
    {
        skipSpace();
        if (take("<?xml") && ! declaration())
            return std::nullopt;
        skipSpace();
        if (! take("<"))
            return std::nullopt;
        const auto rootName = name();
        std::vector<StateAttribute> attributes;
        if (rootName.empty() || ! readAttributes(attributes))
            return std::nullopt;
        // The tag is compared before a tree is created, exactly and with case, so a block saved by
        // another kind of effect is turned down here.
        if (rootName != std::string_view(rootType.toString().toRawUTF8()))
            return std::nullopt;
        juce::ValueTree root(rootType);
        setProperties(root, attributes);
        if (! take("/>"))
        {
            // The order matters: readChildren consumes the "</" that ends the child list, and
            // endTag then expects only the name and ">".
            if (! take(">") || ! readChildren(root) || ! endTag(rootName))
                return std::nullopt;
        }
        skipSpace();
        // Only white space may follow the root element; a second root or a trailing comment makes
        // the whole text invalid.
        if (at != text.size())
            return std::nullopt;
        return root;
    }

private:
    bool take(std::string_view expected) noexcept
    {
        // Near the end substr returns a shorter view, which compares unequal, so a token cut off
        // by the end is simply not taken. The position must never pass the text's size: substr
        // would throw, and this method is noexcept.
        if (text.substr(at, expected.size()) != expected)
            return false;
        at += expected.size();
        return true;
    }

    bool skipSpace() noexcept
    {
        const auto from = at;
        while (at < text.size() && isXmlSpace(text[at]))
            ++at;
        return at > from;
    }

    // Empty when no name starts here.
    std::string_view name() noexcept
    {
        const auto from = at;
        if (at < text.size() && (isAsciiLetter(text[at]) || text[at] == '_'))
            ++at;
        else
            return {};
        // The loop may run one character past the limit so that the check below can tell the cases
        // apart: a name of 255 characters passes, one of 256 is refused instead of being split.
        // Only ASCII gets through, which the later conversions to JUCE strings rely on.
        while (at < text.size() && at - from <= longestName
               && (isAsciiLetter(text[at]) || isAsciiDigit(text[at]) || text[at] == '_' || text[at] == '-'
                   || text[at] == '.'))
            ++at;
        if (at - from > longestName)
            return {};
        return text.substr(from, at - from);
    }

    // Attributes up to (not including) "/>", ">" or "?>"; each needs the white space before it.
    bool readAttributes(std::vector<StateAttribute>& attributes)
    {
        for (;;)
        {
            const bool spaced = skipSpace();
            if (at >= text.size())
                return false;
            const char next = text[at];
            // The end mark is left unread and its kind isn't judged here. The caller takes the one
            // it expects, so an element closed with "?>" fails there.
            if (next == '/' || next == '>' || next == '?')
                return true;
            const auto attributeName = name();
            // White space is optional before an end mark but required before a name, so a="1"b="2"
            // is refused at b.
            if (! spaced || attributeName.empty())
                return false;
            for (const auto& earlier : attributes)
                if (earlier.name == attributeName)
                    return false;
            skipSpace();
            if (! take("="))
                return false;
            skipSpace();
            std::string value;
            if (! quotedValue(value))
                return false;
            attributes.push_back({ attributeName, std::move(value) });
        }
    }

    bool quotedValue(std::string& value)
    {
        if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
            return false;
        const char quote = text[at++];
        while (at < text.size())
        {
            const char c = text[at];
            if (c == quote)
            {
                ++at;
                return true;
            }
            // The writer escapes every control character, so a raw one is damage.
            if (c == '<' || static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c == '&')
            {
                ++at;
                if (! reference(value))
                    return false;
                continue;
            }
            value += c;
            ++at;
        }
        return false;
    }

    // After "&": a named or a numeric character reference and its ";".
    bool reference(std::string& value)
    {
        static constexpr std::pair<std::string_view, char> named[] = {
            { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' },
        };
        // The entities include their ";", so "&amp" without one matches none of them and then
        // fails for want of a "#".
        for (const auto& [entity, character] : named)
            if (take(entity))
            {
                value += character;
                return true;
            }
        if (! take("#"))
            return false;
        const bool hex = take("x");
        char32_t code = 0;
        int digits = 0;
        for (; at < text.size() && text[at] != ';'; ++at, ++digits)
        {
            const char c = text[at];
            int digit = -1;
            if (isAsciiDigit(c))
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            // Eight digits at most keep the sum within 32 bits: hex reaches 0xFFFFFFFF, decimal
            // 99999999. For "&#x41;" the code goes 4, then 4 * 16 + 1 = 65, the letter A. Leading
            // zeros count as digits too.
            if (digit < 0 || digits >= 8)
                return false;
            code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        }
        // Zero, surrogates and values past the last Unicode code point are refused, since none of
        // them can stand as a character in well-formed UTF-8 text.
        if (digits == 0 || ! take(";") || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        tramelo::appendUtf8(value, code);
        return true;
    }

    // After "<?xml": its attributes and "?>"; a named encoding must be UTF-8.
    bool declaration()
    {
        std::vector<StateAttribute> attributes;
        // Without this check a longer target such as "<?xmlfoo" would pass as a declaration,
        // because the caller has matched only the first five characters.
        if (at < text.size() && ! isXmlSpace(text[at]) && text[at] != '?')
            return false;
        if (! readAttributes(attributes) || ! take("?>"))
            return false;
        for (const auto& attribute : attributes)
            if (attribute.name == "encoding"
                && ! juce::String::fromUTF8(attribute.value.data(), static_cast<int>(attribute.value.size()))
                         .equalsIgnoreCase("UTF-8"))
                return false;
        return true;
    }

    // Child elements with attributes only, up to the parent's "</".
    bool readChildren(juce::ValueTree& parent)
    {
        for (;;)
        {
            skipSpace();
            if (take("</"))
                return true;
            if (! take("<"))
                return false;
            const auto childName = name();
            std::vector<StateAttribute> attributes;
            if (childName.empty() || ! readAttributes(attributes))
                return false;
            if (! take("/>"))
            {
                if (! take(">"))
                    return false;
                // An open and close pair with nothing but white space between them equals "/>".
                // Text or a deeper element fails at the "</", so the reader never recurses,
                // however the input is nested.
                skipSpace();
                if (! take("</") || ! endTag(childName))
                    return false;
            }
            juce::ValueTree child(juce::Identifier(juce::String(childName.data(), childName.size())));
            setProperties(child, attributes);
            parent.appendChild(child, nullptr);
        }
    }

    // After "</": the element's own name and ">".
    bool endTag(std::string_view elementName) noexcept
    {
        if (name() != elementName)
            return false;
        skipSpace();
        return take(">");
    }

    static void setProperties(juce::ValueTree& tree, const std::vector<StateAttribute>& attributes)
    {
        // Values stay texts, as JUCE's conversion from XML leaves them.
        for (const auto& attribute : attributes)
            tree.setProperty(juce::Identifier(juce::String(attribute.name.data(), attribute.name.size())),
                             juce::String::fromUTF8(attribute.value.data(), static_cast<int>(attribute.value.size())),
                             nullptr);
    }

    std::string_view text;
    std::size_t at = 0;
};
} // namespace

std::optional<std::string_view> xmlTextOfStateBlock(const void* data, std::size_t size) noexcept
{
    constexpr std::size_t headerSize = 8;
    // A block of exactly eight bytes has no text, so it is refused too; past this line both header
    // words can be read.
    if (data == nullptr || size <= headerSize)
        return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (littleEndianWordAt(bytes) != xmlBlockMagic)
        return std::nullopt;
    // The writer's length leaves out the terminating zero; a length past the
    // block is cut to the block, as JUCE's reader does.
    const auto claimed = static_cast<std::int32_t>(littleEndianWordAt(bytes + 4));
    // The length is read as signed, so a value with the top bit set is negative and gives none, as
    // zero does.
    if (claimed <= 0)
        return std::nullopt;
    // With 108 bytes in the block, a claimed length of 60 gives 60 characters and one of 200 gives
    // 100. The view points into the caller's memory and is valid only as long as that block.
    return std::string_view(reinterpret_cast<const char*>(bytes + headerSize),
                            std::min(size - headerSize, static_cast<std::size_t>(claimed)));
}

bool stateBlockCanBeRestored(const void* data, std::size_t size) noexcept
{
    const auto text = xmlTextOfStateBlock(data, size);
    if (! text.has_value())
        return true;
    const auto claimed = static_cast<std::size_t>(littleEndianWordAt(static_cast<const unsigned char*>(data) + 4));
    // The claimed length is read again because the view is already cut to the block: 100
    // characters against a claim of 200 means the block was cut short. A zero inside the text
    // marks one whose remainder was never filled.
    return text->size() == claimed && text->find('\0') == std::string_view::npos && tramelo::isStrictUtf8(*text)
           && xmlNestsAtMost(*text, deepestStateXml);
}

std::optional<juce::ValueTree> readEffectStateBlock(const void* data, std::size_t size, const juce::Identifier& rootType)
{
    auto text = xmlTextOfStateBlock(data, size);
    if (! text.has_value())
        return std::nullopt;
    // Without a zero, find gives npos and substr keeps the whole text.
    text = text->substr(0, text->find('\0'));
    // The reader copies bytes above ASCII into values unchecked, so the encoding has to be
    // verified before it runs.
    if (! tramelo::isStrictUtf8(*text))
        return std::nullopt;
    return StateTextReader(*text).readTree(rootType);
}

} // namespace tramelo_engine
