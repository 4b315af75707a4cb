#include "app/widgets/kit_file_chooser.h"

#include "app/ui/tr.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/user_wide_lock.h"

#include <algorithm>
#include <fstream>

namespace tramelo
{
namespace
{
using widgets::KitFileChoice;
using widgets::KitFileChooser;
using widgets::KitFileChooserPanel;

// A folder of projects, another file and a folder with a project inside.
void fillFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "songs");
    for (const auto& name : { "Morning.tramelo", "LOUD.TRAMELO", "notes.txt", "songs/inner.tramelo" })
        std::ofstream(folder / name) << "bundle";
}

class KitFileChooserTest : public testing::KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        fillFolder(folder.path());
    }

    void TearDown() override
    {
        closeAllRoutes();
        ui::Translation::setLanguage("en");
        KitTest::TearDown();
    }

    // The chooser on the navigator, its list read.
    ui::RouteResult<KitFileChoice> open(const std::filesystem::path& start, int expectedRows)
    {
        return show({ ui::tr("Import project"), "*.tramelo;*.TRAMELO", juce::File(start.string()) }, expectedRows);
    }

    // In save mode, for any file, the name field holding the name.
    ui::RouteResult<KitFileChoice> openToSave(const std::filesystem::path& start, const juce::String& name, int expectedRows)
    {
        return show({ ui::tr("Save export"), "*", juce::File(start.string()), widgets::KitFileChooserMode::save, name }, expectedRows);
    }

    ui::RouteResult<KitFileChoice> show(const widgets::KitFileChooserOptions& options, int expectedRows)
    {
        auto result = navigator.push<KitFileChoice>(KitFileChooser::makeRoute(std::make_unique<KitFileChooserPanel>(options, nullptr)));
        settle();
        panel = dynamic_cast<KitFileChooserPanel*>(&navigator.currentRoute()->getContent());
        EXPECT_NE(panel, nullptr);
        // The browser lists the folder on its own low-priority thread, which
        // a loaded machine can hold back for seconds.
        EXPECT_TRUE(pumpUntil([&] { return rows() == expectedRows; }, listingLimitMs)) << rows() << " rows";
        return result;
    }

    // What screen readers call the list.
    juce::String listTitle()
    {
        auto* list = dynamic_cast<juce::Component*>(panel->getBrowser().getDisplayComponent());
        return list != nullptr ? list->getTitle() : juce::String("no list");
    }

    int rows()
    {
        auto* list = dynamic_cast<juce::ListBox*>(panel->getBrowser().getDisplayComponent());
        return list != nullptr && list->getModel() != nullptr ? list->getModel()->getNumRows() : -1;
    }

    void select(const std::filesystem::path& file)
    {
        panel->getBrowser().getDisplayComponent()->setSelectedFile(juce::File(file.string()));
        settle();
    }

    // Types the name into the field, as a person's typing changes it.
    void name(const juce::String& text)
    {
        panel->getNameField()->getEditor().setText(text, true);
        settle();
    }

    juce::Component* replaceButton(const char* id)
    {
        auto* route = navigator.currentRoute();
        return route != nullptr ? testing::findViewWithId(*route, id) : nullptr;
    }

    // Whether the route on top shows the text.
    bool showsText(const juce::String& text)
    {
        std::function<bool(juce::Component&)> holds = [&](juce::Component& c) {
            if (auto* shown = dynamic_cast<ui::KitText*>(&c); shown != nullptr && shown->getText() == text)
                return true;
            for (auto* child : c.getChildren())
                if (holds(*child))
                    return true;
            return false;
        };
        auto* route = navigator.currentRoute();
        return route != nullptr && holds(*route);
    }

    // Answers "Replace" to the question, as Return on its button does.
    void confirmReplace()
    {
        ASSERT_TRUE(panel->isAskingToReplace());
        auto* replace = replaceButton("replace_confirm");
        ASSERT_NE(replace, nullptr);
        replace->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        settle();
    }

    static constexpr int listingLimitMs = 30000;
    testing::TemporaryFolder folder;
    KitFileChooserPanel* panel = nullptr;
};

TEST_F(KitFileChooserTest, ListsFoldersAndProjectsOnlyAndOpensTheSelectedOne)
{
    auto result = open(folder.path(), 3); // songs, LOUD.TRAMELO, Morning.tramelo
    EXPECT_EQ(panel->getFolderText(), juce::String(folder.path().string()));
    const std::pair<const char*, bool> suitable[] = { { "Morning.tramelo", true }, { "LOUD.TRAMELO", true }, { "notes.txt", false } };
    for (const auto& [name, expected] : suitable)
        EXPECT_EQ(panel->getBrowser().isFileSuitable(juce::File((folder / name).string())), expected) << name;

    EXPECT_FALSE(panel->getOpenButton().isEnabled()) << "nothing selected yet";
    select(folder / "Morning.tramelo");
    ASSERT_TRUE(panel->getOpenButton().isEnabled());
    panel->getOpenButton().triggerPress();
    settle();
    ASSERT_TRUE(result.isComplete());
    EXPECT_EQ(result.get(), (KitFileChoice { folder / "Morning.tramelo" }));
}

TEST_F(KitFileChooserTest, FoldersAreEnteredAndLeftAndAFileDoubleClickedThereIsPicked)
{
    auto result = open(folder.path(), 3);
    select(folder / "songs");
    panel->getOpenButton().triggerPress(); // "Open" on a folder enters it
    ASSERT_TRUE(pumpUntil([&] { return rows() == 1; }, listingLimitMs));
    EXPECT_EQ(panel->getFolderText(), juce::String((folder / "songs").string()));
    EXPECT_FALSE(result.isComplete());

    panel->getUpButton().onClick();
    ASSERT_TRUE(pumpUntil([&] { return rows() == 3; }, listingLimitMs));
    EXPECT_EQ(panel->getFolderText(), juce::String(folder.path().string()));

    panel->getBrowser().fileDoubleClicked(juce::File((folder / "songs").string()));
    ASSERT_TRUE(pumpUntil([&] { return rows() == 1; }, listingLimitMs));
    panel->getBrowser().fileDoubleClicked(juce::File((folder / "songs/inner.tramelo").string()));
    settle();
    ASSERT_TRUE(result.isComplete());
    EXPECT_EQ(result.get(), (KitFileChoice { folder / "songs/inner.tramelo" }));
}

// Choosing a folder: only folders are listed; "Open" enters the selected
// one and, with none selected, picks the folder shown.
TEST_F(KitFileChooserTest, AFolderChooserPicksTheFolderItShows)
{
    widgets::KitFileChooserOptions options { "Sample folder", "*.tramelo", juce::File(folder.path().string()),
                                             widgets::KitFileChooserMode::folder };
    auto result = navigator.push<KitFileChoice>(KitFileChooser::makeRoute(std::make_unique<KitFileChooserPanel>(options, nullptr)));
    settle();
    panel = dynamic_cast<KitFileChooserPanel*>(&navigator.currentRoute()->getContent());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return rows() == 1; }, listingLimitMs)) << rows() << " rows"; // songs alone
    EXPECT_FALSE(panel->getBrowser().isFileSuitable(juce::File((folder / "Morning.tramelo").string())));
    select(folder / "songs");
    panel->getOpenButton().triggerPress();
    ASSERT_TRUE(pumpUntil([&] { return panel->getFolderText() == juce::String((folder / "songs").string()); }));
    EXPECT_FALSE(result.isComplete());
    ASSERT_TRUE(panel->getOpenButton().isEnabled());
    panel->getOpenButton().triggerPress();
    settle();
    ASSERT_TRUE(result.isComplete());
    EXPECT_EQ(result.get(), (KitFileChoice { folder / "songs" }));
}

// Folders first, then files, each by name whatever its case, numbers in
// their order.
TEST_F(KitFileChooserTest, ListsFoldersFirstThenFilesEachByName)
{
    const auto mixed = folder / "mixed";
    for (const auto* name : { "zeta", "Alpha", "beta", "take 10" })
        std::filesystem::create_directories(mixed / name);
    for (const auto* name : { "b.tramelo", "Take 9.tramelo", "C.TRAMELO", "a.tramelo", "Take 10.tramelo" })
        std::ofstream(mixed / name) << "bundle";
    open(mixed, 9);
    auto* list = dynamic_cast<juce::ListBox*>(panel->getBrowser().getDisplayComponent());
    ASSERT_NE(list, nullptr);
    // The list box learns of the rows in a later turn: read them now.
    list->updateContent();
    juce::StringArray listed;
    for (int row = 0; row < rows(); ++row)
    {
        list->selectRow(row);
        listed.add(panel->getBrowser().getDisplayComponent()->getSelectedFile(0).getFileName());
    }
    EXPECT_EQ(listed.joinIntoString(", "),
              "Alpha, beta, take 10, zeta, a.tramelo, b.tramelo, C.TRAMELO, Take 9.tramelo, Take 10.tramelo");
}

TEST_F(KitFileChooserTest, CancelAndATapOutsideGiveNone)
{
    auto cancelled = open(folder.path(), 3);
    select(folder / "Morning.tramelo");
    panel->getCancelButton().triggerPress();
    settle();
    ASSERT_TRUE(cancelled.isComplete());
    EXPECT_FALSE(cancelled.get().has_value());

    auto dismissed = open(folder.path(), 3);
    navigator.currentRoute()->dismissByBarrier();
    settle();
    ASSERT_TRUE(dismissed.isComplete());
    EXPECT_FALSE(dismissed.get().has_value());
}

// A name that is no UTF-8 (unpacked from another system's archive) is
// listed as it is on disk, but the framework's name box cannot hold it: the
// file "Open" picks is the one the list shows, as a double click's is.
TEST_F(KitFileChooserTest, OpenPicksAListedFileWhoseNameIsNoUtf8)
{
    const auto odd = folder / "odd";
    std::filesystem::create_directories(odd);
    const auto name = odd / "caf\xe9 take.tramelo";
    std::ofstream(name) << "bundle";
    std::ofstream(odd / "ok.tramelo") << "bundle";
    for (const bool doubleClicked : { false, true })
    {
        SCOPED_TRACE(doubleClicked ? "double click" : "Open");
        auto result = open(odd, 2);
        auto* list = dynamic_cast<juce::ListBox*>(panel->getBrowser().getDisplayComponent());
        ASSERT_NE(list, nullptr);
        list->updateContent();
        list->selectRow(0); // "caf…" before "ok"
        settle();
        ASSERT_TRUE(panel->getOpenButton().isEnabled());
        if (doubleClicked)
            panel->getBrowser().fileDoubleClicked(panel->getBrowser().getHighlightedFile());
        else
            panel->getOpenButton().triggerPress();
        settle();
        ASSERT_TRUE(result.isComplete());
        EXPECT_EQ(result.get(), (KitFileChoice { name }));
    }
}

// The listed files, as the list holds their paths.
std::vector<std::filesystem::path> listedFiles(KitFileChooserPanel& panel)
{
    std::vector<std::filesystem::path> listed;
    auto* list = dynamic_cast<juce::ListBox*>(panel.getBrowser().getDisplayComponent());
    if (list == nullptr)
        return listed;
    list->updateContent();
    for (int row = 0; row < list->getModel()->getNumRows(); ++row)
    {
        list->selectRow(row);
        listed.emplace_back(panel.getBrowser().getDisplayComponent()->getSelectedFile(0).getFullPathName().toStdString());
    }
    return listed;
}

// A stray byte that is no UTF-8 just before the extension (a Latin-1 "²" or
// "°" unpacked from another system's archive) is read by the framework as
// the end of the name; the patterns match the name's bytes on disk instead.
TEST_F(KitFileChooserTest, NamesThatAreNoUtf8AreMatchedByTheirBytesOnDisk)
{
    const auto odd = folder / "odd";
    std::filesystem::create_directories(odd);
    const std::pair<const char*, bool> names[] = {
        { "take\xb2.tramelo", true }, { "mix\xb0.TRAMELO", true }, { "caf\xe9.tramelo", true },
        { "\xff\xfe.tramelo", true }, { "notes\xb2.txt", false }, { "take\xb2.tramelo.bak", false },
        { "\xb2tramelo", false },
    };
    std::vector<std::filesystem::path> expected;
    for (const auto& [name, suitable] : names)
    {
        std::ofstream(odd / name) << "bundle";
        if (suitable)
            expected.push_back(odd / name);
    }
    open(odd, static_cast<int>(expected.size()));
    auto listed = listedFiles(*panel);
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    for (const auto& file : listed)
        EXPECT_TRUE(panel->getBrowser().isFileSuitable(juce::File(juce::String::fromUTF8(file.c_str(), static_cast<int>(file.string().size())))))
            << file;
}

// Picking such a file to save over asks before replacing it and answers its
// own path, never a new file under the name the field can show.
TEST_F(KitFileChooserTest, SavingOverANameThatIsNoUtf8AsksAndAnswersThatFile)
{
    const auto odd = folder / "odd";
    std::filesystem::create_directories(odd);
    const auto existing = odd / "take\xb2.wav";
    std::ofstream(existing) << "audio";
    auto result = openToSave(odd, "New.wav", 1);
    const auto listed = listedFiles(*panel);
    ASSERT_EQ(listed, (std::vector<std::filesystem::path> { existing }));
    const auto shown = juce::String::fromUTF8("take\xEF\xBF\xBD.wav");
    EXPECT_EQ(panel->getNameField()->getText(), shown) << "the picked file names the field";
    panel->save();
    settle();
    EXPECT_TRUE(showsText(ui::tr("Replace “{name}”?").replace("{name}", shown))) << "the question names it as the list does";
    confirmReplace();
    ASSERT_TRUE(result.isComplete());
    EXPECT_EQ(result.get(), (KitFileChoice { existing }));
}

TEST_F(KitFileChooserTest, AContextNotShownGetsNoneAtOnce)
{
    auto result = KitFileChooser::show(home, { "Import project", "*.tramelo", juce::File(folder.path().string()) });
    ASSERT_TRUE(result.isComplete());
    EXPECT_FALSE(result.get().has_value());
    EXPECT_EQ(navigator.getNumRoutes(), 0);
}

// Offscreen in each language, compared with
// tests/golden/file_chooser_<language>.png. Regenerate after an intended
// change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='KitFileChooserTest.Looks*'
TEST_F(KitFileChooserTest, LooksLikeItsGoldenInEveryLanguage)
{
    // A folder of a fixed path: the chooser shows it. Every test process
    // uses this one folder: suites run side by side take turns.
    const testing::UserWideLock fixedFolderInUse { "tramelo-kit-file-chooser" };
    const std::filesystem::path fixed = "/tmp/tramelo-kit-file-chooser";
    std::filesystem::remove_all(fixed);
    fillFolder(fixed);
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        auto result = open(fixed, 3);
        select(fixed / "Morning.tramelo");
        const auto image = testing::renderOffscreen(messenger, 800, 600);
        const auto problem = testing::compareWithGolden(image, juce::String("file_chooser_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
        navigator.back();
        settle();
    }
    std::filesystem::remove_all(fixed);
}

// A typed name is a name in the folder shown, never a path: no "/", and
// neither "." nor ".."; dots and spaces elsewhere are part of the name.
TEST_F(KitFileChooserTest, ASaveNameIsANameInTheShownFolderNeverAPath)
{
    const juce::File shown("/home/user/Music");
    const std::pair<const char*, const char*> cases[] = {
        { "Mix.wav", "Mix.wav" },
        { "..wav", "..wav" },
        { "...", "..." },
        { "a..b.flac", "a..b.flac" },
        { " spaced .wav", " spaced .wav" },
        { "back\\slash.wav", "back\\slash.wav" },
        { "노래 曲.wav", "노래 曲.wav" },
        { "../Escape.wav", nullptr },
        { "..", nullptr },
        { ".", nullptr },
        { "sub/Mix.wav", nullptr },
        { "/tmp/Abs.wav", nullptr },
        { "Mix.wav/", nullptr },
        { "", nullptr },
        { "   ", nullptr },
    };
    for (const auto& [typed, expected] : cases)
    {
        SCOPED_TRACE(typed);
        const auto path = KitFileChooserPanel::pathForName(shown, juce::String::fromUTF8(typed));
        if (expected == nullptr)
        {
            EXPECT_FALSE(path.has_value()) << *path;
            continue;
        }
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, std::filesystem::path("/home/user/Music") / expected);
        EXPECT_EQ(path->lexically_normal().parent_path(), std::filesystem::path("/home/user/Music"));
    }
}

// Save mode lists every file; a file picked in the list names the field, a
// folder's name entered there opens it, and a name that is there already,
// a link that leads nowhere too, is only chosen after the question.
TEST_F(KitFileChooserTest, SaveModeTakesItsNameFromTheListEntersFoldersAndAsksBeforeReplacing)
{
    std::filesystem::create_symlink(folder / "nowhere", folder / "songs/gone.wav");
    auto result = openToSave(folder.path(), "My Song.wav", 4); // songs, LOUD.TRAMELO, Morning.tramelo, notes.txt
    ASSERT_TRUE(panel->isSaveMode());
    EXPECT_EQ(panel->getNameField()->getText(), "My Song.wav");
    EXPECT_EQ(panel->getOpenButton().getLabel(), "Save");
    EXPECT_TRUE(panel->getOpenButton().isActive());

    select(folder / "notes.txt");
    EXPECT_EQ(panel->getNameField()->getText(), "notes.txt");
    select(folder / "songs");
    EXPECT_EQ(panel->getNameField()->getText(), "notes.txt") << "a folder names nothing";

    name("songs");
    panel->getOpenButton().triggerPress();
    ASSERT_TRUE(pumpUntil([&] { return rows() == 2; }, listingLimitMs));
    EXPECT_EQ(panel->getFolderText(), juce::String((folder / "songs").string()));
    EXPECT_EQ(panel->getNameField()->getText(), "My Song.wav") << "the suggested name back";
    EXPECT_FALSE(result.isComplete());

    for (const char* there : { "inner.tramelo", "gone.wav" })
    {
        SCOPED_TRACE(there);
        name(there);
        panel->getOpenButton().triggerPress();
        settle();
        ASSERT_TRUE(panel->isAskingToReplace());
        EXPECT_FALSE(panel->getOpenButton().isActive());
        ASSERT_NE(replaceButton("replace_cancel"), nullptr);
        navigator.back(); // as Escape does
        settle();
        EXPECT_FALSE(panel->isAskingToReplace());
        EXPECT_FALSE(result.isComplete());
    }

    panel->getBrowser().fileDoubleClicked(juce::File((folder / "songs/inner.tramelo").string()));
    settle();
    confirmReplace();
    ASSERT_TRUE(result.isComplete());
    EXPECT_EQ(result.get(), (KitFileChoice { folder / "songs/inner.tramelo" }));
}

// Offscreen in each language: the save panel, and the question before a
// file is replaced, compared with tests/golden/save_chooser_<language>.png
// and save_chooser_replace_<language>.png. Regenerate after an intended
// change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='KitFileChooserTest.*Golden*'
TEST_F(KitFileChooserTest, SaveModeAndItsQuestionLookLikeTheirGoldensInEveryLanguage)
{
    // The folder is one for every test process: suites run side by side take turns.
    const testing::UserWideLock fixedFolderInUse { "tramelo-kit-save-chooser" };
    const std::filesystem::path fixed = "/tmp/tramelo-kit-save-chooser";
    std::filesystem::remove_all(fixed);
    fillFolder(fixed);
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        auto result = openToSave(fixed, "Morning.tramelo", 4);
        // The list box learns of the rows in a later turn: show them now.
        dynamic_cast<juce::ListBox&>(*panel->getBrowser().getDisplayComponent()).updateContent();
        auto problem = testing::compareWithGolden(testing::renderOffscreen(messenger, 800, 600), juce::String("save_chooser_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
        EXPECT_EQ(listTitle(), ui::tr("Files"));
        EXPECT_EQ(std::string(language) == "en", listTitle() == "Files") << listTitle();
        panel->save();
        settle();
        ASSERT_TRUE(panel->isAskingToReplace());
        problem = testing::compareWithGolden(testing::renderOffscreen(messenger, 800, 600), juce::String("save_chooser_replace_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
        navigator.back();
        settle();
        navigator.back();
        settle();
    }
    std::filesystem::remove_all(fixed);
}

} // namespace
} // namespace tramelo
