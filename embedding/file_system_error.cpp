/*
 * Builds file-system errors whose text is for people and whose fields are for code.
 */
#include "embedding/file_system_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace tramelo
{

// The base class is initialised first, so the text reads path before failedPath takes it over. An
// empty path adds no trailing colon.
FileSystemError::FileSystemError(const std::string& message, std::filesystem::path path, int errorNumber, bool failedReading)
    : std::runtime_error(message + (path.empty() ? std::string() : ": " + path.string())),
      failedPath(std::move(path)),
      osError(errorNumber),
      reading(failedReading)
{
}

FileSystemError FileSystemError::readFailure(const std::string& what, std::filesystem::path path, int errorNumber)
{
    return FileSystemError(what + ": " + std::strerror(errorNumber), std::move(path), errorNumber, true);
}

FileSystemError FileSystemError::folderCreationFailure(const std::string& what, std::filesystem::path path, int errorNumber)
{
    FileSystemError error(what + ": " + std::strerror(errorNumber), std::move(path), errorNumber);
    // The constructor has no parameter for this flag; reading stays false.
    error.creatingFolder = true;
    return error;
}

bool FileSystemError::isCrossDevice() const noexcept { return osError == EXDEV; }

} // namespace tramelo
