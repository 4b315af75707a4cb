/*
 * Drives the project settings menu between its root page and a section page. The fixture supplies
 * stub rows and a stub footer, and its two records show which sections the menu asked to build and
 * which page changes it reported. The tests find the menu's children by component id, so a
 * section's rows can be told from the buttons that lead to other pages.
 */
#include "app/widgets/project_settings_menu.h"

#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"

#include <map>

namespace tramelo::widgets
{
namespace
{
using testing::findViewWithId;

class ProjectSettingsMenuTest : public testing::KitTest
{
protected:
    ProjectSettingsMenu::Options options(bool showSharing)
    {
        ProjectSettingsMenu::Options o;
        o.content = [this](ProjectSettingsSection section) {
            // Counted on each request, so a test can tell a page that was built again from one
            // that was kept.
            ++builds[section];
            ProjectSettingsMenu::Rows rows;
            auto row = std::make_unique<juce::TextEditor>();
            // The id carries the section's name, as in "row_project", which shows whose rows are
            // on the page.
            row->setComponentID("row_" + juce::String(std::string(projectSettingsSectionName(section))));
            row->setSize(300, 40);
            rows.push_back(std::move(row));
            return rows;
        };
        // Listed out of order, so the order the root test expects (project, audio, sharing, help)
        // has to come from the menu and not from this list.
        o.sections = { ProjectSettingsSection::help, ProjectSettingsSection::sharing, ProjectSettingsSection::audio,
                       ProjectSettingsSection::project };
        o.onSectionChange = [this](ProjectSettingsSection section) { changes.push_back(section); };
        // A factory rather than a component: each call makes a new footer and hands over its
        // ownership, so the menu can be given one again after a rebuild.
        o.footer = [] {
            auto footer = std::make_unique<juce::Component>();
            footer->setComponentID("footer");
            footer->setSize(100, 44);
            return footer;
        };
        o.showSharing = showSharing;
        o.context = L10nContext { Locale::parse("en"), nullptr };
        return o;
    }

    std::map<ProjectSettingsSection, int> builds;
    std::vector<ProjectSettingsSection> changes;
};

TEST_F(ProjectSettingsMenuTest, TheRootListsTheSectionsWithRowsInOrderAndSharingOnlyWhenOffered)
{
    for (const bool sharing : { false, true })
    {
        SCOPED_TRACE(sharing);
        ProjectSettingsMenu menu(options(sharing));
        home.addAndMakeVisible(menu);
        menu.setBounds(0, 0, 312, static_cast<int>(menu.getPreferredHeight(312.0f)));
        std::vector<juce::String> ids;
        for (auto* child : menu.getChildren())
            ids.push_back(child->getComponentID());
        // The heading has an empty id and comes first. That makes five children without sharing
        // and six with it.
        std::vector<juce::String> expected { "", "row_project", "project_settings_audio" };
        if (sharing)
            expected.push_back("project_settings_sharing");
        expected.insert(expected.end(), { "project_settings_help", "footer" });
        EXPECT_EQ(ids, expected);
        EXPECT_EQ(menu.getChildComponent(0)->getTitle(), "Project Settings");
        EXPECT_EQ(findViewWithId(menu, "project_settings_audio")->getTitle(), "Audio & Devices");
        // Laid out one under the other, 12 apart.
        EXPECT_EQ(findViewWithId(menu, "footer")->getBottom(), menu.getHeight());
    }
}

TEST_F(ProjectSettingsMenuTest, ASectionPageHasItsWayBackAndChangingPageTellsTheOwner)
{
    ProjectSettingsMenu menu(options(false));
    home.addAndMakeVisible(menu);
    menu.setBounds(0, 0, 312, 400);

    // A button changes the page on the next turn.
    dynamic_cast<juce::Button*>(findViewWithId(menu, "project_settings_help"))->triggerClick();
    // triggerClick only posts the click, so the page is still the old one until the messages have
    // run.
    settle();
    EXPECT_EQ(menu.currentSection(), ProjectSettingsSection::help);
    EXPECT_EQ(changes, std::vector<ProjectSettingsSection> { ProjectSettingsSection::help });
    EXPECT_NE(findViewWithId(menu, "row_help"), nullptr);
    // The section page replaces the root's entries instead of being added to them.
    EXPECT_EQ(findViewWithId(menu, "project_settings_audio"), nullptr);
    // The heading is the second child here, while at the root it is the first.
    EXPECT_EQ(menu.getChildComponent(1)->getTitle(), "Help & Diagnostics");

    // The owner's rebuild keeps the page and builds its rows again.
    const auto before = builds[ProjectSettingsSection::help];
    menu.update(options(false));
    EXPECT_EQ(menu.currentSection(), ProjectSettingsSection::help);
    // Compared with the count taken before the update, because opening the page had already built
    // its rows.
    EXPECT_EQ(builds[ProjectSettingsSection::help], before + 1);

    dynamic_cast<juce::Button*>(findViewWithId(menu, "project_settings_back"))->triggerClick();
    settle();
    // The root counts as the project section, so going back is reported to the owner like any
    // other change of page.
    EXPECT_EQ(menu.currentSection(), ProjectSettingsSection::project);
    EXPECT_EQ(changes.back(), ProjectSettingsSection::project);
    EXPECT_NE(findViewWithId(menu, "project_settings_help"), nullptr);
}

} // namespace
} // namespace tramelo::widgets
