#pragma once

#include "tests/support/repeated_text.h"

#include <string>
#include <vector>

namespace tramelo::testing
{

// Audio file names within 3 bytes of the 255 a folder entry holds, in plain
// ASCII and in three-byte Hangul, and the names a free-name counter makes
// of them: " #1" pushes each past the limit, " #10" one byte further, and
// the Hangul stem loses a whole character more for the extra digit.
struct LongAudioFileName
{
    const char* script;
    std::string stem;     // stem + ".wav" fits as it is
    std::string first;    // the " #1" name
    std::string tenth;    // the " #10" name
};

inline std::vector<LongAudioFileName> longAudioFileNames()
{
    const auto hangul = [](int count) { return repeatedText("\xea\xb0\x80", count); };
    return {
        { "ASCII, 253 bytes", std::string(249, 'a'), std::string(248, 'a') + " #1.wav", std::string(247, 'a') + " #10.wav" },
        { "Hangul, 255 bytes", "Take " + hangul(82), "Take " + hangul(81) + " #1.wav", "Take " + hangul(80) + " #10.wav" },
    };
}

} // namespace tramelo::testing
