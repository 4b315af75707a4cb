// The success record's path rules (shown name, preview and action paths)
// and its actions on recorded desktop programs: reveal and share.
#include "app/screens/audio_editor/export/export_success_screen.h"

#include "app/helpers/media/desktop_file_actions.h"
#include "tests/app/screens/audio_editor/export/export_success_doubles.h"
#include "tests/support/task_loop_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

// Builds the exact argument list expected when a file is revealed through the desktop's file
// manager interface. The list of URIs is argument 9, in the bracketed and quoted form that gdbus
// parses, and the empty string after it is the second parameter of ShowItems, the startup id.
std::vector<std::string> showItems(const std::string& uri)
{
    return { "gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
             "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", "" };
}

// Holds a real temporary folder, a rendered mix inside it and the recorded programs, so the path
// rules meet files that exist or have been removed on disk. The rendered file is what the record
// falls back to when the saved location gives no usable local file.
class ExportSuccessScreenTest : public testing::TaskLoopTest
{
protected:
    // Creates the missing parent folders before writing, since an ofstream does not create them
    // and would leave no file behind. The few bytes are not valid audio; these tests need a file
    // that exists, not one that can be played.
    fs::path file(const fs::path& relative)
    {
        const auto path = temporary.path() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "audio";
        return path;
    }

    // The rendered path is passed in each time, so a test varies the saved location and the name
    // alone. An omitted name is nullopt, which differs from the blank name that one test passes on
    // purpose.
    ExportSuccessScreen record(std::optional<std::string> saved, std::optional<std::string> name = std::nullopt) const
    {
        return ExportSuccessScreen { rendered.string(), std::move(saved), std::move(name) };
    }

    // Runs an action and answers the messages it showed.
    std::vector<std::string> run(async::Task<> action)
    {
        // The action has to end without an exception even when the desktop program fails; such a
        // failure is seen in the messages instead. The list returned holds what has been shown
        // since it was last cleared, not just the messages of this run.
        EXPECT_TRUE(finish(action).succeeded());
        return shown;
    }

    ExportSuccessMessage messages()
    {
        // The callback captures the fixture, so a message shown while the action is being finished
        // lands in the list that run() returns.
        return [this](const std::string& english) { shown.push_back(english); };
    }

    testing::TemporaryFolder temporary;
    // Its initializer calls file(), which uses the temporary folder, so this member must stay
    // declared after that one. The services below depend on the doubles in the same way.
    fs::path rendered = file("work/mix_123.wav");
    testing::ExportSuccessDoubles doubles;
    std::shared_ptr<const ExportSuccessServices> services = doubles.services();
    std::vector<std::string> shown;
};

TEST_F(ExportSuccessScreenTest, TheShownNameComesFromTheNameTheSavedLocationOrTheRenderedFile)
{
    // A real file for the row that builds a file: URI from a path made at run time. Rows under
    // /home/u use paths the test does not create, because the shown name is worked out from the
    // text.
    const auto music = file("Music/Song.flac");
    // The rows go from no saved location to a given name. A blank location counts as none, %20
    // becomes a space, and the malformed escape in 50%zz.wav leaves the text as it is. A given
    // name wins over the location after trimming, while a blank one gives way to Song.flac.
    const struct
    {
        std::optional<std::string> saved;
        std::optional<std::string> name;
        std::string shown;
    } cases[] = {
        { std::nullopt, std::nullopt, "mix_123.wav" },
        { "  ", std::nullopt, "mix_123.wav" },
        { "/home/u/Music/My%20Song.wav", std::nullopt, "My Song.wav" },
        { "file:///home/u/Music/Song.flac", std::nullopt, "Song.flac" },
        { "content://provider/document/primary%3AMusic%2FSong.mp3", std::nullopt, "Song.mp3" },
        { "content://provider/tree/x", std::nullopt, "x" },
        { rendered.string(), std::nullopt, "mix_123.wav" },
        { "/home/u/50%zz.wav", std::nullopt, "50%zz.wav" },
        { "file://" + music.string(), std::nullopt, "Song.flac" },
        { "/home/u/Music/Song.flac", std::string("  Morning Sketch.flac "), "Morning Sketch.flac" },
        { "/home/u/Music/Song.flac", std::string("   "), "Song.flac" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.saved.value_or("(none)"));
        EXPECT_EQ(record(c.saved, c.name).resolvedFileName(), c.shown);
    }
    // The id is what follows "document/", decoded: primary%3AMusic%2FSong.mp3 becomes
    // primary:Music/Song.mp3. The next checks show that the scheme is not needed, and that a tree
    // URI has no document id even though its last part can still serve as a shown name.
    EXPECT_EQ(ExportSuccessScreen::extractAndroidDocumentId("content://p/document/primary%3AMusic%2FSong.mp3"),
              std::optional<std::string>("primary:Music/Song.mp3"));
    EXPECT_EQ(ExportSuccessScreen::extractAndroidDocumentId("document/abc"), std::optional<std::string>("abc"));
    EXPECT_EQ(ExportSuccessScreen::extractAndroidDocumentId("content://p/tree/x"), std::nullopt);
}

TEST_F(ExportSuccessScreenTest, APreviewAndAnActionUseTheSavedLocalFileElseTheRenderedOne)
{
    // The apostrophe, space, comma and brackets get escaped in a URI, so the checks below also
    // prove that the path survives the way there and back unchanged.
    const auto saved = file("Music/Song's, [1].wav");
    EXPECT_EQ(record(saved.string()).resolvedPreviewPath(), saved.string());
    // A file: URI acts as the local file it names.
    EXPECT_EQ(record(DesktopFileActions::fileUri(saved)).resolvedPreviewPath(), saved.string());
    EXPECT_EQ(record(DesktopFileActions::fileUri(saved)).resolvedActionPath(), saved.string());
    // Gone, or a document URI: the rendered file.
    EXPECT_EQ(record((temporary.path() / "Music" / "gone.wav").string()).resolvedPreviewPath(), rendered.string());
    // A document URI does not name a local path, so an action falls back to the rendered file
    // although a saved location was given.
    EXPECT_EQ(record("content://provider/document/primary%3ASong.mp3").resolvedActionPath(), rendered.string());
    // A file: URI with a host is not turned into a local path; the surrounding spaces are trimmed
    // and the rest is kept. The next check covers an absolute path with a colon in it, which must
    // not be taken for a scheme.
    EXPECT_EQ(ExportSuccessScreen::normalizedCandidatePath(" file://host/x.wav "), "file://host/x.wav");
    EXPECT_FALSE(ExportSuccessScreen::isUriLikePath("/a/b:c"));
}

TEST_F(ExportSuccessScreenTest, RevealSelectsAFileOpensAFolderAndFallsBackCandidateByCandidate)
{
    const auto saved = file("Music/Song's, [1].wav");
    auto& programs = *doubles.programs;

    // A folder opens as itself.
    auto folder = ExportSuccessScreen::revealSavedExportInDesktopFileManager(services->fileActions, (temporary.path() / "Music").string());
    EXPECT_TRUE(finish(folder).value());
    EXPECT_EQ(programs.recorded(), (Calls { { "xdg-open", (temporary.path() / "Music").string() } }));

    // A file is one ShowItems item whose name cannot break the tool's list.
    EXPECT_TRUE(run(record(saved.string()).openSavedFile(services->fileActions, messages())).empty());
    // Stops here on a wrong count, since the next line reads the second entry.
    ASSERT_EQ(programs.recorded().size(), 2u);
    const auto items = programs.recorded()[1];
    EXPECT_EQ(items, showItems(DesktopFileActions::fileUri(saved)));
    // In the encoded name the apostrophe is %27, the comma %2C and the brackets %5B and %5D. The
    // quotes and brackets that remain are therefore the list's own, and the one file cannot split
    // into two items.
    EXPECT_TRUE(items[9].ends_with("Song%27s%2C%20%5B1%5D.wav']")) << items[9];

    // The file manager's interface failing: the file's folder opens.
    programs.exitCodes["gdbus"] = 1;
    // No message is shown, because opening the folder counts as success once ShowItems has failed.
    EXPECT_TRUE(run(record(saved.string()).openSavedFile(services->fileActions, messages())).empty());
    EXPECT_EQ(programs.recorded().back(), (std::vector<std::string> { "xdg-open", saved.parent_path().string() }));

    // Both failing for the saved file: the rendered file is tried next.
    programs.exitCodes["xdg-open"] = std::nullopt;
    programs.exitCodes["gdbus"] = 1;
    // The recorder keeps the earlier calls, so the count taken here marks where this attempt
    // begins.
    const auto before = programs.recorded().size();
    EXPECT_EQ(run(record(saved.string()).openSavedFile(services->fileActions, messages())),
              (std::vector<std::string> { "Could not show the saved export." }));
    const auto calls = programs.recorded();
    const Calls tried(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
    // Four calls for two candidates: ShowItems and then the folder for the saved file, followed by
    // the same pair for the rendered one. The single message comes after the last of them has
    // failed.
    EXPECT_EQ(tried, (Calls { showItems(DesktopFileActions::fileUri(saved)), { "xdg-open", saved.parent_path().string() },
                              showItems(DesktopFileActions::fileUri(rendered)), { "xdg-open", rendered.parent_path().string() } }));
}

TEST_F(ExportSuccessScreenTest, ADocumentUriIsNeverRevealedAndNothingLeftSaysSo)
{
    auto& programs = *doubles.programs;
    const auto documentOnly = record("content://provider/document/primary%3ASong.mp3");
    // The rendered file still exists: it is shown instead.
    EXPECT_TRUE(run(documentOnly.openSavedFile(services->fileActions, messages())).empty());
    // One call in all, so the content URI was skipped without being handed to a program first.
    EXPECT_EQ(programs.recorded(), (Calls { showItems(DesktopFileActions::fileUri(rendered)) }));
    // With the rendered file gone no candidate is left, and the failure must be reported without
    // launching anything.
    fs::remove(rendered);
    EXPECT_EQ(run(documentOnly.openSavedFile(services->fileActions, messages())),
              (std::vector<std::string> { "Could not show the saved export." }));
    EXPECT_EQ(programs.recorded().size(), 1u) << "no program for what is not there";
}

TEST_F(ExportSuccessScreenTest, ShareMailsTheOneLocalFileAndAFailureSaysSo)
{
    const auto saved = file("Music/Song.wav");
    auto& programs = *doubles.programs;
    const struct
    {
        const char* name;
        std::optional<int> exitCode;
        std::vector<std::string> messages;
    } cases[] = {
        { "exit 0", 0, {} },
        { "exit 3", 3, { "Failed to share." } },
        { "no program", std::nullopt, { "Failed to share." } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The list grows over the runs, so without clearing it the third row would also see the
        // second row's message.
        shown.clear();
        programs.exitCodes["xdg-email"] = c.exitCode;
        EXPECT_EQ(run(record(saved.string()).shareFile(services->fileActions, messages())), c.messages);
        // The attachment is the same in all three rows; the exit code alone decides whether a
        // message appears.
        EXPECT_EQ(programs.recorded().back(), (std::vector<std::string> { "xdg-email", "--attach", saved.string() }));
    }
    // Nothing local left to share: no program runs.
    shown.clear();
    // Takes away the fallback, so the document URI below has no local file to stand behind it.
    fs::remove(rendered);
    const auto calls = programs.recorded().size();
    EXPECT_EQ(run(record("content://provider/document/x%2Fy.wav").shareFile(services->fileActions, messages())),
              (std::vector<std::string> { "Failed to share." }));
    EXPECT_EQ(programs.recorded().size(), calls);
}

} // namespace
} // namespace tramelo
