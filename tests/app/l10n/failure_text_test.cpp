/*
 * Turns a range of file-operation failures into exception pointers, then checks the wording each
 * one gives a user in English, Korean or Japanese. Some failures are built by hand with a chosen
 * errno, and others are caught from calls that really fail. Each table row pairs one failure with
 * one language and states two results: the optional text from the tables and the text finally
 * shown.
 */
#include "app/l10n/failure_text.h"

#include "app/core/file_system.h"
#include "embedding/file_system_error.h"
#include "embedding/private_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace tramelo
{
namespace
{
L10nContext failureTextContext(const char* language)
{
    return L10nContext { Locale { language, {} }, nullptr };
}

// The system's English never reaches the user: an error number reads as its
// reason or one generic text, in the user's language; a text of the tables
// reads translated; any other text is the caller's to word.
TEST(FailureTextTest, TheUserReadsTableTextsNeverTheSystemsWording)
{
    namespace fs = std::filesystem;
    const auto ioFailure = std::make_exception_ptr(FileSystemError::readFailure("Could not read", "/music/kick.wav", EIO));
    // This one is the standard library's exception type, not FileSystemError, so the ENOENT has to
    // be read from its std::error_code.
    const auto gone = std::make_exception_ptr(
        fs::filesystem_error("copy", "/music/kick.wav", std::error_code(ENOENT, std::generic_category())));
    const auto goneBeforeOpening = std::make_exception_ptr(FileSystemError::readFailure("Could not open", "/music/kick.wav", ENOENT));
    // The message deliberately carries the system's own wording; its row expects the Korean
    // disk-space text, so ENOSPC has to decide and not the message.
    const auto fullDisk = std::make_exception_ptr(FileSystemError("Could not write: No space left on device", "/p", ENOSPC));
    // Shares EACCES with refusedWrite below, yet the rows expect different texts: a refused read
    // says the file is unavailable, a refused write speaks of permission. The number alone
    // therefore cannot choose the wording.
    const auto refusedRead = std::make_exception_ptr(FileSystemError::readFailure("Could not read", "/music/kick.wav", EACCES));
    const auto refusedWrite = std::make_exception_ptr(FileSystemError("Could not write", "/music/kick.wav", EACCES));
    const auto lockedFolder = std::make_exception_ptr(
        FileSystemError("Another running copy of the application is writing into this folder", "/p", EWOULDBLOCK));
    // Real calls: a folder cannot be made under a file.
    const auto folderNotMade = [](const std::function<void()>& make) {
        try
        {
            make();
        }
        catch (...)
        {
            // The returned pointer shares ownership of the exception, so it stays valid after this
            // handler ends and for every row that uses it.
            return std::current_exception();
        }
        // ADD_FAILURE records the failure and carries on; FAIL() would not compile here, because
        // it returns void from a lambda that must return a pointer.
        ADD_FAILURE() << "the folder was made";
        return std::exception_ptr();
    };
    // /dev/null is not a directory, so creating anything beneath it fails even for root and leaves
    // nothing to clean up.
    const auto libraryFolder = folderNotMade([] { FileSystem().createDirectories("/dev/null/tramelo_projects"); });
    const auto workFolder = folderNotMade([] { private_folder::createUniqueFolder("/dev/null", "export_"); });
    const auto folderGone = std::make_exception_ptr(FileSystemError::folderCreationFailure("Could not create folder", "/p/audio", ENOENT));
    const auto folderRefused = std::make_exception_ptr(FileSystemError::folderCreationFailure("Could not create folder", "/p/audio", EACCES));
    // A plain runtime_error has no error number, so only its message can be matched. This one is a
    // table text and comes back in Japanese; ownOtherText is not, and is shown unchanged even
    // under "ko".
    const auto ownTableText = std::make_exception_ptr(std::runtime_error("File is unavailable."));
    const auto ownOtherText = std::make_exception_ptr(std::runtime_error("Project changed while renaming"));
    struct Case
    {
        const char* what;
        std::exception_ptr failure;
        const char* language;
        // Empty means the tables have no text for the failure, while shown still holds what
        // localizedFailureText returns.
        std::optional<std::string> tableText;
        std::string shown;
    };
    const Case cases[] = {
        { "an I/O error", ioFailure, "en", "The file could not be read or written.", "The file could not be read or written." },
        { "an I/O error, Korean", ioFailure, "ko", "파일을 읽거나 쓸 수 없습니다.", "파일을 읽거나 쓸 수 없습니다." },
        { "an I/O error, Japanese", ioFailure, "ja", "ファイルを読み書きできませんでした。", "ファイルを読み書きできませんでした。" },
        { "a missing file from std::filesystem, Korean", gone, "ko", "파일을 사용할 수 없습니다.", "파일을 사용할 수 없습니다." },
        { "a file gone before it was opened", goneBeforeOpening, "en", "File is unavailable.", "File is unavailable." },
        { "a file gone before it was opened, Japanese", goneBeforeOpening, "ja", "ファイルを利用できません。", "ファイルを利用できません。" },
        { "a folder the file layer could not make", libraryFolder, "en", "The folder could not be created.",
          "The folder could not be created." },
        { "a private work folder that could not be made, Korean", workFolder, "ko", "폴더를 만들 수 없습니다.", "폴더를 만들 수 없습니다." },
        { "a folder whose parent went, Japanese", folderGone, "ja", "フォルダを作成できませんでした。", "フォルダを作成できませんでした。" },
        { "a folder the system refused to make", folderRefused, "en", "You don't have permission to write to this folder.",
          "You don't have permission to write to this folder." },
        { "a full disk, Korean", fullDisk, "ko", "디스크 공간이 부족합니다.", "디스크 공간이 부족합니다." },
        { "a file the system refused to read, Korean", refusedRead, "ko", "파일을 사용할 수 없습니다.", "파일을 사용할 수 없습니다." },
        { "a file the system refused to write", refusedWrite, "en", "You don't have permission to write to this folder.",
          "You don't have permission to write to this folder." },
        { "a folder another running copy writes into, Japanese", lockedFolder, "ja",
          "実行中の別のアプリケーションがこのフォルダに書き込んでいます。", "実行中の別のアプリケーションがこのフォルダに書き込んでいます。" },
        { "a table text of our own, Japanese", ownTableText, "ja", "ファイルを利用できません。", "ファイルを利用できません。" },
        { "another text of our own", ownOtherText, "ko", std::nullopt, "Project changed while renaming" },
    };
    for (const auto& c : cases)
    {
        // Adds the row's description to any failure in this iteration, since the expectations
        // below are the same lines for every row.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tableFailureText(failureTextContext(c.language), c.failure), c.tableText);
        EXPECT_EQ(localizedFailureText(failureTextContext(c.language), c.failure), c.shown);
    }
    // A null pointer stands for no exception at all and must give no text rather than a generic
    // one.
    EXPECT_EQ(tableFailureText(failureTextContext("en"), nullptr), std::nullopt);
}

} // namespace
} // namespace tramelo
