/*
 * Builds UUID text from 16 raw bytes, either random ones or the first 16 of a SHA-1 digest. The
 * name-based path turns the namespace text into bytes, appends the name, hashes both and stamps
 * version and variant, so equal inputs give equal UUIDs.
 */
#include "app/core/uuid.h"

#include "app/core/sha.h"
#include "app/core/text_units.h"

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace tramelo
{

namespace
{
std::string formatUuid(const std::uint8_t* bytes)
{
    const auto hex = toLowerHex(bytes, 16);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-"
         + hex.substr(20, 12);
}

} // namespace

std::string uuidV4()
{
    const juce::Uuid uuid; // random, version 4
    return formatUuid(uuid.getRawData());
}

std::string uuidV5(std::string_view namespaceUuid, std::string_view name)
{
    std::string input;
    input.reserve(16 + name.size());
    // Holds the first digit of a pair until its second arrives, -1 in between: "6b" waits as 6,
    // then becomes 6 * 16 + 11 = 107.
    int pending = -1;
    for (const char c : namespaceUuid)
    {
        if (c == '-')
            continue;
        const auto value = hexDigitValue(c);
        if (value < 0)
            throw std::invalid_argument("Invalid namespace UUID");
        if (pending < 0)
            pending = value;
        else
        {
            input.push_back(static_cast<char>(pending * 16 + value));
            pending = -1;
        }
    }
    // A digit still pending means an odd count, which the size alone would miss.
    if (input.size() != 16 || pending >= 0)
        throw std::invalid_argument("Invalid namespace UUID");
    input.append(name);

    auto digest = sha1(input);
    // The high four bits become version 5: 0xA7 turns into 0x57.
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0f) | 0x50);
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3f) | 0x80);
    return formatUuid(digest.data());
}

} // namespace tramelo
