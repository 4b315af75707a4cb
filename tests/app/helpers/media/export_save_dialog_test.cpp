#include "app/helpers/media/export_save_dialog.h"

#include "app/core/file_system.h"
#include "embedding/async/async_error.h"
#include "embedding/async/cancellation_source.h"
#include "tests/app/core/scoped_file_size_limit.h"
#include "tests/support/task_loop_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <linux/capability.h>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

TEST(ExportSaveDialogNameTest, BuildsASafeNameWithItsExtension)
{
    const struct
    {
        const char* base;
        const char* extension;
        const char* expected;
    } cases[] = {
        { "My: Song?. ", "wav", "My_ Song_.wav" },
        { "", "wav", "Tramelo Export.wav" },
        { " .. . ", "wav", "Tramelo Export.wav" },
        { "Mix", "..flac", "Mix.flac" },
        { "Mix", " .mp3 ", "Mix.mp3" },
        { "Mix", "...", "Mix" },
        { "Mix", "", "Mix" },
        { "a \t b", "wav", "a b.wav" },
        { "a \n\r b", "wav", "a b.wav" },
        { "\x01Intro\x1f", "wav", "Intro.wav" },
        { "a\\b/c*d\"e<f>g|h", "wav", "a_b_c_d_e_f_g_h.wav" },
        { "곡\u3000 이름 . .", "wav", "곡 이름.wav" },
        { "..hidden", "wav", "..hidden.wav" },
        { "...", "", "Tramelo Export" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportSaveDialog::buildSuggestedFileName(c.base, c.extension), c.expected)
            << "\"" << c.base << "\" + \"" << c.extension << "\"";
}

TEST(ExportSaveDialogNameTest, ALongNameIsCutAtWholeCharactersToFitAFolderEntry)
{
    const auto repeated = [](std::string_view piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    const struct
    {
        std::string base;
        const char* extension;
        std::string expected;
    } cases[] = {
        // 90 three-byte characters are 270 bytes; 83 and ".wav" are 253.
        { repeated("곡", 90), "wav", repeated("곡", 83) + ".wav" },
        { repeated("😀", 70), "flac", repeated("😀", 62) + ".flac" },
        // The cut leaves a space at the end, which goes as any other.
        { repeated("a", 250) + " 곡곡", "wav", repeated("a", 250) + ".wav" },
        { repeated("a", 300), "", repeated("a", 255) },
        { repeated("a", 251), "wav", repeated("a", 251) + ".wav" },
    };
    for (const auto& c : cases)
    {
        const auto name = ExportSaveDialog::buildSuggestedFileName(c.base, c.extension);
        EXPECT_EQ(name, c.expected) << c.base.size() << " bytes + \"" << c.extension << "\"";
        EXPECT_LE(name.size(), 255u);
    }
}

// Answers as told, remembering what it was asked.
class FakeSaveChooser final : public ExportSaveChooser
{
public:
    async::Task<std::optional<fs::path>> chooseSavePath(std::string title, std::string suggestedFileName) override
    {
        asked.emplace_back(std::move(title), std::move(suggestedFileName));
        if (onChoose)
            onChoose();
        return async::Task<std::optional<fs::path>>::completed(answer);
    }

    std::optional<fs::path> answer;
    std::function<void()> onChoose;
    std::vector<std::pair<std::string, std::string>> asked;
};

// Fails the rename that would put the copy in place.
class FailingRenameFileSystem final : public FileSystem
{
public:
    void rename(const fs::path& from, const fs::path&) override { throw FileSystemError("Could not rename", from, EIO); }
};

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Several blocks and a part of one, none alike.
std::string exportBytes()
{
    std::string bytes(ExportSaveDialog::copyBlockBytes * 2 + 12345, '\0');
    std::mt19937 random(109);
    for (auto& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

std::set<std::string> savedNamesUnder(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// Folder permissions hold for this thread as for any user: a root test
// process otherwise reads and writes every folder whatever its mode.
bool dropFileAccessOverrideOnThisThread()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
        data[capability / 32].effective &= ~(1u << (capability % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

class ExportSaveDialogTest : public TaskLoopTest
{
protected:
    void SetUp() override
    {
        TaskLoopTest::SetUp();
        fs::create_directories(temporary / "render");
        writeAll(source, bytes);
    }

    TemporaryFolder temporary;
    const fs::path source = temporary / "render" / "audio_export_1.wav";
    const std::string bytes = exportBytes();
    std::shared_ptr<FakeSaveChooser> chooser = std::make_shared<FakeSaveChooser>();
    ExportSaveDialog dialog { chooser };
};

TEST_F(ExportSaveDialogTest, CopiesTheFileWholeIntoTheChosenNewFolder)
{
    const auto target = temporary / "Music" / "new" / "My Song.wav";
    chooser->answer = target;
    const auto saved = finish(dialog.saveExportedFile("Save export", source, "My Song.wav", {}));
    ASSERT_EQ(saved.value(), target);
    ASSERT_EQ(chooser->asked.size(), 1u);
    EXPECT_EQ(chooser->asked[0], std::make_pair(std::string("Save export"), std::string("My Song.wav")));
    EXPECT_TRUE(readAll(target) == bytes);
    EXPECT_TRUE(readAll(source) == bytes) << "the source stays where it is";
    EXPECT_EQ(savedNamesUnder(temporary / "Music"), (std::set<std::string> { "new", "new/My Song.wav" }));
}

// The copy is written beside the target under a temporary name first: a
// name the file system allows must not become too long for it.
TEST_F(ExportSaveDialogTest, ANameAtTheFileSystemsLengthLimitSaves)
{
    const auto target = temporary / "Music" / (std::string(251, 'a') + ".wav");
    fs::create_directories(target.parent_path());
    chooser->answer = target;
    const auto saved = finish(dialog.saveExportedFile("Save export", source, "a.wav", {}));
    ASSERT_TRUE(saved.succeeded());
    EXPECT_TRUE(readAll(target) == bytes);
    EXPECT_EQ(savedNamesUnder(target.parent_path()), (std::set<std::string> { target.filename().string() }));
}

TEST_F(ExportSaveDialogTest, NothingChosenOrNoSourceSavesNothing)
{
    const struct
    {
        const char* name;
        std::optional<fs::path> answer;
        bool removeSource;
    } cases[] = {
        { "cancelled", std::nullopt, false },
        { "an empty path", fs::path(), false },
        { "the source is gone", temporary / "Music" / "x.wav", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.removeSource)
            fs::remove(source);
        const auto before = savedNamesUnder(temporary.path());
        chooser->answer = c.answer;
        const auto saved = finish(dialog.saveExportedFile("Save export", source, "x.wav", {}));
        EXPECT_FALSE(saved.value().has_value());
        EXPECT_EQ(savedNamesUnder(temporary.path()), before) << "no file, no folder anywhere";
    }
}

TEST_F(ExportSaveDialogTest, ChoosingTheSourceItselfCopiesNothing)
{
    chooser->answer = source;
    const auto saved = finish(dialog.saveExportedFile("Save export", source, "x.wav", {}));
    ASSERT_EQ(saved.value(), source);
    EXPECT_TRUE(readAll(source) == bytes);
    EXPECT_EQ(savedNamesUnder(temporary / "render"), (std::set<std::string> { "audio_export_1.wav" }));
}

TEST_F(ExportSaveDialogTest, AFailedCopyLeavesTheOldFileAndNoSibling)
{
    const auto target = temporary / "Music" / "Song.wav";
    fs::create_directories(target.parent_path());
    const std::string old = "the mix saved last week";
    chooser->answer = target;
    // Whatever step failed, the failure names the file the user chose.
    const auto expectFailureNamingTarget = [&target](const auto& saved, int errorNumber) {
        try
        {
            saved.rethrowIfFailed();
            ADD_FAILURE() << "no failure";
        }
        catch (const ExportSaveFailure& failure)
        {
            EXPECT_EQ(failure.target(), target);
            EXPECT_EQ(failure.errorNumber(), errorNumber);
        }
    };

    {
        SCOPED_TRACE("a write failing half-way");
        writeAll(target, old);
        std::optional<ScopedFileSizeLimit> limit;
        limit.emplace(ExportSaveDialog::copyBlockBytes + ExportSaveDialog::copyBlockBytes / 2);
        const auto saved = finish(dialog.saveExportedFile("Save export", source, "Song.wav", {}));
        limit.reset();
        ASSERT_FALSE(saved.succeeded());
        expectFailureNamingTarget(saved, EFBIG);
        EXPECT_EQ(readAll(target), old);
        EXPECT_EQ(savedNamesUnder(target.parent_path()), (std::set<std::string> { "Song.wav" }));
    }
    {
        SCOPED_TRACE("the rename failing");
        FailingRenameFileSystem failing;
        FileSystem::setCurrent(&failing);
        const auto saved = finish(dialog.saveExportedFile("Save export", source, "Song.wav", {}));
        FileSystem::setCurrent(nullptr);
        ASSERT_FALSE(saved.succeeded());
        expectFailureNamingTarget(saved, EIO);
        EXPECT_EQ(readAll(target), old);
        EXPECT_EQ(savedNamesUnder(target.parent_path()), (std::set<std::string> { "Song.wav" }));
    }
}

// A drop box: a folder its user may write into and pass through, but not list.
// The copy lands in it whole, and that is a save even though the folder
// cannot be opened to flush its entry.
TEST_F(ExportSaveDialogTest, AFolderThatCanBeWrittenButNotListedSaves)
{
    const auto dropBox = temporary / "Inbox";
    fs::create_directories(dropBox);
    fs::permissions(dropBox, fs::perms::owner_write | fs::perms::owner_exec);
    const auto target = dropBox / "Song.wav";
    bool dropped = false;
    std::string failure;
    std::thread user([&] {
        dropped = dropFileAccessOverrideOnThisThread();
        try
        {
            ExportSaveDialog::copyInBlocks(source, target, {});
        }
        catch (const std::exception& error)
        {
            failure = error.what();
        }
    });
    user.join();
    fs::permissions(dropBox, fs::perms::owner_all);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(readAll(target) == bytes);
    EXPECT_EQ(savedNamesUnder(dropBox), (std::set<std::string> { "Song.wav" }));
}

TEST_F(ExportSaveDialogTest, ACancelStopsTheCopyAndKeepsTheOldFile)
{
    const auto target = temporary / "Song.wav";
    const std::string old = "the mix saved last week";
    writeAll(target, old);

    {
        SCOPED_TRACE("while the dialog is open");
        async::CancellationSource cancel;
        chooser->answer = target;
        chooser->onChoose = [&cancel] { cancel.cancel(); };
        const auto saved = finish(dialog.saveExportedFile("Save export", source, "Song.wav", {}, cancel.token()));
        EXPECT_THROW(saved.rethrowIfFailed(), async::Cancelled);
        EXPECT_EQ(readAll(target), old);
    }
    {
        SCOPED_TRACE("after the first block");
        async::CancellationSource cancel;
        int checks = 0;
        const auto check = [&] {
            // Before reading, then before each block's write: the second write is the cancelled one.
            if (++checks == 3)
                cancel.cancel();
            cancel.token().throwIfCancelled();
        };
        EXPECT_THROW(ExportSaveDialog::copyInBlocks(source, target, check), async::Cancelled);
        EXPECT_EQ(checks, 3);
        EXPECT_EQ(readAll(target), old);
    }
    EXPECT_EQ(savedNamesUnder(temporary.path()), (std::set<std::string> { "Song.wav", "render", "render/audio_export_1.wav" }));
}

// A save killed during its copy leaves its hidden sibling, as large as the
// export, in the user's folder: the next save there removes it, and only it.
TEST_F(ExportSaveDialogTest, ASaveRemovesWhatAKilledSaveLeftAndNothingElse)
{
    const auto folder = temporary / "Music";
    fs::create_directories(folder);
    const auto target = folder / "Song.wav";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        int checks = 0;
        // Killed once the first block is written.
        ExportSaveDialog::copyInBlocks(source, target, [&checks] {
            if (++checks == 3)
                ::raise(SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto left = savedNamesUnder(folder);
    ASSERT_EQ(left.size(), 1u) << "the killed save's sibling";
    ASSERT_FALSE(fs::exists(target));

    // Another running copy's save in progress, and files that only look alike.
    const auto live = folder / ".tramelo-export-1-1.saving";
    writeAll(live, "being written");
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    for (const auto* name : { "notes.saving", ".tramelo-export-draft.saving", ".tramelo-export-2-3.saving.txt" })
        writeAll(folder / name, "the user's");

    chooser->answer = target;
    const auto saved = finish(dialog.saveExportedFile("Save export", source, "Song.wav", {}));
    ::close(held);
    ASSERT_EQ(saved.value(), target);
    EXPECT_TRUE(readAll(target) == bytes);
    EXPECT_EQ(savedNamesUnder(folder), (std::set<std::string> { ".tramelo-export-1-1.saving", ".tramelo-export-2-3.saving.txt",
                                                               ".tramelo-export-draft.saving", "Song.wav", "notes.saving" }));
}

TEST(ExportSaveDialogServicesTest, NeedsAChooser)
{
    EXPECT_THROW(ExportSaveDialog(nullptr), std::invalid_argument);
}

} // namespace
} // namespace tramelo::testing
