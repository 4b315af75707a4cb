#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tramelo
{

// A failed file-system call, with the operating system's error number and
// the path it failed on. The file layer of the application and the shared
// readers of files from outside fail with it, so a caller tells a file it
// could not read from any other failure by these fields, never by the text.
class FileSystemError : public std::runtime_error
{
public:
    // reading: what failed was opening or reading path, never a write.
    FileSystemError(const std::string& message, std::filesystem::path path, int errorNumber = 0, bool reading = false);
    // Opening or reading path failed with the system's error: "what: <the system's text>: path".
    static FileSystemError readFailure(const std::string& what, std::filesystem::path path, int errorNumber);
    // Making the folder at path failed with the system's error, in the same words.
    static FileSystemError folderCreationFailure(const std::string& what, std::filesystem::path path, int errorNumber);

    const std::filesystem::path& path() const noexcept { return failedPath; }
    int errorNumber() const noexcept { return osError; }
    bool failedReading() const noexcept { return reading; }
    // What failed was making a folder, so a user is told of no file.
    bool failedCreatingFolder() const noexcept { return creatingFolder; }

    // The rename crossed a filesystem boundary (EXDEV); callers fall back to copying.
    bool isCrossDevice() const noexcept;

private:
    std::filesystem::path failedPath;
    int osError = 0;
    bool reading = false;
    bool creatingFolder = false;
};

} // namespace tramelo
