#include "embedding/file_system_error.h"

#include <cerrno>
#include <utility>

namespace tramelo
{

FileSystemError::FileSystemError(const std::string& message, std::filesystem::path path, int errorNumber, bool failedReading)
    : std::runtime_error(message + (path.empty() ? std::string() : ": " + path.string())),
      failedPath(std::move(path)),
      osError(errorNumber),
      reading(failedReading)
{
}

bool FileSystemError::isCrossDevice() const noexcept { return osError == EXDEV; }

} // namespace tramelo
