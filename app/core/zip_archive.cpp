/*
 * Reads ZIP archives piecewise through a random-access reader and builds small ones in memory.
 * Reading takes two steps: readDirectory finds the end record, walks the central directory and
 * returns entries, then extractEntry uses one of them to find and stream its data. Sizes and the
 * CRC come from the central directory and are checked against the bytes really produced. ZipWriter
 * collects records, already compressed, and finish lays them out as local headers with data,
 * central directory and end record. ZIP64 is refused, and only stored and deflated entries can be
 * extracted.
 */
#include "app/core/zip_archive.h"

#include "embedding/file_system_error.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

namespace tramelo::zip
{
namespace
{

constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::uint32_t centralHeaderSignature = 0x02014b50;
constexpr std::uint32_t endOfDirectorySignature = 0x06054b50;
constexpr std::size_t endOfDirectorySize = 22;
constexpr std::size_t maximumCommentSize = 0xffff;
constexpr std::size_t chunkSize = 1 << 20;
constexpr std::uint16_t madeByUnix = 3;
constexpr std::uint32_t unixTypeMask = 0170000;
constexpr std::uint32_t unixSymbolicLink = 0120000;
constexpr std::uint32_t unixDirectory = 0040000;
constexpr std::uint32_t unixRegularFile = 0100000;

// Goes from the last byte to the first, so the bytes 50 4b 03 04 give 0x04034b50. The result holds
// at most four bytes.
std::uint32_t readLe(const unsigned char* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// Lowest byte first, the reverse of readLe: 0x21 in two bytes is written as 21 00. Higher bytes of
// value that don't fit are dropped.
void appendLe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Turns a short read into a ZipError, so callers can index the returned bytes without checking
// their length again.
std::string readExactly(const RegularFileReader& in, std::uint64_t offset, std::size_t size)
{
    std::string bytes(size, '\0');
    if (in.readAt(offset, bytes.data(), size) != size)
        throw ZipError("Invalid ZIP archive: unexpected end of file");
    return bytes;
}

// Passing the previous result as crc continues a checksum over several chunks; 0 starts a new one.
std::uint32_t crcOf(const char* data, std::size_t size, std::uint32_t crc = 0)
{
    return static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

std::string deflateRaw(const std::string& content)
{
    z_stream stream {};
    // Negative window bits select raw deflate without the zlib header and trailer, which is the
    // form ZIP stores.
    if (::deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ZipError("Could not start the ZIP compressor");
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete; the
    // string is cut to the real size afterwards.
    std::string out(::deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const auto result = ::deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    ::deflateEnd(&stream);
    // Tested after deflateEnd, so throwing here doesn't leak the compressor's state.
    if (result != Z_STREAM_END)
        throw ZipError("Could not compress a ZIP entry");
    return out;
}

} // namespace

std::vector<ZipEntry> readDirectory(const RegularFileReader& archive, std::size_t maximumEntries)
{
    const auto length = archive.size();
    if (length < endOfDirectorySize)
        throw ZipError("Invalid ZIP archive: no end of central directory");

    // The end record sits in the last 22 bytes plus a comment of up to 64 KiB.
    const auto tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(length, endOfDirectorySize + maximumCommentSize));
    const auto tail = readExactly(archive, length - tailSize, tailSize);
    const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data());
    std::size_t end = std::string::npos;
    // Searches backwards from the last place a whole record fits, so the signature nearest the end
    // wins. With a 22-byte tail only i = 0 is tried.
    for (std::size_t i = tailSize - endOfDirectorySize + 1; i-- > 0;)
    {
        if (readLe(bytes + i, 4) == endOfDirectorySignature)
        {
            end = i;
            break;
        }
    }
    if (end == std::string::npos)
        throw ZipError("Invalid ZIP archive: no end of central directory");

    const auto entryCount = readLe(bytes + end + 10, 2);
    const auto directorySize = readLe(bytes + end + 12, 4);
    const auto directoryOffset = readLe(bytes + end + 16, 4);
    // These all-ones values say that the real numbers are in ZIP64 records, which are not read
    // here.
    if (entryCount == 0xffff || directorySize == 0xffffffff || directoryOffset == 0xffffffff)
        throw ZipError("Unsupported ZIP archive: ZIP64");
    // Added in 64 bits, since two 32-bit fields could wrap round and pass the test.
    if (static_cast<std::uint64_t>(directoryOffset) + directorySize > length)
        throw ZipError("Invalid ZIP archive: central directory out of range");

    // Record by record, and never more than the caller can use: a forged count
    // or directory size costs no memory.
    const std::uint64_t directoryEnd = static_cast<std::uint64_t>(directoryOffset) + directorySize;
    std::uint64_t position = directoryOffset;
    std::vector<ZipEntry> entries;
    // Entries of one archive never share their bytes, so together they hold no
    // more than the file: records that all point at the same data would make
    // every one of them inflate it again.
    std::uint64_t compressedTotal = 0;
    // An archive with more entries than maximumEntries is no error: the first ones are returned
    // and the rest are left unread.
    const auto wanted = std::min<std::size_t>(entryCount, maximumEntries);
    entries.reserve(std::min<std::size_t>(wanted, 1024));
    for (std::size_t index = 0; index < wanted; ++index)
    {
        // 46 bytes is the fixed part of a central record; name, extra field and comment follow it
        // and are checked separately once their lengths are known.
        if (position + 46 > directoryEnd)
            throw ZipError("Invalid ZIP archive: damaged central directory");
        const auto fixed = readExactly(archive, position, 46);
        const auto* header = reinterpret_cast<const unsigned char*>(fixed.data());
        if (readLe(header, 4) != centralHeaderSignature)
            throw ZipError("Invalid ZIP archive: damaged central directory");
        const auto nameLength = readLe(header + 28, 2);
        const auto extraLength = readLe(header + 30, 2);
        const auto commentLength = readLe(header + 32, 2);
        if (position + 46 + nameLength + extraLength + commentLength > directoryEnd)
            throw ZipError("Invalid ZIP archive: damaged central directory");

        ZipEntry entry;
        entry.name = readExactly(archive, position + 46, nameLength);
        entry.method = static_cast<std::uint16_t>(readLe(header + 10, 2));
        entry.crc32 = readLe(header + 16, 4);
        entry.compressedSize = readLe(header + 20, 4);
        entry.uncompressedSize = readLe(header + 24, 4);
        entry.localHeaderOffset = readLe(header + 42, 4);
        compressedTotal += entry.compressedSize;
        // For a file of 1000 bytes, two records claiming 600 each reach 1200 and are refused,
        // though either alone would pass.
        if (compressedTotal > length)
            throw ZipError("Invalid ZIP archive: entries overlap or run past its end");
        const auto madeBy = readLe(header + 4, 2) >> 8;
        const auto externalAttributes = readLe(header + 38, 4);
        // The upper 16 bits are a Unix mode only if the high byte of "made by" says Unix; for
        // other systems the mode counts as 0 and can't mark a link or folder.
        const auto unixMode = madeBy == madeByUnix ? externalAttributes >> 16 : 0u;
        entry.isSymbolicLink = (unixMode & unixTypeMask) == unixSymbolicLink;
        // The link test wins, so a link whose name ends in a slash is not also a directory.
        // Otherwise any one sign is enough: a trailing slash or backslash, the Unix type, or the
        // DOS directory bit 0x10.
        entry.isDirectory = ! entry.isSymbolicLink
                            && (entry.name.ends_with("/") || entry.name.ends_with("\\") || (unixMode & unixTypeMask) == unixDirectory
                                || (externalAttributes & 0x10) != 0);
        entries.push_back(std::move(entry));
        position += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

// Streams the entry to out in chunks, so memory use doesn't grow with its size. Length and CRC are
// known only at the end: when this throws, out may already hold part of the content.
void extractEntry(const RegularFileReader& archive, const ZipEntry& entry, std::ostream& out)
{
    const auto local = readExactly(archive, entry.localHeaderOffset, 30);
    const auto* header = reinterpret_cast<const unsigned char*>(local.data());
    if (readLe(header, 4) != localHeaderSignature)
        throw ZipError("Invalid ZIP archive: damaged entry " + entry.name);
    // The name and extra lengths are read from the local header because its extra field may differ
    // in length from the central directory's.
    const auto dataOffset = entry.localHeaderOffset + 30 + readLe(header + 26, 2) + readLe(header + 28, 2);
    std::uint64_t position = dataOffset;

    std::vector<char> input(chunkSize);
    std::vector<char> output(chunkSize);
    std::uint64_t compressedLeft = entry.compressedSize;
    std::uint64_t written = 0;
    std::uint32_t crc = 0;
    auto emit = [&](const char* data, std::size_t size) {
        // Checked before writing, so out never gets more than the declared size: with 10 declared
        // and 8 written, a chunk of 3 is refused. As written never passes the declared size, the
        // subtraction can't wrap.
        if (size > entry.uncompressedSize - written)
            throw ZipError("Damaged ZIP entry (larger than declared): " + entry.name);
        written += size;
        crc = crcOf(data, size, crc);
        out.write(data, static_cast<std::streamsize>(size));
        // The archive is sound, the destination is not (a full disk): the
        // caller tells the user that, not that the file is damaged.
        if (! out)
            throw FileSystemError("Could not write ZIP entry " + entry.name, {}, errno);
    };
    auto readChunk = [&]() -> std::size_t {
        // Capped by what is left of this entry, so reading never runs into the next one.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(compressedLeft, chunkSize));
        const auto got = archive.readAt(position, input.data(), want);
        if (got != want)
            throw ZipError("Invalid ZIP archive: unexpected end of file");
        position += got;
        compressedLeft -= got;
        return got;
    };

    if (entry.method == 0)
    {
        while (compressedLeft > 0)
        {
            const auto got = readChunk();
            emit(input.data(), got);
        }
    }
    else if (entry.method == 8)
    {
        z_stream stream {};
        if (::inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            throw ZipError("Could not start the ZIP decompressor");
        // Frees the decompressor on every way out, including exceptions thrown by readChunk and
        // emit.
        struct End
        {
            z_stream* s;
            ~End() { ::inflateEnd(s); }
        } end { &stream };
        int result = Z_OK;
        while (result != Z_STREAM_END)
        {
            // Refills only when the input is used up, because readChunk overwrites the buffer that
            // next_in points into.
            if (stream.avail_in == 0 && compressedLeft > 0)
            {
                stream.avail_in = static_cast<uInt>(readChunk());
                stream.next_in = reinterpret_cast<Bytef*>(input.data());
            }
            // The whole output buffer is free again each round, as emit has already written out
            // the previous one.
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = static_cast<uInt>(output.size());
            result = ::inflate(&stream, Z_NO_FLUSH);
            // With all input taken, the decompressor may still hold output (a
            // match cut by the full buffer): only a call that can make no
            // progress at all says the data ended early.
            if (result == Z_BUF_ERROR)
                throw ZipError("Damaged ZIP entry (truncated): " + entry.name);
            if (result != Z_OK && result != Z_STREAM_END)
                throw ZipError("Damaged ZIP entry: " + entry.name);
            emit(output.data(), output.size() - stream.avail_out);
        }
    }
    else
    {
        throw ZipError("Unsupported ZIP compression method in " + entry.name);
    }

    // emit has ruled out too many bytes, so a difference here means too few.
    if (written != entry.uncompressedSize)
        throw ZipError("Damaged ZIP entry (shorter than declared): " + entry.name);
    if (crc != entry.crc32)
        throw ZipError("Damaged ZIP entry (CRC mismatch): " + entry.name);
}

void ZipWriter::addFile(const std::string& name, const std::string& content, bool deflate)
{
    Record record;
    record.entry.name = name;
    record.entry.crc32 = crcOf(content.data(), content.size());
    record.entry.uncompressedSize = content.size();
    record.entry.method = deflate ? 8 : 0;
    record.data = deflate ? deflateRaw(content) : content;
    // The mode goes in the upper 16 bits, where readDirectory looks for it: 0100644 is 0x81A4,
    // stored as 0x81A40000.
    record.externalAttributes = (unixRegularFile | 0644u) << 16;
    records.push_back(std::move(record));
}

void ZipWriter::addDirectory(const std::string& name)
{
    Record record;
    record.entry.name = name.ends_with("/") ? name : name + "/";
    record.entry.isDirectory = true;
    // Marked both ways, by Unix type and by DOS bit 0x10, for readers that know only one of them.
    record.externalAttributes = ((unixDirectory | 0755u) << 16) | 0x10;
    records.push_back(std::move(record));
}

void ZipWriter::addSymbolicLink(const std::string& name, const std::string& target)
{
    // A link is stored as a file whose content is the target path; only the mode set on the record
    // just added makes it a link.
    addFile(name, target, false);
    records.back().externalAttributes = (unixSymbolicLink | 0777u) << 16;
}

// Data and CRC stay true and only the declared size differs, so extractEntry fails with "larger
// than declared" or "shorter than declared", depending on the direction.
void ZipWriter::addForgedFile(const std::string& name, const std::string& content, std::uint64_t declaredSize)
{
    addFile(name, content, true);
    records.back().entry.uncompressedSize = declaredSize;
}

// Changes no record, so it can be called again, and gives the same bytes for the same records.
std::string ZipWriter::finish() const
{
    std::string out;
    std::string directory;
    for (const auto& record : records)
    {
        const auto& entry = record.entry;
        // Taken before the local header is appended, since the central record must point at that
        // header's first byte.
        const auto offset = static_cast<std::uint32_t>(out.size());
        // The 26 bytes both headers share in the same order. With the signature the local header
        // comes to 30 bytes; the central one has 2 bytes before them and 14 after, 46 in all, the
        // sizes the reading side expects.
        auto common = [&](std::string& header) {
            appendLe(header, 20, 2); // version needed
            appendLe(header, 0, 2);  // flags
            appendLe(header, entry.method, 2);
            appendLe(header, 0, 2);      // time: fixed, so the same input gives the same bytes
            appendLe(header, 0x21, 2);   // date: 1980-01-01
            appendLe(header, entry.crc32, 4);
            // Measured from the bytes held, as the add methods don't set entry.compressedSize.
            appendLe(header, static_cast<std::uint32_t>(record.data.size()), 4);
            appendLe(header, static_cast<std::uint32_t>(entry.uncompressedSize), 4);
            appendLe(header, static_cast<std::uint32_t>(entry.name.size()), 2);
            appendLe(header, 0, 2); // extra
        };
        appendLe(out, localHeaderSignature, 4);
        common(out);
        out += entry.name;
        out += record.data;

        appendLe(directory, centralHeaderSignature, 4);
        // The high byte 3 says Unix, without which readDirectory would ignore the mode in the
        // external attributes.
        appendLe(directory, (madeByUnix << 8) | 20, 2);
        common(directory);
        appendLe(directory, 0, 2); // comment
        appendLe(directory, 0, 2); // disk
        appendLe(directory, 0, 2); // internal attributes
        appendLe(directory, record.externalAttributes, 4);
        appendLe(directory, offset, 4);
        directory += entry.name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    appendLe(out, endOfDirectorySignature, 4);
    appendLe(out, 0, 2);
    appendLe(out, 0, 2);
    // Written twice, as the count on this disk and in total. From 65535 records on it stays at
    // 0xffff, which readDirectory refuses as ZIP64.
    appendLe(out, static_cast<std::uint32_t>(std::min<std::size_t>(records.size(), 0xffff)), 2);
    appendLe(out, static_cast<std::uint32_t>(std::min<std::size_t>(records.size(), 0xffff)), 2);
    appendLe(out, static_cast<std::uint32_t>(directory.size()), 4);
    appendLe(out, directoryOffset, 4);
    // A comment length of zero ends the record at exactly 22 bytes.
    appendLe(out, 0, 2);
    return out;
}

} // namespace tramelo::zip
