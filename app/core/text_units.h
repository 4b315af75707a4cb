#pragma once

#include "embedding/ascii_case.h"   // lowerAscii, upperAscii: every keyword table of the documents is ASCII

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

// One code point decoded strictly from UTF-8: overlong forms, surrogates and
// values past U+10FFFF are malformed, read as U+FFFD of one byte.
struct Utf8Point
{
    char32_t codePoint = 0xFFFD;
    std::size_t byteLength = 1;
    bool valid = false;
};

Utf8Point decodeUtf8At(std::string_view text, std::size_t at) noexcept;

// Texts are UTF-8 here, but the design counts "characters" as UTF-16 code
// units; these helpers measure and cut in those units without ever splitting
// a code point. Malformed bytes count as one unit each (U+FFFD).
std::size_t utf16Length(std::string_view text) noexcept;

// The longest prefix whose UTF-16 length is at most maxUnits; a character
// that would straddle the limit is left out whole (see below).
std::string_view utf16Prefix(std::string_view text, std::size_t maxUnits) noexcept;
// The longest prefix of at most maxBytes that ends between two characters as
// a reader sees them: a letter and its marks, a Hangul syllable typed as
// jamo, a flag, an emoji sequence are each one, and cutting inside one would
// change what is left. Malformed bytes are a character each.
std::string_view wholeCharactersPrefix(std::string_view text, std::size_t maxBytes) noexcept;

// The text with each malformed byte as U+FFFD, as the JSON writer stores it.
std::string withMalformedUtf8Replaced(std::string_view text);

// The white space the application has always trimmed and collapsed: ASCII
// space and controls 9..13, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000 and U+FEFF.
bool isWhiteSpace(char32_t c) noexcept;

// Trims that white space at both ends.
std::string_view trimmedView(std::string_view text) noexcept;
std::string trimmed(std::string_view text);
bool isBlank(std::string_view text) noexcept;

// Orders texts by their UTF-16 code units, as the design's sorts do.
int compareUtf16(std::string_view a, std::string_view b) noexcept;

// Lower case of every script, for matching names people typed; malformed
// bytes stay as they are.
std::string lowerCased(std::string_view text);
// Each letter as the lower case of its upper case, so the letters whose upper
// case is another letter's ("ς" and "σ", "ſ" and "s", "ı" and "i", "µ" and
// "μ", "ϕ" and "φ" and the rest) fold as that letter: the names a vfat or
// exFAT folder holds as one file fold to one text.
std::string fileNameFolded(std::string_view text);
// Trimmed and lower-cased: how e-mails, user names and codes are compared.
std::string lowerTrimmed(std::string_view text);

// Replaces every occurrence, scanning on past each inserted text, so a
// replacement holding `from` is not replaced again. An empty `from` does nothing.
void replaceAll(std::string& text, std::string_view from, std::string_view to);

// The value of one hexadecimal digit of either case; -1 for any other character.
int hexDigitValue(char c) noexcept;

// Percent-escapes decoded as UTF-8; none for a broken escape or bytes that
// are not UTF-8.
std::optional<std::string> percentDecodedUtf8(std::string_view text);

// A URI component: letters, digits and - _ . ! ~ * ' ( ) as they are, every
// other byte of the UTF-8 text as a percent-escape with upper-case digits.
std::string percentEncodedUriComponent(std::string_view text);
// Letters, digits and the kept characters as they are, every other byte as a
// percent-escape with upper-case digits.
std::string percentEncoded(std::string_view text, std::string_view kept);

} // namespace tramelo
