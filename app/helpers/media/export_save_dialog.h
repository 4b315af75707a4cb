#pragma once

// Where a finished export goes. The user picks a path in a save dialog and the
// file is copied there. The copy runs on a worker, in blocks (a long 32-bit
// export is too big to hold in memory), into a hidden sibling in the chosen
// folder that is flushed and renamed over the target: a copy that fails or is
// cancelled part-way leaves the file it would have replaced as it was.

#include "embedding/async/task.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace juce
{
class Component;
}

namespace tramelo
{

// Asks the user where to save a file. Replaced in tests.
class ExportSaveChooser
{
public:
    virtual ~ExportSaveChooser() = default;
    // The chosen path; none or an empty path when the user chose nothing.
    virtual async::Task<std::optional<std::filesystem::path>> chooseSavePath(std::string title, std::string suggestedFileName) = 0;
};

// The kit's file chooser in save mode on the context's navigator, for any
// file type, asking before it replaces a file. It opens in the home folder
// with the suggested name filled in; a context that is gone or not shown
// answers none.
std::shared_ptr<ExportSaveChooser> makePlatformExportSaveChooser(juce::Component& context);

// The chosen file could not be written. It names that file, never the
// hidden sibling the copy writes first; the system's error number is 0 when
// the failure had none.
class ExportSaveFailure : public std::runtime_error
{
public:
    ExportSaveFailure(std::filesystem::path target, int errorNumber, const std::string& detail);

    const std::filesystem::path& target() const noexcept { return chosen; }
    int errorNumber() const noexcept { return osError; }

private:
    std::filesystem::path chosen;
    int osError = 0;
};

// The chosen path would replace a file the caller named as in use (a clip's
// audio, the project's document): nothing was written.
class ExportTargetInUse : public ExportSaveFailure
{
public:
    explicit ExportTargetInUse(std::filesystem::path target);
};

class ExportSaveDialog
{
public:
    static constexpr std::size_t copyBlockBytes = 1 << 20;

    // Throws std::invalid_argument without a chooser.
    explicit ExportSaveDialog(std::shared_ptr<ExportSaveChooser> chooser);

    // Shows the chooser with the title (shown as it is: callers translate) and
    // the suggested name, then copies source to the chosen path, creating its
    // folder. Resolves to that path, or to none when nothing was chosen or the
    // source does not exist. Choosing the source itself copies nothing. Errors
    // of the chooser fail the task as they are, those of reading or writing
    // as ExportSaveFailure; a cancel ends it with Cancelled, the old target kept.
    // A chosen path whose rename would replace one of filesInUse (its folder
    // entry, or the file that entry links to) fails as ExportTargetInUse; the
    // caller names them, as only it knows what its project reads.
    async::Task<std::optional<std::filesystem::path>> saveExportedFile(std::string title,
                                                                     std::filesystem::path source,
                                                                     std::string suggestedFileName,
                                                                     std::vector<std::filesystem::path> filesInUse,
                                                                     async::CancellationToken cancellation = {});

    // A name the desktop's file systems accept: controls become spaces, each of
    // \ / : * ? " < > | becomes "_", white space runs one space, no dots or
    // spaces at the end; "Tramelo Export" when nothing is left. The extension
    // loses its leading dots and is left off when that leaves it empty.
    static std::string buildSuggestedFileName(std::string_view baseName, std::string_view extension);

    // The copy itself, on the calling thread (a worker's): source in blocks to
    // a hidden sibling of target, flushed, renamed over target, the folder
    // flushed. check runs before each block and before the rename and stops
    // the copy by throwing; the sibling is then removed and target left as it
    // was.
    static void copyInBlocks(const std::filesystem::path& source,
                             const std::filesystem::path& target,
                             const std::function<void()>& check);

private:
    std::shared_ptr<ExportSaveChooser> chooser;
};

} // namespace tramelo
