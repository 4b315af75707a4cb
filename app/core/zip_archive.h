#pragma once

#include "embedding/regular_file_reader.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo::zip
{

// A ZIP file that cannot be read, or an entry whose content does not match its
// directory record.
class ZipError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One record of the central directory, as the archive declares it. Nothing in
// it is trusted: the sizes and the CRC are checked while the content is read.
struct ZipEntry
{
    std::string name; // as stored, not normalised
    bool isDirectory = false;
    bool isSymbolicLink = false;
    std::uint16_t method = 0; // 0 stored, 8 deflated
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
};

// Reads the central directory (classic ZIP, no ZIP64) of an open archive: its
// first maximumEntries records, so that a caller with a limit reads one past it.
std::vector<ZipEntry> readDirectory(const RegularFileReader& archive, std::size_t maximumEntries = 0xffff);

// Inflates one entry into out. Stops with ZipError as soon as the content grows
// past the declared size, and when it ends short or its CRC-32 differs, so a
// forged directory never writes more than it declared. A write that out
// refuses is a FileSystemError with the system's error number.
void extractEntry(const RegularFileReader& archive, const ZipEntry& entry, std::ostream& out);

// Writes archives in memory: the demo generator's bundles and test fixtures.
class ZipWriter
{
public:
    void addFile(const std::string& name, const std::string& content, bool deflate = true);
    void addDirectory(const std::string& name);
    void addSymbolicLink(const std::string& name, const std::string& target);
    // An entry whose directory record declares declaredSize whatever the content
    // holds: forged archives for the importer's checks.
    void addForgedFile(const std::string& name, const std::string& content, std::uint64_t declaredSize);

    // The whole archive. Entries keep the order they were added in.
    std::string finish() const;

private:
    struct Record
    {
        ZipEntry entry;
        std::string data; // as stored (compressed when deflated)
        std::uint32_t externalAttributes = 0;
    };
    std::vector<Record> records;
};

} // namespace tramelo::zip
