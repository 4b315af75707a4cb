#include "runner/component_map_probe.h"
#include "runner/host_view.h"

#include "app/widgets/tramelo_glass_text_field_row.h"
#include "tests/support/component_map.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/xvfb_window_fixture.h"

#include <algorithm>
#include <fstream>
#include <functional>

namespace tramelo
{
namespace
{
using testing::ShownComponent;

// A probe writing its map into the test's own folder; each look reads it back.
struct MapOnDisk
{
    testing::TemporaryFolder folder;
    std::filesystem::path file = folder / "probe.jsonl.components.json";
    ComponentMapProbe probe { file };

    testing::ComponentMapLook look()
    {
        probe.update();
        return testing::readComponentMapLook(file);
    }
};

class ComponentMapProbeTest : public testing::XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        window = std::make_unique<juce::Component>();
        window->setBounds(40, 30, 400, 300);
        widgets::TrameloGlassTextFieldRow::Options email;
        email.label = "Email";
        field = std::make_unique<widgets::TrameloGlassTextFieldRow>(std::move(email));
        field->setBounds(10, 10, 300, 58);
        covered.setComponentID("covered");
        covered.setBounds(10, 100, 80, 40);
        // Drawn over the covered one, as a sheet over a page.
        cover.setBounds(0, 90, 200, 100);
        hidden.setComponentID("hidden");
        hidden.setBounds(10, 220, 40, 40);
        for (auto* child : { static_cast<juce::Component*>(field.get()), &covered, &cover })
            window->addAndMakeVisible(*child);
        window->addChildComponent(hidden);
        ASSERT_TRUE(showWindow(*window));
    }

    void TearDown() override
    {
        field.reset();
        window.reset();
        XvfbWindowTest::TearDown();
    }

    std::vector<ShownComponent> described() const
    {
        std::vector<ShownComponent> shown;
        const auto map = ComponentMapProbe::describeDesktop();
        for (const auto& entry : map["components"])
            shown.push_back({ entry["id"], entry["title"], entry["description"], entry["label"], entry["type"],
                              { entry["x"], entry["y"], entry["w"], entry["h"] }, entry["reachable"], entry["focused"],
                              entry.value("characters", -1) });
        return shown;
    }

    std::unique_ptr<juce::Component> window;
    std::unique_ptr<widgets::TrameloGlassTextFieldRow> field;
    juce::Component covered, cover, hidden;
};

TEST_F(ComponentMapProbeTest, NamesShownComponentsWithScreenBoundsLabelsReachAndFocus)
{
    const auto shown = described();
    const auto editor = testing::findShown(shown, [](const auto& c) { return c.label == "Email"; });
    ASSERT_TRUE(editor.has_value()) << "a text field's editor carries its row's label";
    EXPECT_EQ(editor->type, "juce::TextEditor");
    EXPECT_TRUE(window->getScreenBounds().contains(editor->bounds));
    EXPECT_TRUE(editor->reachable);
    EXPECT_FALSE(editor->focused);
    EXPECT_EQ(editor->characters, 0);

    const auto coveredEntry = testing::findShown(shown, [](const auto& c) { return c.id == "covered"; });
    ASSERT_TRUE(coveredEntry.has_value());
    EXPECT_EQ(coveredEntry->bounds, juce::Rectangle<int>(50, 130, 80, 40)) << "bounds on the screen";
    EXPECT_FALSE(coveredEntry->reachable) << "a press would land on what covers it";
    EXPECT_FALSE(testing::findShown(shown, [](const auto& c) { return c.id == "hidden"; }).has_value());

    field->setText("a@b.c");
    field->getEditor().grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return field->getEditor().hasKeyboardFocus(false); }));
    const auto typed = testing::findShown(described(), [](const auto& c) { return c.label == "Email"; });
    EXPECT_TRUE(typed->focused);
    EXPECT_EQ(typed->characters, 5);
}

// A screen that repaints the same picture over and over shows only in the
// frames the window's view has drawn.
TEST_F(ComponentMapProbeTest, TheMapCountsTheFramesOfTheWindowsViewAndARepaintOfTheSamePictureIsOne)
{
    const auto framesDrawn = [] { return ComponentMapProbe::describeDesktop().value("framesDrawn", -1); };
    EXPECT_EQ(framesDrawn(), 0) << "a window without the view";
    HostView view;
    juce::Component page;
    view.addAndMakeVisible(page);
    view.setBounds(0, 150, 200, 100);
    page.setBounds(view.getLocalBounds());
    window->addAndMakeVisible(view);
    ASSERT_TRUE(pumpUntil([&] { return framesDrawn() > 0; })) << "the view's frames are counted";
    const auto before = framesDrawn();
    page.repaint();
    ASSERT_TRUE(pumpUntil([&] { return framesDrawn() > before; })) << "a repaint of the same picture is a frame";
    EXPECT_EQ(framesDrawn(), view.getFramesDrawn());
}

// A window of its own for the frames test: a bare one as a menu is, or a
// document window holding its content as a plug-in's editor does.
struct OwnWindowCase
{
    const char* name;
    bool documentWindow;
};

// A menu or a plug-in's editor is a top-level window of its own: its repaints
// are frames too, the counting changes nothing a press or the map sees there,
// a window hidden to close holds no child of the counting's left in it, and a
// window that closes takes none of the frames it drew out of the sum.
TEST_F(ComponentMapProbeTest, TheFramesOfAWindowOfItsOwnAreCountedAndStayCountedOnceItCloses)
{
    for (const auto& row : { OwnWindowCase { "a bare window", false }, OwnWindowCase { "a document window", true } })
    {
        SCOPED_TRACE(row.name);
        MapOnDisk map;
        const auto look = [&] { return map.look(); };
        // The fixture's own window is counted too: its first frames come before the other window opens.
        int baseline = -1;
        ASSERT_TRUE(pumpUntil([&] { return (baseline = look().framesDrawn) > 0; }));

        auto* item = new juce::Component();
        item->setComponentID("popup_item");
        std::unique_ptr<juce::Component> popup;
        if (row.documentWindow)
        {
            auto document = std::make_unique<juce::DocumentWindow>("editor", juce::Colours::black, juce::DocumentWindow::closeButton, false);
            document->setUsingNativeTitleBar(true);
            item->setSize(160, 90);
            document->setContentOwned(item, true);
            document->setTopLeftPosition(500, 40);
            document->addToDesktop();
            popup = std::move(document);
        }
        else
        {
            popup = std::make_unique<juce::Component>();
            popup->setBounds(500, 40, 160, 90);
            item->setBounds(10, 10, 100, 30);
            popup->addAndMakeVisible(item);
            popup->addToDesktop(0);
        }
        const std::unique_ptr<juce::Component> ownedItem(row.documentWindow ? nullptr : item);
        const auto childrenOfItsOwn = popup->getNumChildComponents();
        popup->setVisible(true);
        ASSERT_TRUE(pumpUntil([&] { return popup->isShowing(); }));

        int counted = -1;
        ASSERT_TRUE(pumpUntil([&] { return (counted = look().framesDrawn) > baseline; })) << "the window's frames are counted";
        popup->repaint();
        ASSERT_TRUE(pumpUntil([&] { return look().framesDrawn > counted; })) << "a repaint of the same picture in a window of its own is a frame";

        const auto seen = look();
        const auto entry = testing::findShown(seen.shown, [](const auto& c) { return c.id == "popup_item"; });
        ASSERT_TRUE(entry.has_value());
        EXPECT_TRUE(entry->reachable) << "a press at the item still lands on it";
        if (! row.documentWindow)
        {
            const auto overWholePopup = std::count_if(seen.shown.begin(), seen.shown.end(), [&](const auto& c) { return c.bounds == popup->getScreenBounds(); });
            EXPECT_EQ(overWholePopup, 1) << "the map shows the window alone over all of it";
        }
        const auto centre = item->getScreenBounds().getCentre();
        ASSERT_EQ(popup->getComponentAt(popup->getLocalPoint(nullptr, centre)), item) << "a press at the item goes to the item itself";

        // Closing hides the window first, then destroys it; shown again, it is counted again.
        popup->setVisible(false);
        EXPECT_EQ(popup->getNumChildComponents(), childrenOfItsOwn) << "the hidden window holds only children of its own";
        popup->setVisible(true);
        ASSERT_TRUE(pumpUntil([&] { return popup->isShowing(); }));
        const auto beforeShownAgain = look().framesDrawn;
        popup->repaint();
        ASSERT_TRUE(pumpUntil([&] { return look().framesDrawn > beforeShownAgain; })) << "a window shown again is counted again";

        const auto beforeClosing = look().framesDrawn;
        popup->setVisible(false);
        EXPECT_EQ(popup->getNumChildComponents(), childrenOfItsOwn);
        popup.reset();
        EXPECT_GE(look().framesDrawn, beforeClosing);
    }
}

// A test waiting for a view to be rebuilt tells the new one from the old by its
// number; a toggle's state is read from what it tells assistive readers.
TEST_F(ComponentMapProbeTest, AViewMadeAnewUnderTheSameIdIsANewInstanceAndAToggleSaysWhetherItIsChecked)
{
    testing::TemporaryFolder folder;
    const auto file = folder / "probe.jsonl.components.json";
    ComponentMapProbe probe(file);
    const auto entry = [&](const std::string& id) {
        probe.update();
        return testing::findShown(testing::readComponentMap(file), [&](const auto& c) { return c.id == id; });
    };
    const auto first = entry("covered");
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(first->instance, 0);
    EXPECT_FALSE(first->checked.has_value()) << "a plain view is no toggle";
    cover.setVisible(false);
    EXPECT_EQ(entry("covered")->instance, first->instance) << "the same object keeps its number";

    // The same ID on a new object, the old one gone first so its address can come back.
    window->removeChildComponent(&covered);
    auto remade = std::make_unique<juce::Component>();
    remade->setComponentID("covered");
    remade->setBounds(10, 100, 80, 40);
    window->addAndMakeVisible(*remade);
    const auto second = entry("covered");
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->instance, first->instance);

    juce::ToggleButton toggle;
    toggle.setComponentID("toggle");
    toggle.setBounds(200, 10, 80, 24);
    window->addAndMakeVisible(toggle);
    EXPECT_EQ(entry("toggle")->checked, std::optional<bool>(false));
    toggle.setToggleState(true, juce::dontSendNotification);
    EXPECT_EQ(entry("toggle")->checked, std::optional<bool>(true));
    window->removeChildComponent(&toggle);
    window->removeChildComponent(remade.get());
}

TEST_F(ComponentMapProbeTest, TheFileFollowsTheWindowAndAReaderNeverSeesHalfOfIt)
{
    testing::TemporaryFolder folder;
    const auto file = folder / "probe.jsonl.components.json";
    ComponentMapProbe probe(file);
    probe.update();
    EXPECT_TRUE(testing::findShown(testing::readComponentMap(file), [](const auto& c) { return c.id == "covered"; }).has_value());

    cover.setVisible(false);
    ASSERT_TRUE(pumpUntil([&] {
        const auto entry = testing::findShown(testing::readComponentMap(file), [](const auto& c) { return c.id == "covered"; });
        return entry.has_value() && entry->reachable;
    })) << "the map is looked at again without being asked";
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path(), file) << "no temporary file is left beside it";
}

// A test presses a component once the program's looks have kept it in place
// a while: each look is stamped, and a component is steady from the look that
// saw it where it is now.
TEST_F(ComponentMapProbeTest, EachLookIsStampedAndAMovedComponentIsSteadyFromTheLookThatSawItMove)
{
    MapOnDisk map;
    const auto look = [&] { return map.look(); };
    const auto entryIn = [](const testing::ComponentMapLook& seen, const std::string& id) {
        return testing::findShown(seen.shown, [&](const auto& c) { return c.id == id; });
    };
    const auto first = look();
    ASSERT_TRUE(entryIn(first, "covered").has_value());
    EXPECT_EQ(entryIn(first, "covered")->steadySinceMs, first.lookedAtMs) << "new to the map";

    // One look on a later millisecond than the last. The change is made after
    // the wait, with no message pumped before the look, so the probe's own
    // timer cannot be the one that sees it first.
    const auto later = [&](const testing::ComponentMapLook& after, const std::function<void()>& change) {
        EXPECT_TRUE(pumpUntil([&] { return ComponentMapProbe::clockMs() > after.lookedAtMs; }));
        change();
        return look();
    };
    const auto unchanged = later(first, [] {});
    EXPECT_GT(unchanged.lookedAtMs, first.lookedAtMs) << "each look is stamped anew";
    EXPECT_EQ(entryIn(unchanged, "covered")->steadySinceMs, first.lookedAtMs) << "kept its place";

    const auto moved = later(unchanged, [&] { covered.setTopLeftPosition(12, 100); });
    EXPECT_EQ(entryIn(moved, "covered")->steadySinceMs, moved.lookedAtMs) << "moved";
    const auto uncovered = later(moved, [&] { cover.setVisible(false); });
    EXPECT_EQ(entryIn(uncovered, "covered")->steadySinceMs, uncovered.lookedAtMs) << "a press reaches it now";
    EXPECT_EQ(entryIn(uncovered, "hidden"), std::nullopt);
    EXPECT_LE(uncovered.lookedAtMs, ComponentMapProbe::clockMs()) << "stamped on the clock a test reads";
}

// The reader keeps what it parsed until the file changes: a map renamed over
// the last one at once, even of the same length, is a change.
TEST(ComponentMapReaderTest, AMapRenamedOverTheLastIsReadAnewAndARemovedOneIsEmpty)
{
    testing::TemporaryFolder folder;
    const auto file = folder / "probe.jsonl.components.json";
    const auto idsIn = [&] {
        std::vector<std::string> ids;
        for (const auto& shown : testing::readComponentMap(file))
            ids.push_back(shown.id);
        return ids;
    };
    const auto renameIn = [&](const std::string& id) {
        const auto written = folder / "next.json";
        std::ofstream(written) << R"({"components":[{"id":")" << id << R"("}],"quiet":false})";
        std::filesystem::rename(written, file);
    };
    EXPECT_TRUE(idsIn().empty()) << "no map yet";
    for (const auto* id : { "aaa", "bbb", "ccc", "aaa" })
    {
        renameIn(id);
        EXPECT_EQ(idsIn(), std::vector<std::string> { id });
        EXPECT_EQ(idsIn(), std::vector<std::string> { id }) << "read again unchanged";
    }
    std::filesystem::remove(file);
    EXPECT_TRUE(idsIn().empty());
}

} // namespace
} // namespace tramelo
