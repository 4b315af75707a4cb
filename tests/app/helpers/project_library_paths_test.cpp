/*
 * Checks how project and audio file names are made, where the project library lives, and how the
 * library moves from the documents folder into a private one. Name tests call ProjectManager's
 * static functions directly, while library tests build a small tree under the fixture's home and
 * open it, either through rootDir after a sign-in or through openPrivateProjectLibrary. Failures
 * and races are staged by a hook on the fixture's file system, which sees an operation's name and
 * path before the operation runs and may throw in its place. ProjectManager keeps the chosen root
 * between calls, so a case that needs a new start has to reset it. The order inside a case
 * matters: files are laid out first, then the hook is set, then the library is opened.
 */
#include "app/core/sha.h"
#include "app/core/text_units.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_manager.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/support/long_audio_file_names.h"

#include <juce_core/juce_core.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace tramelo
{

using testing::ProjectLibraryTest;

// Both library locations derive from the fixture's home, so a test can compare what was opened
// with where it was meant to be and can wipe both between cases.
class ProjectLibraryPathsTest : public ProjectLibraryTest
{
protected:
    fs::path documentsLibrary() const { return home / "Documents" / "tramelo_projects"; }
    fs::path privateLibrary() const { return home / ".local/share/tramelo/tramelo_projects"; }

    // A way the disk refuses one step of opening the library.
    struct Refusal
    {
        // Given to SCOPED_TRACE, so a failed expectation inside a table loop tells which row it
        // belongs to.
        const char* what;
        // Assigned to fileSystem.before. Throwing makes the operation fail; returning lets it go
        // ahead, which the race tests use to change the disk just before the real call.
        std::function<void(const std::string& operation, const fs::path& path)> refuse;
    };

    // The move of a path that matches lies across disks, and the copy that
    // takes its place finds the other disk full.
    static std::function<void(const std::string&, const fs::path&)> copyingToAFullDisk(std::function<bool(const fs::path&)> acrossDisks)
    {
        // The predicate is captured by value because the returned function outlives this call.
        // Renames that don't match go through, so EXDEV strikes just the move under test and sends
        // the code to its copying fallback, where each copyFile then fails with ENOSPC.
        return [acrossDisks](const std::string& operation, const fs::path& path) {
            if (operation == "rename" && acrossDisks(path))
                throw FileSystemError("injected", path, EXDEV);
            // The path is not looked at here: whichever file the fallback copies first already
            // meets the full disk.
            if (operation == "copyFile")
                throw FileSystemError("injected", path, ENOSPC);
        };
    }

    // Neither library, nor a library state from an earlier case.
    void startAfresh()
    {
        // Both trees have to go, since a private library left by the previous row would be opened
        // as it stands and no move would be attempted.
        fs::remove_all(home / "Documents");
        fs::remove_all(home / ".local");
        // Without the reset, rootDir would go on answering with the root settled in the previous
        // row.
        ProjectManager::resetForTesting();
    }

    // The temporary copy is looked for beside the private library, not inside it. The parent
    // folder must exist, because directory_iterator throws on a missing one; call this after an
    // opening has made it.
    bool migrationTempLeft() const
    {
        for (const auto& entry : fs::directory_iterator(privateLibrary().parent_path()))
            if (entry.path().filename().string().starts_with(".library-migration-"))
                return true;
        return false;
    }
};

// The table fixes a limit of 60 UTF-16 units and a cut that never splits what a reader sees as one
// character. It also covers runs of white space, characters that file systems refuse, reserved
// names and bytes that are not UTF-8.
TEST(ProjectFolderNameTest, SanitiserTable)
{
    const std::string seventy(70, 'a');
    // The cut at 60 units would leave the space as the last character, so the end has to be
    // trimmed again after cutting: 59 letters remain.
    const std::string spaceAt60 = std::string(59, 'b') + " " + "tail";
    // "가" is three UTF-8 bytes but one UTF-16 unit; an emoji is two units.
    const std::string emoji = "\xF0\x9F\x8E\xB5";
    // 59 letters plus two units make 61. Cutting at 60 would keep half a surrogate pair, so the
    // whole emoji goes and 59 letters remain.
    const std::string emojiAtCut = std::string(59, 'c') + emoji;
    // Hangul typed as conjoining jamo, whose first two alone make another syllable.
    const std::string jamoAtCut = std::string(58, 'j') + "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";
    // The letter "e" and its combining acute are units 60 and 61. Keeping the first alone would
    // turn an accented letter into a plain one, so both are dropped.
    const std::string markAtCut = std::string(59, 'm') + "e\xCC\x81";
    // Ideographic space U+3000 and no-break space U+00A0 are white space too.
    const std::string ideographic = "\xE3\x80\x80";
    // Mixed with a tab and an ideographic space in the table, it still collapses with them into a
    // single plain space.
    const std::string noBreak = "\xC2\xA0";
    struct Case
    {
        std::string input;
        std::string expected;
    };
    // Tab and newline count as white space and collapse, while other control characters such as
    // 0x07 and 0x7F become "_". Leading dots are replaced, which rules out "." and ".." as well as
    // hidden names like the recovery folder's. "Accounts" gets a suffix despite its capital,
    // because "accounts" is the directory that holds the account folders. Invalid input gives one
    // U+FFFD per bad byte in these rows: the cut-off sequence E6 9B becomes two.
    const Case cases[] = {
        { "  My Song  ", "My Song" },
        { "a \t\n b", "a b" },
        { "AC/DC: Live?", "AC_DC_ Live_" },
        { "a\\b*c\"d<e>f|g", "a_b_c_d_e_f_g" },
        { " \t ", "Untitled Project" },
        { seventy, std::string(60, 'a') },
        { spaceAt60, std::string(59, 'b') },
        { emojiAtCut, std::string(59, 'c') },
        { jamoAtCut, std::string(58, 'j') },
        { markAtCut, std::string(59, 'm') },
        { ".", "_" },
        { "..", "__" },
        { ".tramelo_recovery", "_tramelo_recovery" },
        { "Accounts", "Accounts_" },
        { "bell\x07", "bell_" },
        { "del\x7f", "del_" },
        { "\xE6\x9B\xB2" + ideographic + ideographic + ideographic + "\xE5\x90\x8D", "\xE6\x9B\xB2 \xE5\x90\x8D" },
        { ideographic + ideographic + "Song" + ideographic, "Song" },
        { ideographic + ideographic, "Untitled Project" },
        { "a" + noBreak + " \t" + ideographic + "b", "a b" },
        { std::string(59, 'd') + ideographic + ideographic + "e", std::string(59, 'd') },
        { "Caf\xE9 \xFF\xFE", "Caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD" },
        { "\xE6\x9B", "\xEF\xBF\xBD\xEF\xBF\xBD" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectManager::sanitizeFolderName(c.input), c.expected) << c.input;
}

TEST(ProjectFolderNameTest, UniqueAudioFileNames)
{
    // The set holds folded names, not names as written. That is why "Take.wav" collides with
    // "take.wav" here although the strings differ, and why a caller must fold whatever it puts in.
    std::set<std::string> used { "take.wav", "take", ".wav" };
    EXPECT_EQ(ProjectManager::uniqueAudioFileName("Take.wav", used), "Take #1.wav");
    // The chosen name is added to the set in folded form, so repeated calls with the same set keep
    // giving new names without the caller recording them.
    EXPECT_TRUE(used.count("take #1.wav"));
    EXPECT_EQ(ProjectManager::uniqueAudioFileName("Take", used), "Take #1");
    // A name that begins with its only dot has no stem to count after, so the whole of it is
    // treated as the stem and the counter goes at the end.
    EXPECT_EQ(ProjectManager::uniqueAudioFileName(".wav", used), ".wav #1");
    EXPECT_EQ(ProjectManager::uniqueAudioFileName("Fresh.wav", used), "Fresh.wav");
    EXPECT_TRUE(used.count("fresh.wav"));
    // Letters of every script fold, as a vfat or exFAT folder folds them.
    used.insert("\xC3\xBC" "ber.wav");
    // The literals are split because "b" and "e" are hex digits: written in one piece, the escape
    // before "ber" would swallow them.
    EXPECT_EQ(ProjectManager::uniqueAudioFileName("\xC3\x9C" "ber.wav", used), "\xC3\x9C" "ber #1.wav");
    EXPECT_TRUE(used.count("\xC3\xBC" "ber #1.wav"));
    // Letters whose upper case is another letter's: such a folder takes
    // "ήχος" for "ΉΧΟΣ", "ſ" for "S", "ı" for "I", "µ" (micro) for "Μ" and
    // "ϕ" for "Φ".
    const struct
    {
        const char* taken;
        const char* wanted;
        const char* chosen;
    } sharedUpperCase[] = {
        { "\xCE\x89\xCE\xA7\xCE\x9F\xCE\xA3.wav", "\xCE\xAE\xCF\x87\xCE\xBF\xCF\x82.wav", "\xCE\xAE\xCF\x87\xCE\xBF\xCF\x82 #1.wav" },
        { "Sun.wav", "\xC5\xBFun.wav", "\xC5\xBFun #1.wav" },
        { "\xC5\xBFnare.wav", "snare.wav", "snare #1.wav" },
        { "Intro.wav", "\xC4\xB1ntro.wav", "\xC4\xB1ntro #1.wav" },
        { "\xCE\x9C" "ic.wav", "\xC2\xB5" "ic.wav", "\xC2\xB5" "ic #1.wav" },
        { "\xCE\xBC" "ic.wav", "\xC2\xB5" "ic.wav", "\xC2\xB5" "ic #1.wav" },
        { "\xCE\xA6" "ase.wav", "\xCF\x95" "ase.wav", "\xCF\x95" "ase #1.wav" },
        { "\xCF\x95" "ase.wav", "\xCF\x86" "ase.wav", "\xCF\x86" "ase #1.wav" },
    };
    for (const auto& each : sharedUpperCase)
    {
        // A fresh set for each row makes "#1" the first free counter. The taken name goes in
        // through fileNameFolded, as the function expects; lower-casing alone would leave the two
        // names of a row different and the clash unseen.
        std::set<std::string> names { fileNameFolded(each.taken) };
        EXPECT_EQ(ProjectManager::uniqueAudioFileName(each.wanted, names), each.chosen) << each.wanted;
    }
}

// A name near the 255 bytes of a folder entry: " #" and a counter must still
// fit, or no file could take the name (the save's copy, a bundle's audio).
TEST(ProjectFolderNameTest, CountedAudioFileNamesFitAFolderEntry)
{
    for (const auto& each : testing::longAudioFileNames())
    {
        SCOPED_TRACE(each.script);
        std::set<std::string> used;
        std::vector<std::string> names;
        // Eleven requests for one name give the plain name and then #1 to #10. The last one
        // matters because the counter grows to two digits and may cost the stem another byte or a
        // whole character.
        for (int i = 0; i < 11; ++i)
            names.push_back(ProjectManager::uniqueAudioFileName(each.stem + ".wav", used));
        EXPECT_EQ(names[0], each.stem + ".wav");
        EXPECT_EQ(names[1], each.first);
        EXPECT_EQ(names[10], each.tenth);
        std::set<std::string> lowered;
        for (const auto& name : names)
            lowered.insert(lowerCased(name));
        // The set must end up with the forms of the names handed out and nothing more, so
        // candidates that were tried and rejected must not stay behind in it.
        EXPECT_EQ(used, lowered) << "every name is its own";
        for (const auto& name : names)
        {
            // The limit counts bytes, not characters, so scripts with two to four bytes per
            // character reach it with far fewer letters.
            EXPECT_LE(name.size(), 255u) << name;
            // A stem shortened by bytes could end in the middle of a character; this catches a cut
            // that does not step back to a character boundary.
            EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(name.c_str(), static_cast<int>(name.size()))) << name;
        }
    }

    // Names the counter cannot simply follow: none to keep, an extension
    // that leaves the stem no room, and one made longer than a folder
    // entry before it was named (bytes that are no UTF-8 written as U+FFFD).
    const std::string longExtension = "x." + std::string(253, 'e');
    // 100 replacement characters of three bytes plus ".wav" are 304 bytes. 83 of them give 249 + 4
    // = 253, while 84 would give 256, one too many for an entry.
    const std::string grown = testing::repeatedText("\xEF\xBF\xBD", 100) + ".wav";
    const struct
    {
        const char* label;
        std::string name;
        std::set<std::string> used;
        std::string expected;
    } cases[] = {
        { "no extension", std::string(255, 'b'), { std::string(255, 'b') }, std::string(252, 'b') + " #1" },
        { "an extension as long as the name", longExtension, { longExtension }, longExtension.substr(0, 252) + " #1" },
        { "longer than an entry", grown, {}, testing::repeatedText("\xEF\xBF\xBD", 83) + ".wav" },
    };
    // Rows are copied because the function adds the chosen name to the set it is given, and the
    // table is const. The last row starts with an empty set, which shows that an overlong name is
    // shortened even when nothing clashes with it.
    for (auto each : cases)
        EXPECT_EQ(ProjectManager::uniqueAudioFileName(each.name, each.used), each.expected) << each.label;
}

// No account resolver is set here, so there is no private library and no folder per account: even
// a given account id leads to the shared documents library.
TEST_F(ProjectLibraryPathsTest, RootWithoutResolverIsTheDocumentsLibrary)
{
    EXPECT_EQ(ProjectManager::rootDir(), documentsLibrary());
    EXPECT_TRUE(fs::is_directory(documentsLibrary()));
    EXPECT_EQ(ProjectManager::ownedProjectsDirectory(std::string("anyone")), documentsLibrary());
}

TEST_F(ProjectLibraryPathsTest, OwnedFolderIsTheAccountHashUnderAccounts)
{
    // With a resolver in place the call without an argument asks it for the account. The id
    // reaches the disk as its SHA-256 in hex, so characters in an id can never form a path of
    // their own.
    signIn("user-1");
    const auto folder = ProjectManager::ownedProjectsDirectory();
    EXPECT_EQ(folder, privateLibrary() / "accounts" / sha256Hex("user-1"));
    EXPECT_TRUE(fs::is_directory(folder));
    // A given empty id is never replaced by the resolver's answer.
    EXPECT_THROW(ProjectManager::ownedProjectsDirectory(std::string()), ProjectStateError);
    // The resolver stays in place but answers with no account. That is an error, unlike having no
    // resolver at all, which falls back to the documents library.
    signIn(std::nullopt);
    try
    {
        ProjectManager::ownedProjectsDirectory();
        FAIL();
    }
    catch (const ProjectStateError& error)
    {
        EXPECT_STREQ(error.what(), "Sign in to access your project library.");
    }
}

TEST_F(ProjectLibraryPathsTest, NewProjectsTakeTheNextFreeNameAndAFirstDocument)
{
    signIn("user-1");
    const auto owned = ProjectManager::ownedProjectsDirectory();
    // "Song" and "Song #1" are taken, so the next free name is "Song #2". The document has to
    // carry that name too, not the one asked for, or folder and document would disagree.
    fs::create_directories(owned / "Song");
    fs::create_directories(owned / "Song #1");
    const auto folder = awaitTask(ProjectManager::createNewProjectDir("Song", std::string("org"), std::string("")));
    EXPECT_EQ(folder.filename(), "Song #2");
    EXPECT_TRUE(fs::is_directory(folder / "audio"));
    const auto document = readJson(folder / "project.json");
    EXPECT_EQ(document["name"], "Song #2");
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["libraryAccountId"], "user-1");
    EXPECT_EQ(document["cloudOrganizationId"], "org");
    // The workspace id was given as an empty string. It is left out of the document rather than
    // stored as an empty value.
    EXPECT_FALSE(document.contains("cloudWorkspaceId"));
    EXPECT_EQ(document["master"]["pan"], 0.5);
    EXPECT_EQ(document["projectId"].get<std::string>().size(), 16u);
    // Compared in order as well as in content. This relies on Json iterating in insertion order; a
    // sorted object would begin with "createdAt" instead of "version".
    const std::vector<std::string> keys = { "version", "name", "createdAt", "lastOpenedAt", "tempoBpm", "tracks",
                                            "rowEffects", "master", "masterEffects", "projectId", "libraryAccountId",
                                            "cloudOrganizationId" };
    std::vector<std::string> actual;
    for (auto it = document.begin(); it != document.end(); ++it)
        actual.push_back(it.key());
    EXPECT_EQ(actual, keys);
}

// A recording imported as a new project from a file named on an older
// system ("Caf\xE9.wav", Latin-1): the folder must be the one its document's
// name and every stored path lead back to, which only valid text can be.
TEST_F(ProjectLibraryPathsTest, ANameWithBytesThatAreNoUtf8GivesAFolderItsDocumentNames)
{
    signIn("user-1");
    const auto owned = ProjectManager::ownedProjectsDirectory();
    // The byte E9 announces a longer sequence that never follows, so it is replaced by a single
    // U+FFFD, the bytes EF BF BD, before the folder is made and the document written.
    const auto folder = awaitTask(ProjectManager::createNewProjectDir("Caf\xE9", std::nullopt, std::nullopt));
    const auto name = readJson(folder / "project.json")["name"].get<std::string>();
    EXPECT_EQ(name, "Caf\xEF\xBF\xBD");
    EXPECT_EQ(folder.filename().string(), name);
    EXPECT_TRUE(fs::is_directory(owned / name));
}

TEST_F(ProjectLibraryPathsTest, MigrationOnOneFilesystemRenamesTheLibrary)
{
    // The old library must be on disk before the first call to rootDir, since that call performs
    // the move and settles the root for the run.
    writeText(documentsLibrary() / "Song" / "project.json", "{}");
    signIn("user-1");
    EXPECT_EQ(ProjectManager::rootDir(), privateLibrary());
    EXPECT_TRUE(fs::exists(privateLibrary() / "Song" / "project.json"));
    EXPECT_FALSE(fs::exists(documentsLibrary()));
    // This marker records where the library came from. Paths stored before the move still name the
    // old place, and relocation reads the marker to translate them.
    EXPECT_EQ(readText(privateLibrary() / ".previous-library-path"), documentsLibrary().string());
}

TEST_F(ProjectLibraryPathsTest, MigrationAcrossFilesystemsCopiesAndVerifies)
{
    writeText(documentsLibrary() / "Song" / "project.json", "{\"name\":\"Song\"}");
    writeText(documentsLibrary() / "Song" / "audio" / "a.wav", std::string(100000, 'w'));
    // An empty folder and a symbolic link are what a copy that just walks regular files would lose
    // or change. The link must arrive as a link with its relative target, not as a second copy of
    // the audio.
    fs::create_directories(documentsLibrary() / "Empty");
    fs::create_symlink("audio/a.wav", documentsLibrary() / "Song" / "link.wav");
    // Recovery copies are ordered by their file times, which the copy keeps.
    const auto recoveryCopy = fs::path("Song") / ".tramelo_recovery" / "checkpoint" / "1700000000000_checkpoint.json";
    writeText(documentsLibrary() / recoveryCopy, "{\"name\":\"Song\"}");
    // Whole seconds survive file systems that store coarser times, so the comparison can be exact.
    // Two days in the past keeps the time from matching one that the copying itself would set.
    const fs::file_time_type copyTime = std::chrono::time_point_cast<std::chrono::seconds>(fs::file_time_type::clock::now()) - std::chrono::hours(48);
    fs::last_write_time(documentsLibrary() / recoveryCopy, copyTime);
    // Just the rename of the documents library fails. The later rename, which puts the finished
    // copy in the private library's place, has to succeed.
    fileSystem.before = [&](const std::string& operation, const fs::path& path) {
        if (operation == "rename" && path == documentsLibrary())
            throw FileSystemError("injected", path, EXDEV);
    };
    EXPECT_EQ(openPrivateProjectLibrary(documentsLibrary(), privateLibrary()), privateLibrary());
    EXPECT_EQ(readText(privateLibrary() / "Song" / "audio" / "a.wav"), std::string(100000, 'w'));
    EXPECT_EQ(fs::last_write_time(privateLibrary() / recoveryCopy), copyTime);
    EXPECT_TRUE(fs::is_directory(privateLibrary() / "Empty"));
    EXPECT_EQ(fs::read_symlink(privateLibrary() / "Song" / "link.wav"), "audio/a.wav");
    EXPECT_FALSE(fs::exists(documentsLibrary()));
    // The copy is built under a temporary name and takes its final name when it is complete, so no
    // temporary folder may remain after a successful move.
    EXPECT_FALSE(migrationTempLeft());
}

// A documents library that cannot be moved keeps its projects reachable where
// they are for the run, and moves at the next start.
TEST_F(ProjectLibraryPathsTest, ALibraryThatCannotMoveStaysInUseAndMovesAtTheNextStart)
{
    // Each row stops the opening at a different step, and the expectations are the same for all:
    // the old library is untouched, nothing half-made remains, and a later start completes the
    // move.
    const Refusal refusals[] = {
        { "the documents library cannot be written",
          [this](const std::string& operation, const fs::path& path) {
              if (operation == "writeFile" && path.parent_path() == documentsLibrary())
                  throw FileSystemError("injected", path, EACCES);
          } },
        { "the documents folder cannot be written, so the library cannot leave it",
          [this](const std::string& operation, const fs::path& path) {
              if (operation == "rename" && path == documentsLibrary())
                  throw FileSystemError("injected", path, EACCES);
          } },
        { "the application's support folder cannot be made",
          [this](const std::string& operation, const fs::path& path) {
              if (operation == "createDirectories" && path == privateLibrary().parent_path())
                  throw FileSystemError("injected", path, EACCES);
          } },
        { "the copy to another disk finds that disk full",
          copyingToAFullDisk([this](const fs::path& moved) { return moved == documentsLibrary(); }) },
    };
    for (const auto& each : refusals)
    {
        SCOPED_TRACE(each.what);
        startAfresh();
        writeText(documentsLibrary() / "Song" / "project.json", "{\"name\":\"Song\"}");
        writeText(documentsLibrary() / "Song" / "audio" / "a.wav", "samples");
        // Set after the project files are written, so that the refusal meets the opening and not
        // the preparation, and before rootDir, which makes its one attempt at the move there.
        fileSystem.before = each.refuse;
        signIn("user-1");
        EXPECT_EQ(ProjectManager::rootDir(), documentsLibrary());
        EXPECT_EQ(readText(documentsLibrary() / "Song" / "audio" / "a.wav"), "samples");
        // A private library left behind here would be taken for the real one at the next start and
        // hide the projects still in the documents folder.
        EXPECT_FALSE(fs::exists(privateLibrary()));
        if (fs::exists(privateLibrary().parent_path()))
            EXPECT_TRUE(fs::is_empty(privateLibrary().parent_path()));

        // The run keeps its root even once the folder could be written.
        fileSystem.before = nullptr;
        // Moving now would pull the folder away from paths already handed out in this run, so the
        // refusal holds until a restart even though the disk would allow the move.
        EXPECT_EQ(ProjectManager::rootDir(), documentsLibrary());
        const auto created = awaitTask(ProjectManager::createNewProjectDir("New", std::nullopt, std::nullopt));
        EXPECT_TRUE(isWithin(documentsLibrary(), created));

        // Stands for a restart: the remembered root is dropped, and the next rootDir tries the
        // move again.
        ProjectManager::resetForTesting();
        signIn("user-1");
        EXPECT_EQ(ProjectManager::rootDir(), privateLibrary());
        EXPECT_FALSE(fs::exists(documentsLibrary()));
        EXPECT_EQ(readText(privateLibrary() / "Song" / "audio" / "a.wav"), "samples");
        // The project made while the move was put off goes along with the rest. Its path below the
        // old root is the same below the new one.
        EXPECT_TRUE(fs::exists(privateLibrary() / created.lexically_relative(documentsLibrary()) / "project.json"));
        EXPECT_EQ(readText(privateLibrary() / ".previous-library-path"), documentsLibrary().string());
    }
}

// Two copies of the program start at once and both find the library still to
// move: the one that loses the race opens the library where the other put it,
// not the documents library that is gone (or going).
TEST_F(ProjectLibraryPathsTest, ALibraryMovedMeanwhileByAnotherCopyOfTheProgramIsOpenedWhereItWent)
{
    // Works through std::filesystem directly, so the hook that calls it is not entered again. The
    // parent is made first because a rename does not create it.
    const auto moveAsTheOtherCopy = [this] {
        fs::create_directories(privateLibrary().parent_path());
        fs::rename(documentsLibrary(), privateLibrary());
    };
    const Refusal races[] = {
        { "the other copy renames it first",
          [&](const std::string& operation, const fs::path& path) {
              // The hook returns normally after the other copy's move, so the program's own rename
              // still runs and finds its source gone.
              if (operation == "rename" && path == documentsLibrary())
                  moveAsTheOtherCopy();
          } },
        { "the other copy's move lands while this one copies across disks",
          [&](const std::string& operation, const fs::path& path) {
              if (operation == "rename" && path == documentsLibrary())
                  throw FileSystemError("injected", path, EXDEV);
              // The first rename is refused with EXDEV to force a copy. When that copy is about to
              // be renamed into place, the other program's library already occupies it, so the
              // copy must be discarded and the existing library opened.
              if (operation == "rename" && path.filename().string().starts_with(".library-migration-"))
                  moveAsTheOtherCopy();
          } },
    };
    for (const auto& each : races)
    {
        SCOPED_TRACE(each.what);
        startAfresh();
        writeText(documentsLibrary() / "Song" / "project.json", "{\"name\":\"Song\"}");
        fileSystem.before = each.refuse;
        EXPECT_EQ(openPrivateProjectLibrary(documentsLibrary(), privateLibrary()), privateLibrary());
        fileSystem.before = nullptr;
        EXPECT_EQ(readText(privateLibrary() / "Song" / "project.json"), "{\"name\":\"Song\"}");
        EXPECT_FALSE(migrationTempLeft());
    }
}

// Once the copy has taken the private library's place, the old library is
// only left over; the opening that made the copy succeeds.
TEST_F(ProjectLibraryPathsTest, ACompletedCopyIsOpenedWhenTheOldLibraryCannotBeRemoved)
{
    writeText(documentsLibrary() / "Song" / "project.json", "{\"name\":\"Song\"}");
    writeText(documentsLibrary() / "Song" / "audio" / "a.wav", "samples");
    fileSystem.before = [&](const std::string& operation, const fs::path& path) {
        if (operation == "rename" && path == documentsLibrary())
            throw FileSystemError("injected", path, EXDEV);
        if (operation == "removeRecursive" && path == documentsLibrary())
        {
            // Part of the old library is really deleted before the error, as when a removal stops
            // midway. Falling back to the documents library would now open projects without their
            // audio, so the finished copy must be the one in use.
            fs::remove_all(path / "Song" / "audio");
            throw FileSystemError("injected", path, EACCES);
        }
    };
    EXPECT_EQ(openPrivateProjectLibrary(documentsLibrary(), privateLibrary()), privateLibrary());
    EXPECT_EQ(readText(privateLibrary() / "Song" / "audio" / "a.wav"), "samples");
    EXPECT_EQ(readText(privateLibrary() / "Song" / "project.json"), "{\"name\":\"Song\"}");
    EXPECT_EQ(readText(privateLibrary() / ".previous-library-path"), documentsLibrary().string());
    EXPECT_FALSE(migrationTempLeft());
}

// An export that cannot return to the documents folder stays where it is and
// returns at a later opening; the library opens all the same.
TEST_F(ProjectLibraryPathsTest, AnExportThatCannotMoveBackStaysUntilALaterOpening)
{
    // The rows refuse the way back at three points: making the documents library again, renaming
    // the file into it, and copying to it when it is on another disk.
    const Refusal refusals[] = {
        { "the documents folder cannot be written, so the library cannot be made again",
          [this](const std::string& operation, const fs::path& path) {
              // Refused just while the folder is missing, because creating a directory that
              // already exists needs no right to write in its parent.
              if (operation == "createDirectories" && path == documentsLibrary() && ! fs::is_directory(path))
                  throw FileSystemError("injected", path, EACCES);
          } },
        { "the documents library refuses the file",
          [this](const std::string& operation, const fs::path& path) {
              if (operation == "rename" && path.parent_path() == privateLibrary())
                  throw FileSystemError("injected", path, EACCES);
          } },
        { "the copy to the documents disk finds it full",
          copyingToAFullDisk([this](const fs::path& moved) { return moved.parent_path() == privateLibrary(); }) },
    };
    for (const auto& each : refusals)
    {
        SCOPED_TRACE(each.what);
        startAfresh();
        writeText(documentsLibrary() / "Song" / "project.json", "{}");
        // This first opening moves the library and takes the documents folder away, so the exports
        // written next lie directly in the private library and have to be returned by a later
        // opening.
        openPrivateProjectLibrary(documentsLibrary(), privateLibrary());
        writeText(privateLibrary() / "Mix.tramelo", "bundle");
        writeText(privateLibrary() / "Take.wav", "take");
        fileSystem.before = each.refuse;
        EXPECT_EQ(openPrivateProjectLibrary(documentsLibrary(), privateLibrary()), privateLibrary());
        EXPECT_EQ(readText(privateLibrary() / "Mix.tramelo"), "bundle");
        EXPECT_EQ(readText(privateLibrary() / "Take.wav"), "take");
        // Depending on the row, the folder may have been made before the refusal. If it exists, it
        // must hold no partial export, which would take the name and block the later return.
        if (fs::exists(documentsLibrary()))
            EXPECT_TRUE(fs::is_empty(documentsLibrary()));

        fileSystem.before = nullptr;
        // Unlike rootDir, openPrivateProjectLibrary does its work on each call, so the return is
        // tried again here without a reset.
        openPrivateProjectLibrary(documentsLibrary(), privateLibrary());
        EXPECT_EQ(readText(documentsLibrary() / "Mix.tramelo"), "bundle");
        EXPECT_EQ(readText(documentsLibrary() / "Take.wav"), "take");
        EXPECT_FALSE(fs::exists(privateLibrary() / "Take.wav"));
    }
}

TEST_F(ProjectLibraryPathsTest, ACopyThatDiffersFromItsSourceFailsVerification)
{
    // Copies every file with one byte changed, as a failing disk might.
    struct CorruptingFileSystem : testing::FaultInjectingFileSystem
    {
        void copyFile(const fs::path& from, const fs::path& to) override
        {
            // The calls name the base class, so they bypass the fault hook. The byte added
            // afterwards makes the copy of "samples" eight bytes long instead of seven, and
            // verification has to notice.
            FileSystem::copyFile(from, to);
            FileSystem::writeFile(to, FileSystem::readFile(from) + "!", false);
        }
    } corrupting;
    FileSystem::setCurrent(&corrupting);
    writeText(home / "source.wav", "samples");
    try
    {
        copyVerified(home / "source.wav", home / "copy.wav");
        FAIL();
    }
    catch (const FileSystemError& error)
    {
        EXPECT_NE(std::string(error.what()).find("Library migration verification failed"), std::string::npos);
        // The error names the source, the file whose copy could not be confirmed, not the faulty
        // copy.
        EXPECT_EQ(error.path(), home / "source.wav");
    }
    EXPECT_TRUE(fs::exists(home / "copy.wav")); // the caller's clean-up removes it
    FileSystem::setCurrent(&fileSystem);
}

TEST_F(ProjectLibraryPathsTest, ProjectIdsAreDistinctEvenWithinOneMicrosecond)
{
    std::set<std::string> ids;
    // A tight loop asks for ids faster than a clock of microseconds need advance, so time alone
    // could repeat. Duplicates collapse in the set and would leave fewer than 1000.
    for (int i = 0; i < 1000; ++i)
        ids.insert(ProjectManager::nextProjectId());
    EXPECT_EQ(ids.size(), 1000u);
}

TEST_F(ProjectLibraryPathsTest, ExportedFilesMoveBackUnlessTheNameIsTaken)
{
    writeText(documentsLibrary() / "Song" / "project.json", "{}");
    openPrivateProjectLibrary(documentsLibrary(), privateLibrary());
    // The upper-case extension shows that exports are recognised without regard to case, while the
    // file keeps its name as written.
    writeText(privateLibrary() / "Mix.TRAMELO", "bundle");
    writeText(privateLibrary() / "Take.wav", "mine");
    writeText(privateLibrary() / "notes.txt", "stay");
    // Putting this file here makes the documents library exist again with the name taken. Neither
    // file may overwrite the other, so the export stays in the private library.
    writeText(documentsLibrary() / "Take.wav", "theirs");
    openPrivateProjectLibrary(documentsLibrary(), privateLibrary());
    EXPECT_EQ(readText(documentsLibrary() / "Mix.TRAMELO"), "bundle");
    EXPECT_FALSE(fs::exists(privateLibrary() / "Mix.TRAMELO"));
    EXPECT_EQ(readText(privateLibrary() / "Take.wav"), "mine");
    EXPECT_EQ(readText(documentsLibrary() / "Take.wav"), "theirs");
    EXPECT_TRUE(fs::exists(privateLibrary() / "notes.txt"));
}

TEST_F(ProjectLibraryPathsTest, StoredPathsAreRelocatedIntoThePrivateLibrary)
{
    writeText(documentsLibrary() / "Song" / "project.json", "{}");
    // The opening writes the marker with the old location; without it the relocations below would
    // have nothing to match against.
    openPrivateProjectLibrary(documentsLibrary(), privateLibrary());
    const auto old = documentsLibrary();
    EXPECT_EQ(relocateIosLibraryPath(old / "Song" / "a.wav", privateLibrary()), privateLibrary() / "Song" / "a.wav");
    // The old root itself is returned unchanged; a path has to name something below it to be
    // translated.
    EXPECT_EQ(relocateIosLibraryPath(old, privateLibrary()), old);
    EXPECT_EQ(relocateIosLibraryPath(home / "elsewhere", privateLibrary()), home / "elsewhere");
    // A path with ".." is not resolved but returned as it is, since its leading part alone does
    // not tell where it ends up.
    EXPECT_EQ(relocateIosLibraryPath(old / "Song" / ".." / "x", privateLibrary()), old / "Song" / ".." / "x");

    // Translation goes by key and reaches into nested arrays and objects. "other" holds a path of
    // the same kind yet stays as it is, and the number under "target" shows that a value that is
    // not a string passes through.
    const auto text = Json { { "directory", (old / "A").string() },
                             { "items", Json::array({ Json { { "bundle", (old / "B").string() }, { "target", 5 } } }) },
                             { "other", (old / "C").string() } }
                          .dump();
    const auto decoded = decodeProjectLibraryMetadata(text, privateLibrary());
    EXPECT_EQ(decoded["directory"], (privateLibrary() / "A").string());
    EXPECT_EQ(decoded["items"][0]["bundle"], (privateLibrary() / "B").string());
    EXPECT_EQ(decoded["items"][0]["target"], 5);
    EXPECT_EQ(decoded["other"], (old / "C").string());
}

// A marker that names no location (emptied, or a relative path) has nothing
// within it: stored paths come back as they are, and decoding still works.
TEST_F(ProjectLibraryPathsTest, AMarkerNamingNoLocationRelocatesNothing)
{
    const auto stored = documentsLibrary() / "Song" / "a.wav";
    for (const char* content : { "", "relative/library" })
    {
        SCOPED_TRACE(content);
        // The marker is written by hand, with no migration before it, and the second round
        // replaces the first round's content.
        writeText(privateLibrary() / ".previous-library-path", content);
        EXPECT_EQ(relocateIosLibraryPath(stored, privateLibrary()), stored);
        const auto decoded = decodeProjectLibraryMetadata(Json { { "directory", stored.string() } }.dump(), privateLibrary());
        EXPECT_EQ(decoded["directory"], stored.string());
    }
}

} // namespace tramelo
