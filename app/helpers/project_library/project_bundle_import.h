#pragma once

#include "app/core/zip_archive.h"
#include "app/helpers/project_json_text.h"
#include "embedding/async/task.h"
#include "embedding/media_tool_input.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{

// Turns a ".tramelo" bundle (a ZIP with "project.json", "meta.json", "audio/",
// optionally "compatibility/" and "comments.json") into a new project folder.
//
// Bundles come from outside, so the archive is checked against fixed limits and a
// closed list of entry names before anything is written, every entry is inflated
// on a worker into a fresh private folder (never a shared temporary folder), each
// entry is stopped as soon as it grows past its declared size and its CRC-32 is
// checked. The new project folder gets the document only at the very end; any
// earlier failure removes it and the unpacking folder.

enum class ImportAudioStrategy
{
    convertFlacToWav48k, // ".flac" becomes 16-bit 48 kHz "<stem>.wav"; other files copied
    keepAsBundled        // every file copied unchanged
};

// The commit of a verified cloud download. Cloud projects land later: nothing
// implements this yet, and an import without one is a local import.
class CloudProjectImportContext
{
public:
    virtual ~CloudProjectImportContext() = default;
    virtual std::optional<std::string> accountId() const = 0;
    // Throws when the operation was cancelled or the account changed.
    virtual void check() = 0;
    virtual void apply(Json& document) = 0;
    virtual void prepareCommit(const std::filesystem::path& projectDir, Json& document) = 0;
    virtual void didCommit(const std::filesystem::path& projectDir) = 0;
};

struct BundleImportOptions
{
    std::shared_ptr<CloudProjectImportContext> cloudContext;
    std::optional<std::filesystem::path> managedCacheRoot;
    bool isCloudDownload = false;
    std::optional<std::string> cloudWorkspaceId;
    std::optional<std::string> cloudOrganizationId;
};

// The disk one import may hold at once: the unpacked bundle, the audio
// converted from it and every copy made while a move crosses file systems
// draw on the same bytes, so an import never holds more than the bundle's
// expansion limit. A file renamed into the project takes nothing more; what
// the import no longer holds (a source consumed from the unpacking folder) is
// given back.
class ImportDiskBudget
{
public:
    explicit ImportDiskBudget(std::uintmax_t total) noexcept : left(total) {}

    std::uintmax_t remaining() const noexcept { return left; }
    // Throws "Bundle expands beyond the safe import limit" when bytes do not fit.
    void charge(std::uintmax_t bytes);
    void release(std::uintmax_t bytes) noexcept { left += bytes; }

private:
    std::uintmax_t left;
};

struct ValidatedArchiveEntry
{
    zip::ZipEntry entry;
    std::string normalizedName;
};

class ProjectBundleImport
{
public:
    static constexpr std::uint64_t maximumBundleBytes = 536870912;     // 512 MiB
    static constexpr std::size_t maximumEntries = 512;
    static constexpr std::uint64_t maximumExpandedBytes = 1073741824;  // 1 GiB
    // Each JSON entry ("project.json" and the other documents): read whole
    // and decoded in memory, where a value takes many times its text, so a
    // document entry is bounded far below the bundle's expansion limit.
    static constexpr std::uint64_t maximumDocumentBytes = 67108864;    // 64 MiB
    static constexpr int audioConversionTimeoutMs = 10 * 60 * 1000;

    // Message thread. The new project folder.
    static async::Task<std::filesystem::path> importTrameloBundle(ImportAudioStrategy strategy,
                                                                  std::filesystem::path bundle,
                                                                  BundleImportOptions options = {});

    //==== Blocking building blocks: call them on a worker.
    static std::vector<ValidatedArchiveEntry> decodeValidatedArchive(const RegularFileReader& input);
    // Every file entry is charged to the budget before it is written.
    static void extractValidatedArchive(const std::filesystem::path& bundle, const std::filesystem::path& destination,
                                        ImportDiskBudget& budget);
    static std::string normalizeArchiveEntryName(const std::string& name);
    static bool isAllowedArchivePath(const std::string& normalizedName, bool isDirectory);
    static std::filesystem::path resolveExtractPath(const std::filesystem::path& destination, const std::string& normalizedName);
    static Json readIncomingProjectJson(const std::filesystem::path& unpacked);
    // The file names written into the project's "audio" folder. Each source
    // is taken out of the unpacking folder: a conversion, and a move that has
    // to copy across file systems, draw on the import's budget, past which the
    // import stops with "Bundle expands beyond the safe import limit", and the
    // consumed source's bytes are given back.
    static std::set<std::string> materializeImportedAudio(ImportAudioStrategy strategy,
                                                          const std::filesystem::path& projectDir,
                                                          Json& document,
                                                          const std::filesystem::path& unpacked,
                                                          ImportDiskBudget& budget);
    // The files are moved out of the unpacking folder; a move that has to copy
    // across file systems is charged to the import's budget.
    static void copyIncomingCompatibilityIfPresent(const std::filesystem::path& projectDir,
                                                   const Json& document,
                                                   bool strict,
                                                   const std::filesystem::path& unpacked,
                                                   ImportDiskBudget& budget);
    // FLAC to 16-bit 48 kHz WAV through the media tool, bounded by what the FLAC
    // declares and by the expansion limit; nothing is left at target or beside
    // it when the conversion fails or goes past its bound.
    static void convertFlacToWav48k(const std::filesystem::path& source, const std::filesystem::path& target,
                                    std::uintmax_t budget = maximumExpandedBytes);
    static void convertFlacToWav48k(const MediaToolInput& source, const std::filesystem::path& target,
                                    std::uintmax_t budget = maximumExpandedBytes);
};

} // namespace tramelo
