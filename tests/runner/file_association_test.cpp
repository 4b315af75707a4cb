#include "runner/file_association.h"

#include "app/core/file_system.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace tramelo
{
namespace
{
// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// as an ordinary mismatch instead of throwing. Bytes come through unchanged on Linux, which the
// CRLF case below relies on.
std::string read(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The real disk, with every write counted.
class WriteCountingFileSystem final : public FileSystem
{
public:
    // The object makes itself the current file system for as long as it lives, so its scope
    // decides which registrations are counted. The destructor clears the pointer, because later
    // code would otherwise call into a destroyed object.
    WriteCountingFileSystem() { FileSystem::setCurrent(this); }
    ~WriteCountingFileSystem() override { FileSystem::setCurrent(nullptr); }

    // The path is noted before the real write runs, so a write that fails is counted too. Files
    // the tests create with std::ofstream do not pass through here and never appear in the list.
    void writeFile(const std::filesystem::path& path, const std::string& bytes, bool flush, std::optional<unsigned> mode) override
    {
        written.push_back(path);
        FileSystem::writeFile(path, bytes, flush, mode);
    }

    std::vector<std::filesystem::path> written;
};

// Ends with its newline so that it can be joined straight into an expected file. It stands in the
// expectations of cases that start without a handler for the link scheme.
const std::string linkHandlerLine = "x-scheme-handler/tramelo=tramelo-url-handler.desktop\n";

class FileAssociationTest : public ::testing::Test
{
protected:
    // Neither folder is created here: on a first registration the code under test has to make them
    // itself. The executable need not exist either; several tests pass a path such as /opt/tramelo
    // with nothing behind it.
    FileAssociationLocations locationsFor(const std::filesystem::path& executable) const
    {
        return { executable, temporary / "data", temporary / "config" };
    }

    // Records each call and leaves what the real tool builds: the compiled
    // type, or the desktop database's cache.
    AssociationToolRunner recorder()
    {
        // The runner keeps a pointer to the fixture, so it must not outlive the test. Each call is
        // expected as the tool's name followed by its folder; at(1) throws if the folder is left
        // out.
        return [this](const std::vector<std::string>& arguments) {
            toolCalls.push_back(arguments);
            const std::filesystem::path folder = arguments.at(1);
            // The outputs lie in different places: for data/mime the compiled type is
            // data/mime/application/x-tramelo.xml, while for data/applications the cache is
            // mimeinfo.cache directly inside it.
            const auto output = arguments.front() == "update-mime-database" ? folder / "application" / "x-tramelo.xml" : folder / "mimeinfo.cache";
            // The error code overload keeps the runner from throwing when the data folder cannot
            // be created, as in the test where a plain file sits in its place.
            std::error_code error;
            std::filesystem::create_directories(output.parent_path(), error);
            // Writing the output, even with dummy text, matters: its presence and its fresh
            // modification time are what let the next registration see the database as up to date.
            // Without it, the tests that expect no tool call on a second run would fail.
            std::ofstream(output) << "built";
        };
    }

    std::filesystem::path desktopFile() const { return temporary / "data" / "applications" / "tramelo.desktop"; }

    testing::TemporaryFolder temporary;
    std::vector<std::vector<std::string>> toolCalls;
};

TEST_F(FileAssociationTest, WritesTheMimePackageDesktopEntryAndDefaultHandler)
{
    const auto executable = temporary / "apps" / "tramelo";
    ASSERT_TRUE(registerFileAssociation(locationsFor(executable), recorder()));

    EXPECT_EQ(read(temporary / "data" / "mime" / "packages" / "tramelo.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"application/x-tramelo\">\n"
              "    <comment>Tramelo Project</comment>\n"
              "    <comment xml:lang=\"ko\">Tramelo 프로젝트</comment>\n"
              "    <comment xml:lang=\"ja\">Tramelo プロジェクト</comment>\n"
              "    <glob pattern=\"*.tramelo\"/>\n"
              "  </mime-type>\n"
              "</mime-info>\n");
    EXPECT_EQ(read(desktopFile()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Tramelo\n"
              "Exec=\"" + executable.string() + "\" %f\n"
              "MimeType=application/x-tramelo;\n"
              "NoDisplay=true\n"
              "Terminal=false\n");
    // App links: a second hidden entry taking the link as one argument, and
    // the default handler of the scheme.
    EXPECT_EQ(read(temporary / "data" / "applications" / "tramelo-url-handler.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Tramelo\n"
              "Exec=\"" + executable.string() + "\" %u\n"
              "MimeType=x-scheme-handler/tramelo;\n"
              "NoDisplay=true\n"
              "Terminal=false\n");
    EXPECT_EQ(read(temporary / "config" / "mimeapps.list"),
              "[Default Applications]\napplication/x-tramelo=tramelo.desktop\nx-scheme-handler/tramelo=tramelo-url-handler.desktop\n");

    // Compared as a whole, so the order counts as well: the MIME database comes first, then the
    // desktop database, one call each.
    const std::vector<std::vector<std::string>> expectedTools {
        { "update-mime-database", (temporary / "data" / "mime").string() },
        { "update-desktop-database", (temporary / "data" / "applications").string() },
    };
    EXPECT_EQ(toolCalls, expectedTools);
}

// Both registrations use the same executable path; only what lies beside it changes. The second
// one must therefore notice that the entry's text now differs and write it again.
TEST_F(FileAssociationTest, IconIsTheDocumentIconBesideTheExecutableWhenItIsAFile)
{
    const auto folder = temporary / "My Apps";
    std::filesystem::create_directories(folder / "tramelo_document.ico");
    registerFileAssociation(locationsFor(folder / "tramelo"), recorder());
    EXPECT_EQ(read(desktopFile()).find("Icon="), std::string::npos) << "a folder of that name is no icon";

    // The folder has to go before a file can take its name; remove is enough because the folder is
    // empty.
    std::filesystem::remove(folder / "tramelo_document.ico");
    std::ofstream(folder / "tramelo_document.ico") << "icon";
    registerFileAssociation(locationsFor(folder / "tramelo"), recorder());
    // The path contains a space ("My Apps") and still appears bare after Icon=, unlike in Exec,
    // where it is quoted.
    EXPECT_NE(read(desktopFile()).find("\nIcon=" + (folder / "tramelo_document.ico").string() + "\n"), std::string::npos);
}

TEST_F(FileAssociationTest, ExecQuotesAndEscapesThePath)
{
    // Two rounds of escaping add up. A quote becomes \" for the quoting and then \\" for the file;
    // a single backslash becomes two and then four. In the last case the input holds a real line
    // break, while the expected raw string holds a backslash and an n, so the value stays on one
    // line of the entry.
    const std::pair<std::string, std::string> cases[] = {
        { "/opt/My Apps/tramelo", R"("/opt/My Apps/tramelo" %f)" },
        // '"', '`', '$' and '\' take a backslash inside the quotes, and the
        // file's own escaping doubles every backslash again; '%' is doubled.
        { R"(/opt/a"b/tramelo)", R"("/opt/a\\"b/tramelo" %f)" },
        { R"(/opt/a\b/$HOME/`x`/tramelo)", R"("/opt/a\\\\b/\\$HOME/\\`x\\`/tramelo" %f)" },
        { "/opt/100%/tramelo", R"("/opt/100%%/tramelo" %f)" },
        { "/opt/line\nbreak/tramelo", R"("/opt/line\nbreak/tramelo" %f)" },
    };
    for (const auto& [path, expected] : cases)
    {
        EXPECT_EQ(desktopEntryExec(path), expected) << path;
        // The link entry differs only in its field code: the last two characters, %f, are cut from
        // the expected text and %u takes their place, so both functions must escape the path
        // alike.
        EXPECT_EQ(linkDesktopEntryExec(path), expected.substr(0, expected.size() - 2) + "%u") << path;
    }
}

TEST_F(FileAssociationTest, UnchangedFilesAreNotWrittenAndTheDatabasesNotRefreshed)
{
    const auto locations = locationsFor("/opt/tramelo");
    ASSERT_TRUE(registerFileAssociation(locations, recorder()));
    toolCalls.clear();

    // Installed only after the first registration, whose writes are the set-up and must not be
    // counted.
    WriteCountingFileSystem files;
    EXPECT_FALSE(registerFileAssociation(locations, recorder()));
    EXPECT_TRUE(files.written.empty());
    EXPECT_TRUE(toolCalls.empty());

    // The user chose another program for bundles and the link line went:
    // only that line's file is written again, the choice kept.
    std::ofstream(temporary / "config" / "mimeapps.list") << "[Default Applications]\napplication/x-tramelo=other.desktop\n";
    EXPECT_TRUE(registerFileAssociation(locations, recorder()));
    // The counter has been alive since before the unchanged run, so exactly one entry means that
    // run wrote nothing and this one wrote a single file. The test's own change to mimeapps.list
    // went through std::ofstream and is not in the count.
    ASSERT_EQ(files.written.size(), 1u);
    EXPECT_EQ(files.written.front().parent_path(), temporary / "config");
    // One written file is enough for two tool runs, even though the entries and the package stayed
    // as they were.
    EXPECT_EQ(toolCalls.size(), 2u);
    EXPECT_EQ(read(temporary / "config" / "mimeapps.list"),
              "[Default Applications]\napplication/x-tramelo=other.desktop\nx-scheme-handler/tramelo=tramelo-url-handler.desktop\n");
}

// mimeapps.list's defaults are the user's choices ("Open With" in a file
// manager writes them): the program takes only a type nobody was chosen for.
TEST_F(FileAssociationTest, ADefaultTheUserChoseIsKept)
{
    // Each case gives the whole file before and after. A blank value is filled in on its own line,
    // whereas a commented-out line stays and the new one goes to the end of the group. With no
    // defaults group at all, one is appended after an empty line, holding the bundle type first
    // and the link scheme second. The repeated group has its choice in the second occurrence, so a
    // search that stopped at the first would wrongly add a default.
    const struct
    {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        { "both chosen", "[Default Applications]\napplication/x-tramelo=editor.desktop\nx-scheme-handler/tramelo=browser.desktop\n",
          "[Default Applications]\napplication/x-tramelo=editor.desktop\nx-scheme-handler/tramelo=browser.desktop\n" },
        { "a list naming another program first",
          "[Default Applications]\napplication/x-tramelo = editor.desktop;tramelo.desktop;\nx-scheme-handler/tramelo=browser.desktop\n",
          "[Default Applications]\napplication/x-tramelo = editor.desktop;tramelo.desktop;\nx-scheme-handler/tramelo=browser.desktop\n" },
        { "a blank value chooses nothing", "[Default Applications]\napplication/x-tramelo=  \nx-scheme-handler/tramelo=browser.desktop\n",
          "[Default Applications]\napplication/x-tramelo=tramelo.desktop\nx-scheme-handler/tramelo=browser.desktop\n" },
        { "an added association is no default", "[Added Associations]\napplication/x-tramelo=editor.desktop;\n",
          "[Added Associations]\napplication/x-tramelo=editor.desktop;\n\n[Default Applications]\napplication/x-tramelo=tramelo.desktop\n"
              + linkHandlerLine },
        { "a file with CRLF line ends",
          "[Default Applications]\r\napplication/x-tramelo=editor.desktop\r\nx-scheme-handler/tramelo=browser.desktop\r\n",
          "[Default Applications]\r\napplication/x-tramelo=editor.desktop\r\nx-scheme-handler/tramelo=browser.desktop\r\n" },
        { "the choice in a repeated group",
          "[Default Applications]\ntext/html=browser.desktop\n\n[Added Associations]\na/b=c.desktop;\n\n[Default Applications]\n"
          "application/x-tramelo=editor.desktop\nx-scheme-handler/tramelo=browser.desktop\n",
          "[Default Applications]\ntext/html=browser.desktop\n\n[Added Associations]\na/b=c.desktop;\n\n[Default Applications]\n"
          "application/x-tramelo=editor.desktop\nx-scheme-handler/tramelo=browser.desktop\n" },
        { "a commented-out line chooses nothing", "[Default Applications]\n#application/x-tramelo=editor.desktop\n" + linkHandlerLine,
          "[Default Applications]\n#application/x-tramelo=editor.desktop\n" + linkHandlerLine + "application/x-tramelo=tramelo.desktop\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Wiping both folders makes each case a first start, so that neither an entry nor a
        // handler line from the case before can influence the result.
        std::filesystem::remove_all(temporary / "data");
        std::filesystem::remove_all(temporary / "config");
        std::filesystem::create_directories(temporary / "config");
        std::ofstream(temporary / "config" / "mimeapps.list") << c.before;

        registerFileAssociation(locationsFor("/opt/tramelo"), recorder());
        EXPECT_EQ(read(temporary / "config" / "mimeapps.list"), c.after);
        // The program still offers itself for the type.
        EXPECT_NE(read(desktopFile()).find("MimeType=application/x-tramelo;\n"), std::string::npos);
    }
}

// A start whose refresh never ran (the tool came later, failed, or the
// program ended first) leaves nothing to write at the next start; the
// database is refreshed then all the same, and only that one.
TEST_F(FileAssociationTest, ADatabaseThatIsMissingOrBehindIsRefreshedWithoutAWrite)
{
    const auto locations = locationsFor("/opt/tramelo");
    const auto mime = temporary / "data" / "mime";
    const auto applications = temporary / "data" / "applications";
    // Moves the output's own time back by an hour. The output was built moments after its sources,
    // so an hour puts it clearly before them, whatever the resolution of the file system's
    // timestamps.
    const auto behind = [](const std::filesystem::path& output) {
        std::filesystem::last_write_time(output, std::filesystem::last_write_time(output) - std::chrono::hours(1));
    };
    // Each case spoils one database and names the single call that should repair it. The lambdas
    // refer to the locals above, which outlive the loop.
    const struct
    {
        const char* what;
        std::function<void()> spoil;
        std::string tool;
        std::filesystem::path folder;
    } cases[] = {
        { "no compiled type", [&] { std::filesystem::remove(mime / "application" / "x-tramelo.xml"); }, "update-mime-database", mime },
        { "compiled type older than the package", [&] { behind(mime / "application" / "x-tramelo.xml"); }, "update-mime-database", mime },
        { "no desktop database", [&] { std::filesystem::remove(applications / "mimeinfo.cache"); }, "update-desktop-database", applications },
        { "desktop database older than the entries", [&] { behind(applications / "mimeinfo.cache"); }, "update-desktop-database", applications },
    };
    // Builds both databases once. Every case then starts from a complete state, since the refresh
    // in the case before has repaired what that case spoiled.
    ASSERT_TRUE(registerFileAssociation(locations, recorder()));
    for (const auto& c : cases)
    {
        c.spoil();
        toolCalls.clear();
        WriteCountingFileSystem files;
        // False although a tool runs: the result reports written files, not refreshed databases.
        EXPECT_FALSE(registerFileAssociation(locations, recorder())) << c.what;
        EXPECT_TRUE(files.written.empty()) << c.what;
        EXPECT_EQ(toolCalls, (std::vector<std::vector<std::string>> { { c.tool, c.folder.string() } })) << c.what;

        toolCalls.clear();
        // The runner wrote the output anew during the previous call, so its time is current again
        // and a further start has nothing to do.
        registerFileAssociation(locations, recorder());
        EXPECT_TRUE(toolCalls.empty()) << c.what << ": refreshed once is enough";
    }
}

TEST_F(FileAssociationTest, RewritesWhenTheExecutableMovesAndKeepsTheUsersOtherHandlers)
{
    // The starting file names the bundle type twice, with different spacing, beside a comment and
    // other groups. All of that must survive; the one addition is the link line, placed at the end
    // of the defaults group, before the empty line that separates the next group.
    std::filesystem::create_directories(temporary / "config");
    std::ofstream(temporary / "config" / "mimeapps.list")
        << "[Added Associations]\ntext/plain=editor.desktop;\n\n"
           "[Default Applications]\n# mine\napplication/x-tramelo = old.desktop\ntext/html=browser.desktop\n"
           "application/x-tramelo=stale.desktop\n\n[Removed Associations]\n";

    registerFileAssociation(locationsFor("/old/place/tramelo"), recorder());
    // Only the executable differs from the call before, so the desktop entries change while
    // mimeapps.list already has what it needs. Two tools in each of the two runs give the four
    // calls expected below.
    registerFileAssociation(locationsFor("/new/place/tramelo"), recorder());

    // The moved executable rewrites and refreshes again; the latest one wins.
    EXPECT_EQ(toolCalls.size(), 4u);
    EXPECT_NE(read(desktopFile()).find("Exec=\"/new/place/tramelo\" %f\n"), std::string::npos);
    EXPECT_EQ(read(temporary / "config" / "mimeapps.list"),
              "[Added Associations]\ntext/plain=editor.desktop;\n\n"
              "[Default Applications]\n# mine\napplication/x-tramelo = old.desktop\ntext/html=browser.desktop\n"
              "application/x-tramelo=stale.desktop\nx-scheme-handler/tramelo=tramelo-url-handler.desktop\n\n"
              "[Removed Associations]\n");
}

TEST_F(FileAssociationTest, DefaultHandlerLineJoinsAnExistingGroupOrAddsOne)
{
    struct Case
    {
        const char* contents;
        const char* expected;
    };
    // Empty text gets the group with no empty line in front. Text lacking a final newline gets one
    // first, then an empty line and the group. In the last case the k=x under [Other] neither
    // counts as the key nor changes, and k=v goes in before the separating empty line.
    const Case cases[] = {
        { "", "[Default Applications]\nk=v\n" },
        { "[Added Associations]\na=b", "[Added Associations]\na=b\n\n[Default Applications]\nk=v\n" },
        { "[Default Applications]\na=b\n\n[Other]\nk=x\n", "[Default Applications]\na=b\nk=v\n\n[Other]\nk=x\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(withDesktopFileKey(c.contents, "Default Applications", "k", "v"), c.expected) << c.contents;
}

TEST_F(FileAssociationTest, CurrentUserLocationsFollowTheXdgFolders)
{
    testing::ScopedEnvironment environment;
    environment.set("HOME", "/home/someone");
    environment.set("XDG_DATA_HOME", "/x/data");
    environment.set("XDG_CONFIG_HOME", "relative"); // ignored, as the XDG rules ask

    const auto locations = FileAssociationLocations::forCurrentUser();
    ASSERT_TRUE(locations.has_value());
    EXPECT_TRUE(locations->executable.is_absolute());
    EXPECT_EQ(locations->dataHome, "/x/data");
    // The relative value is passed over and the folder is derived from HOME instead, while the
    // absolute data folder above is taken as it is.
    EXPECT_EQ(locations->configHome, "/home/someone/.config");
}

// Configuration managers keep mimeapps.list as a link into their own tree:
// the handler is written to the link's target and the link stays a link.
TEST_F(FileAssociationTest, MimeAppsListIsWrittenThroughItsSymbolicLink)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> targetBefore; // none: the link dangles
        std::string targetAfter;
    };
    const Case cases[] = {
        { "existing target", "[Default Applications]\ntext/html=browser.desktop\n",
          "[Default Applications]\ntext/html=browser.desktop\napplication/x-tramelo=tramelo.desktop\n" + linkHandlerLine },
        { "dangling link", std::nullopt, "[Default Applications]\napplication/x-tramelo=tramelo.desktop\n" + linkHandlerLine },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Removes the link itself, not the file it points to, which is why the dotfiles folder is
        // cleared separately.
        std::filesystem::remove_all(temporary / "config");
        std::filesystem::remove_all(temporary / "dotfiles");
        std::filesystem::create_directories(temporary / "config");
        std::filesystem::create_directories(temporary / "dotfiles");
        const auto target = temporary / "dotfiles" / "mimeapps.list";
        // Without a previous text the target is not created, but its folder is, so writing through
        // the dangling link can bring the file into being.
        if (c.targetBefore.has_value())
            std::ofstream(target) << *c.targetBefore;
        const auto link = temporary / "config" / "mimeapps.list";
        // The link's text is relative to the folder holding the link, not to the working
        // directory. Code that opened that text as a path of its own would write somewhere else.
        std::filesystem::create_symlink("../dotfiles/mimeapps.list", link);

        EXPECT_TRUE(registerFileAssociation(locationsFor("/opt/tramelo"), recorder()));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::read_symlink(link), "../dotfiles/mimeapps.list");
        EXPECT_EQ(read(target), c.targetAfter);
    }
}

// Each rewrite is a new file put in place of the old: it must keep the mode
// the user gave the old one, through a link too.
TEST_F(FileAssociationTest, ARewrittenFileKeepsItsMode)
{
    using std::filesystem::perms;
    const auto config = temporary / "config";
    const auto dotfiles = temporary / "dotfiles";
    // The modes are 0600 and 0640. A new file under the common umask of 022 would get 0644, so a
    // mode lost in the replacement shows up as a difference.
    const struct
    {
        const char* what;
        std::filesystem::path file;
        std::optional<std::filesystem::path> link; // the path the program writes, when it differs
        perms mode;
    } cases[] = {
        { "private mimeapps.list", config / "mimeapps.list", std::nullopt, perms::owner_read | perms::owner_write },
        { "mimeapps.list behind a link", dotfiles / "mimeapps.list", config / "mimeapps.list",
          perms::owner_read | perms::owner_write | perms::group_read },
        { "desktop entry", desktopFile(), std::nullopt, perms::owner_read | perms::owner_write },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(temporary / "data");
        std::filesystem::remove_all(config);
        std::filesystem::remove_all(dotfiles);
        std::filesystem::create_directories(c.file.parent_path());
        // Needed for the linked case, where the file lies in dotfiles and the config folder would
        // otherwise be missing when the link is made.
        std::filesystem::create_directories(config);
        // This text forces a rewrite in each case: as mimeapps.list it lacks the link scheme's
        // handler, and as a desktop entry it is simply the wrong content.
        std::ofstream(c.file) << "[Default Applications]\napplication/x-tramelo=other.desktop\n";
        std::filesystem::permissions(c.file, c.mode);
        if (c.link.has_value())
            std::filesystem::create_symlink(c.file, *c.link);

        EXPECT_TRUE(registerFileAssociation(locationsFor("/opt/tramelo"), recorder()));
        // Guards the mode check below, which would hold trivially if the file had been left alone.
        EXPECT_NE(read(c.file), "[Default Applications]\napplication/x-tramelo=other.desktop\n") << "rewritten";
        EXPECT_EQ(std::filesystem::status(c.file).permissions(), c.mode);
    }
}

TEST_F(FileAssociationTest, FailuresAreSilentAndEachFileStandsAlone)
{
    // The data folder is a file: the package and entry fail, the default handler is still written.
    std::ofstream(temporary / "data") << "not a folder";
    // One successful write is enough for true, even when the others fail.
    EXPECT_TRUE(registerFileAssociation(locationsFor("/opt/tramelo"), recorder()));
    EXPECT_EQ(read(temporary / "config" / "mimeapps.list"), "[Default Applications]\napplication/x-tramelo=tramelo.desktop\n" + linkHandlerLine);

    // Nothing written: the databases are not refreshed.
    std::filesystem::remove_all(temporary / "config");
    // The data folder is still a plain file from above, so now neither place can be written.
    std::ofstream(temporary / "config") << "not a folder";
    // Drops whatever the first registration logged, so that the list below speaks for the second
    // one alone.
    toolCalls.clear();
    EXPECT_FALSE(registerFileAssociation(locationsFor("/opt/tramelo"), recorder()));
    EXPECT_TRUE(toolCalls.empty());

    EXPECT_FALSE(registerFileAssociation(locationsFor(""), recorder()));
}

} // namespace
} // namespace tramelo
