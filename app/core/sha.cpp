/*
 * Computes SHA-256 and SHA-1 digests and writes bytes as hex or URL-style base64. SHA-256 goes
 * through an OpenSSL context that is fed in pieces and then finished, which the one-shot and file
 * functions build on. SHA-1 is worked out here by hand, on a padded copy of the whole input.
 */
#include "app/core/sha.h"

#include "app/core/file_system.h"

#include "app/core/file_handle.h"
#include "embedding/regular_file_reader.h"

#include <juce_core/juce_core.h>
#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramelo
{

std::string toLowerHex(const std::uint8_t* data, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i)
    {
        // High half first: 0x3f gives "3f".
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 0x0f]);
    }
    return text;
}

// Bytes fb ff encode as "+/8=" and come out as "-_8".
std::string base64UrlWithoutPadding(const std::uint8_t* data, std::size_t size)
{
    auto text = juce::Base64::toBase64(data, size).toStdString();
    while (! text.empty() && text.back() == '=')
        text.pop_back();
    for (auto& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

// OpenSSL's, which uses the processor's SHA instructions where it has them.
struct Sha256Hasher::Context
{
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> state { EVP_MD_CTX_new(), EVP_MD_CTX_free };
};

Sha256Hasher::Sha256Hasher() : context(std::make_unique<Context>())
{
    // The null test comes first, so a failed allocation is not passed on to the init call.
    if (context->state == nullptr || EVP_DigestInit_ex(context->state.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256Hasher::~Sha256Hasher() = default;

// Pieces may be split anywhere: the digest depends only on the bytes in order.
void Sha256Hasher::add(std::string_view bytes)
{
    if (EVP_DigestUpdate(context->state.get(), bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 failed");
}

// Ends the calculation: call it once, and add nothing afterwards, as the context is not
// initialised again.
std::array<std::uint8_t, 32> Sha256Hasher::finish()
{
    std::array<std::uint8_t, 32> out {};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context->state.get(), out.data(), &length) != 1 || length != out.size())
        throw std::runtime_error("SHA-256 failed");
    return out;
}

std::string Sha256Hasher::finishHex()
{
    const auto digest = finish();
    return toLowerHex(digest.data(), digest.size());
}

std::array<std::uint8_t, 32> sha256(std::string_view bytes)
{
    Sha256Hasher digest;
    digest.add(bytes);
    return digest.finish();
}

std::string sha256Hex(std::string_view bytes)
{
    const auto digest = sha256(bytes);
    return toLowerHex(digest.data(), digest.size());
}

std::string sha256HexOfFile(const std::filesystem::path& file)
{
    // A regular file only: a FIFO in a source's place would hold the caller
    // waiting for a writer for ever.
    struct ::stat info {};
    FileHandle input(openFollowedRegularFile(file, info));
    if (input.get() < 0)
        throw FileSystemError("Could not open", file, errno);
    Sha256Hasher digest;
    // Reads 64 KiB at a time, so memory use does not grow with the file.
    std::vector<char> block(1 << 16);
    for (;;)
    {
        const auto count = ::read(input.get(), block.data(), block.size());
        // A signal interrupted the read before any data came; it is tried again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw FileSystemError("Could not read", file, errno);
        if (count == 0)
            break;
        // Only the bytes just read count, as a read may fill less than the block.
        digest.add(std::string_view(block.data(), static_cast<std::size_t>(count)));
    }
    return digest.finishHex();
}

namespace
{
// Bits must be 1 to 31, since shifting by 32 is undefined; callers use 1, 5 and 30. Rotating
// 0x80000001 by 1 gives 0x00000003.
constexpr std::uint32_t rotateLeft(std::uint32_t value, int bits) noexcept
{
    return (value << bits) | (value >> (32 - bits));
}
} // namespace

std::array<std::uint8_t, 20> sha1(std::string_view bytes)
{
    std::uint32_t h[5] = { 0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u };

    std::string message(bytes);
    // Taken from the input, before the padding lengthens the message.
    const auto bitLength = static_cast<std::uint64_t>(bytes.size()) * 8;
    message.push_back(static_cast<char>(0x80));
    // Leaves 8 bytes of the last block for the length. A 3-byte input gets 0x80 and 52 zeros,
    // making 64 bytes in all; a 56-byte one no longer fits and grows to 128.
    while (message.size() % 64 != 56)
        message.push_back('\0');
    // Big-endian: for 3 bytes the length is 24 bits, so the last byte is 0x18.
    for (int i = 7; i >= 0; --i)
        message.push_back(static_cast<char>((bitLength >> (i * 8)) & 0xff));

    for (std::size_t chunk = 0; chunk < message.size(); chunk += 64)
    {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i)
        {
            // Read as unsigned, or bytes from 0x80 up would be sign-extended and spoil the word.
            const auto* p = reinterpret_cast<const std::uint8_t*>(message.data() + chunk + static_cast<std::size_t>(i) * 4);
            w[i] = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
        }
        for (int i = 16; i < 80; ++i)
            w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

        // Working copies; h keeps the state from before this block, which is added back after the
        // rounds.
        auto a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i)
        {
            std::uint32_t f, k;
            if (i < 20)
                f = (b & c) | (~b & d), k = 0x5A827999u;
            else if (i < 40)
                f = b ^ c ^ d, k = 0x6ED9EBA1u;
            else if (i < 60)
                f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
            else
                f = b ^ c ^ d, k = 0xCA62C1D6u;
            // Unsigned sums wrap modulo 2^32, as SHA-1 requires.
            const auto temp = rotateLeft(a, 5) + f + e + k + w[i];
            // Shifted from the end backwards, so that each variable takes its neighbour's old
            // value.
            e = d;
            d = c;
            c = rotateLeft(b, 30);
            b = a;
            a = temp;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }

    std::array<std::uint8_t, 20> digest {};
    // Writes each word high byte first: 0x67452301 would become 67 45 23 01.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[static_cast<std::size_t>(i * 4 + j)] = static_cast<std::uint8_t>((h[i] >> (24 - j * 8)) & 0xff);
    return digest;
}

} // namespace tramelo
