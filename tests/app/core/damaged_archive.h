#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace tramelo::test_fixtures
{

// Damage an archive from outside can carry: changed bytes, length and offset
// fields set to extremes, cut or repeated runs.
inline std::string damagedArchive(std::string bytes, std::mt19937& random)
{
    static const std::uint32_t extremes[] = { 0, 1, 0x7fffffff, 0xfffffffe, 0xffffffff, 0x0000ffff };
    for (unsigned edits = 1 + random() % 3; edits > 0 && ! bytes.empty(); --edits)
    {
        const auto at = random() % bytes.size();
        switch (random() % 5)
        {
            case 0: bytes[at] = static_cast<char>(random() % 256); break;
            case 1:
            {
                const auto value = extremes[random() % std::size(extremes)];
                for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
                break;
            }
            case 2: bytes.resize(at); break;
            case 3: bytes[at] = "./\\\0:"[random() % 5]; break;   // path separators and dots, where names are
            default: bytes.insert(at, bytes.substr(at, random() % 64)); break;
        }
    }
    return bytes;
}

} // namespace tramelo::test_fixtures
