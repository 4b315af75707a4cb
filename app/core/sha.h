#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tramelo
{

// SHA-256 of bytes given in parts, for data never held whole.
class Sha256Hasher
{
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void add(std::string_view bytes);
    // The digest of everything added; the hasher is used up.
    std::array<std::uint8_t, 32> finish();
    std::string finishHex();

private:
    struct Context;
    std::unique_ptr<Context> context;
};

// SHA-256 of the bytes.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256Hex(std::string_view bytes);

// Lower-case hexadecimal SHA-256 of a file, streamed so large files need constant memory.
std::string sha256HexOfFile(const std::filesystem::path& file);

// SHA-1 of the bytes; only for name-based UUIDs, never for integrity.
std::array<std::uint8_t, 20> sha1(std::string_view bytes);

std::string toLowerHex(const std::uint8_t* data, std::size_t size);

// URL-safe Base64 ("-" and "_") without "=" padding.
std::string base64UrlWithoutPadding(const std::uint8_t* data, std::size_t size);

} // namespace tramelo
