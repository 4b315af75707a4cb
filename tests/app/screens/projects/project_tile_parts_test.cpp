#include "app/l10n/l10n.h"
#include "app/l10n/l10n_table.h"
#include "app/screens/projects/demo_timeline_geometry.h"
#include "app/screens/projects/project_menus.h"
#include "app/screens/projects/project_tile_texts.h"
#include "app/screens/projects/projects_view_text.h"
#include "app/ui/tr.h"
#include "tests/app/core/scoped_environment.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>

namespace tramelo
{
namespace
{
L10nContext contextFor(const char* language)
{
    return L10nContext { Locale::parse(language), nullptr };
}

TileTranslator translatorFor(const char* language)
{
    return [context = contextFor(language)](std::string_view text) { return L10n::translate(context, text); };
}

TEST(ProjectTileTexts, DatesReadTheSameInEveryLanguageInLocalTime)
{
    testing::ScopedEnvironment zone;
    zone.set("TZ", "Asia/Seoul");
    ::tzset();
    // 5 March 2024 14:07 in Seoul is 05:07 UTC.
    const std::int64_t march5 = 1709615220000;
    EXPECT_EQ(formatLastOpened(march5), "2024.03.05 14:07");
    EXPECT_EQ(formatLastOpened(0), "1970.01.01 09:00") << "a time stored as 0 is the epoch in local time";
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        const auto line = lastOpenedLine(translatorFor(language), march5);
        EXPECT_TRUE(line.ends_with(" : 2024.03.05 14:07")) << line;
        EXPECT_EQ(line.substr(0, line.size() - std::string(" : 2024.03.05 14:07").size()), L10n::translate(contextFor(language), "Last opened"));
    }
    EXPECT_NE(L10n::translate(contextFor("ko"), "Last opened"), "Last opened");
    EXPECT_NE(L10n::translate(contextFor("ja"), "Last opened"), "Last opened");
    zone.set("TZ", std::nullopt);
    ::tzset();
}

// The word before a member's date reads as the tile's "Last opened" does:
// the word, " : ", the date, with no second colon in any language.
TEST(ProjectTileTexts, FamilyMemberDateLines)
{
    testing::ScopedEnvironment zone;
    zone.set("TZ", "Asia/Seoul");
    ::tzset();
    ProjectMeta original;
    original.lastOpenedAt = 1709615220000; // 2024.03.05 14:07 in Seoul
    ProjectMeta mix;
    mix.mixKind = "frozen";
    mix.createdAt = 1709615220000;
    mix.lastOpenedAt = 1709701620000;
    struct Case
    {
        const char* language;
        const char* created;
    };
    for (const auto& [language, created] : { Case { "en", "Created : 2024.03.05 14:07" }, Case { "ko", "생성됨 : 2024.03.05 14:07" },
                                             Case { "ja", "作成 : 2024.03.05 14:07" } })
    {
        SCOPED_TRACE(language);
        const auto translate = translatorFor(language);
        EXPECT_EQ(familyMemberDateLine(translate, original), lastOpenedLine(translate, original.lastOpenedAt));
        EXPECT_EQ(familyMemberDateLine(translate, mix), created) << "a frozen mix tells when it was made";
    }
    zone.set("TZ", std::nullopt);
    ::tzset();
}

TEST(ProjectTileTexts, FamilyMemberLabels)
{
    ProjectMeta original;
    original.name = "Song";
    ProjectMeta firstMix;
    firstMix.name = "Song frozen mix 1";
    firstMix.mixKind = "frozen";
    ProjectMeta thirdMix;
    thirdMix.name = "Song Frozen mix 3";
    thirdMix.mixKind = " frozen ";
    const auto en = translatorFor("en");
    EXPECT_EQ(familyMemberLabel(en, original), "Original");
    EXPECT_EQ(familyMemberLabel(en, firstMix), "Frozen mix");
    EXPECT_EQ(familyMemberLabel(en, thirdMix), "Frozen mix 3");
    const auto ko = translatorFor("ko");
    EXPECT_EQ(familyMemberLabel(ko, thirdMix), L10n::translate(contextFor("ko"), "Frozen mix") + " 3");
}

TEST(ProjectTileTexts, CloudStatusOfALocalProject)
{
    ProjectMeta plain;
    ProjectMeta linked;
    linked.cloudProjectId = "c1";
    ProjectMeta published = linked;
    published.cloudChangeFingerprint = "f1";
    published.currentChangeFingerprint = "f1";
    struct Case
    {
        const char* label;
        LocalCloudStatusInputs inputs;
        std::string text;
        ProjectStatusIcon icon;
        std::uint32_t argb;
        bool ownText = true; // shown translated; else it holds a status it was given
    };
    const Case cases[] = {
        { "local only", { &plain }, "Saved on this device", ProjectStatusIcon::phoneAndroidRounded, 0xB3FFFFFF },
        { "linked but missing from the listing", { &linked }, "Saved on this device", ProjectStatusIcon::cloudOutlined, 0xADF4F4F4 },
        { "sync in flight", { &plain, false, {}, {}, {}, true }, "Saving to cloud…", ProjectStatusIcon::syncRounded, 0xFFA4C2FF },
        { "pending save", { &plain, false, {}, {}, "Saved on this device · Cloud save pending" }, "Saved on this device · Cloud save pending",
          ProjectStatusIcon::cloudQueueRounded, 0xB3FFFFFF },
        { "version conflict", { &plain, false, {}, {}, "Choose a version" }, "Choose a version", ProjectStatusIcon::compareArrowsRounded, 0xFFFFC56E },
        { "other issue", { &plain, false, {}, {}, "Cloud sync paused" }, "Cloud sync paused", ProjectStatusIcon::cloudOffRounded, 0xFFFFC56E,
          false },
        { "published and unchanged", { &published, false, {}, {}, {}, false, true }, "Saved to cloud", ProjectStatusIcon::cloudDoneRounded,
          0xFFA4C2FF },
        { "a newer cloud revision", { &linked, false, {}, {}, {}, false, true, 3 }, "Cloud update available",
          ProjectStatusIcon::cloudDownloadRounded, 0xFFFFC56E },
        { "shared editor copy", { &plain, true, "editor", "Up to date in cloud" }, "Edit access\nUp to date in cloud", ProjectStatusIcon::editOutlined,
          0xFFA4C2FF, false },
        { "shared editor copy without status", { &plain, true, "editor" }, "Edit access\nDevice sync needs recovery", ProjectStatusIcon::editOutlined,
          0xFFA4C2FF, false },
        { "shared viewer copy", { &plain, true, "viewer" }, "View Only", ProjectStatusIcon::visibilityOutlined, 0xFFA4C2FF },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto status = localCloudStatus(c.inputs);
        EXPECT_EQ(status.label, c.text);
        EXPECT_EQ(status.icon, c.icon);
        EXPECT_EQ(status.argb, c.argb);
        if (c.ownText)
            for (const auto* language : { "ko", "ja" })
                EXPECT_NE(L10n::translate(contextFor(language), status.label), status.label) << language;
    }
}

// A shared copy the user may edit reads "Edit access" over its device status;
// the tile translates the two lines one by one, and neither stays English.
TEST(ProjectTileTexts, SharedEditorCopyStatusReadsInEveryLanguageLineByLine)
{
    ProjectMeta plain;
    const LocalCloudStatusInputs cases[] = { { &plain, true, "editor" }, { &plain, true, "editor", {}, {}, true } };
    for (const auto& inputs : cases)
    {
        const auto english = localCloudStatus(inputs).label;
        const auto lineBreak = english.find('\n');
        ASSERT_NE(lineBreak, std::string::npos) << english;
        for (const auto* language : { "ko", "ja" })
        {
            const auto shown = L10n::cloudProjectMessage(contextFor(language), english);
            SCOPED_TRACE(language + (": " + shown));
            const auto shownBreak = shown.find('\n');
            ASSERT_NE(shownBreak, std::string::npos);
            EXPECT_NE(shown.substr(0, shownBreak), english.substr(0, lineBreak));
            EXPECT_NE(shown.substr(shownBreak + 1), english.substr(lineBreak + 1));
        }
    }
}

std::vector<std::string> labels(const std::vector<ProjectMenuEntry>& menu)
{
    std::vector<std::string> out;
    for (const auto& e : menu)
        out.push_back(std::string(e.label) + (e.destructive ? "!" : ""));
    return out;
}

TEST(ProjectMenus, EntriesOfEachKindOfProject)
{
    const std::vector<std::string> files { "Duplicate", "Version History", "Save (.tramelo)", "Share (.tramelo)", "Export to Audio" };
    auto withFiles = [&](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), files.begin(), files.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    LocalProjectMenuFacts shared;
    shared.sharedCacheCopy = true;
    LocalProjectMenuFacts local;
    local.signedInUserId = "me";
    LocalProjectMenuFacts otherAccount = local;
    otherAccount.libraryAccountId = "someone";
    LocalProjectMenuFacts otherAccountSignedOut = otherAccount;
    otherAccountSignedOut.signedInUserId = "";
    LocalProjectMenuFacts boundLocked = local;
    boundLocked.bound = true;
    LocalProjectMenuFacts review = local;
    review.cloudFeatureOn = true;
    review.needsCloudReview = true;
    review.cloudSyncIssue = "Saved on this device · Cloud save pending";
    LocalProjectMenuFacts retry = review;
    retry.needsCloudReview = false;
    LocalProjectMenuFacts reviewCloudOff = review;
    reviewCloudOff.cloudFeatureOn = false;
    LocalProjectMenuFacts fromCloud = local;
    fromCloud.cloudGiven = true;
    fromCloud.bound = true;
    fromCloud.canDeleteBound = true;
    fromCloud.canRenameBound = true;

    struct Case
    {
        const char* label;
        std::vector<ProjectMenuEntry> menu;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "cached shared copy", localProjectMenu(shared),
          { "Project Info", "Recover device draft", "Save a copy", "Export to Audio", "Save (.tramelo)" } },
        { "plain local project", localProjectMenu(local), withFiles({ "Project Info", "Rename" }, { "Delete Project!" }) },
        { "another account's project", localProjectMenu(otherAccount), withFiles({ "Project Info", "Share project", "Rename" }, { "Delete Project!" }) },
        { "signed out never offers the mismatch copy", localProjectMenu(otherAccountSignedOut),
          withFiles({ "Project Info", "Rename" }, { "Delete Project!" }) },
        { "bound without rights", localProjectMenu(boundLocked), withFiles({ "Project Info" }, {}) },
        { "needs review", localProjectMenu(review), withFiles({ "Project Info", "Rename", "Choose a version" }, { "Delete Project!" }) },
        { "pending save", localProjectMenu(retry), withFiles({ "Project Info", "Rename", "Retry" }, { "Delete Project!" }) },
        { "cloud off: neither", localProjectMenu(reviewCloudOff), withFiles({ "Project Info", "Rename" }, { "Delete Project!" }) },
        { "from its cloud entry", localProjectMenu(fromCloud), withFiles({ "Project Info", "Open", "Rename" }, { "Delete Project!" }) },
        { "cloud project without a copy", cloudProjectMenu({ true, true, false, true, false }),
          { "Rename", "Project Info", "Download & Open", "Delete Project!" } },
        { "cloud project, sharing on", cloudProjectMenu({ false, true, false, false, true }), { "Share project", "Project Info", "Download & Open" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(labels(c.menu), c.expected);
        // The menu translates its labels when it draws them.
        for (const auto& e : c.menu)
            for (const auto* language : { "ko", "ja" })
                EXPECT_NE(L10n::translate(contextFor(language), e.label), e.label) << e.label << " in " << language;
    }
}

TEST(ProjectMenus, OnlyEntriesWhoseActionsExistAreShown)
{
    LocalProjectMenuFacts local;
    EXPECT_TRUE(entriesWithActions(localProjectMenu(local), builtProjectMenuActions()).empty()) << "no dead entries";
    const std::set built { ProjectMenuAction::rename, ProjectMenuAction::deleteProject };
    EXPECT_EQ(labels(entriesWithActions(localProjectMenu(local), built)), (std::vector<std::string> { "Rename", "Delete Project!" }));
}

// The menus keep their labels in tables the menu views translate, where the
// source check cannot follow them: every label any menu shows needs Korean
// and Japanese rows of its own.
TEST(ProjectMenus, EveryLabelOfEveryMenuHasKoreanAndJapanese)
{
    std::set<std::string> shown;
    for (unsigned bits = 0; bits < (1u << 12); ++bits)
    {
        const auto on = [bits](unsigned bit) { return (bits & (1u << bit)) != 0; };
        LocalProjectMenuFacts local;
        local.sharedCacheCopy = on(0);
        local.cloudGiven = on(1);
        local.bound = on(2);
        local.canManageBoundAccess = on(3);
        local.canRenameBound = on(4);
        local.canDeleteBound = on(5);
        local.canPrepareDeviceOriginal = on(6);
        local.hasShareableCloud = on(7);
        local.cloudFeatureOn = on(8);
        local.needsCloudReview = on(9);
        if (on(10))
            local.cloudSyncIssue = "Saved on this device · Cloud save pending";
        local.signedInUserId = on(11) ? "me" : "";
        for (const auto& library : { std::optional<std::string>(), std::optional<std::string>("someone") })
        {
            local.libraryAccountId = library;
            local.cloudAccountId = library;
            for (const auto& e : localProjectMenu(local))
                shown.insert(e.label);
        }
        if (bits < (1u << 5))
        {
            const CloudProjectMenuFacts cloud { on(0), on(1), on(2), on(3), on(4) };
            for (const auto& e : cloudProjectMenu(cloud))
                shown.insert(e.label);
        }
    }
    ASSERT_TRUE(shown.contains("Duplicate") && shown.contains("Delete Project")) << "the menus were not walked";
    for (const auto& label : shown)
        for (const auto* language : { "ko", "ja" })
        {
            const bool known = L10nTable::supplementary().find(language, label).has_value() || L10nTable::general().find(language, label).has_value();
            EXPECT_TRUE(known) << "no " << language << " for \"" << label << "\"";
        }
}

TEST(DemoTimelineGeometry, RowsLanesAndHeights)
{
    BundledDemoProjectPreview preview;
    for (int i = 1; i <= 6; ++i)
        preview.rows.push_back({ i * 10, "Row " + std::to_string(i), 0, "audio", 0 });
    EXPECT_EQ(DemoTimelineGeometry::lanes(preview).size(), 4u) << "without clips the first four rows";
    EXPECT_EQ(DemoTimelineGeometry::timelineEnd(preview), 1.0);

    preview.clips = { { 50, 0, 2.0, 1.0, {} }, { 0, 1, 0.0, 0.5, {} }, { 99, 0, 10.0, 5.0, {} } };
    const auto lanes = DemoTimelineGeometry::lanes(preview);
    ASSERT_EQ(lanes.size(), 1u) << "only row 50 is named by a clip";
    EXPECT_EQ(lanes[0].row->rowId, 50);
    EXPECT_EQ(lanes[0].clips.size(), 1u) << "the rowId 0 clip asks for lane 1, which is not shown";
    EXPECT_EQ(DemoTimelineGeometry::timelineEnd(preview), 15.0) << "a clip on a missing row still sets the end";

    preview.clips.push_back({ 0, 0, 0.0, 0.5, {} });
    EXPECT_EQ(DemoTimelineGeometry::lanes(preview)[0].clips.size(), 2u) << "rowId 0 lands on the shown row at its rowIndex";

    EXPECT_EQ(DemoTimelineGeometry::previewHeight(0), 87.0f);
    EXPECT_EQ(DemoTimelineGeometry::previewHeight(3), 87.0f);
    EXPECT_EQ(DemoTimelineGeometry::previewHeight(4), 116.0f);
}

TEST(DemoTimelineGeometry, ClipPillsOnOrdinaryAndNarrowLanes)
{
    struct Case
    {
        const char* label;
        BundledDemoProjectPreviewClip clip;
        double end;
        float width;
        float left, right;
    };
    const Case cases[] = {
        { "ordinary", { 1, 0, 2.0, 4.0, {} }, 10.0, 200.0f, 41.0f, 119.0f },
        { "very short is 8 wide", { 1, 0, 0.0, 0.15, {} }, 100.0f, 200.0f, 1.0f, 7.0f },
        { "starts at the very end: the lane end wins over 8 px", { 1, 0, 99.0, 0.15, {} }, 100.0f, 200.0f, 199.0f, 199.0f },
        { "lane narrower than 8", { 1, 0, 0.5, 0.5, {} }, 1.0, 6.0f, 4.0f, 5.0f },
        { "lane 1 wide", { 1, 0, 0.0, 1.0, {} }, 1.0, 1.0f, 1.0f, 1.0f },
        { "lane 0 wide", { 1, 0, 0.0, 1.0, {} }, 1.0, 0.0f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto shape = DemoTimelineGeometry::clipShape(c.clip, c.end, c.width, 29.0f);
        EXPECT_FLOAT_EQ(shape.pill.getX(), c.left);
        EXPECT_FLOAT_EQ(shape.pill.getRight(), c.right);
        EXPECT_GE(shape.pill.getWidth(), 0.0f);
    }
}

TEST(DemoTimelineGeometry, WaveformBarsFollowThePeaks)
{
    BundledDemoProjectPreviewClip clip { 1, 0, 0.0, 1.0, { 0.5 } };
    auto shape = DemoTimelineGeometry::clipShape(clip, 1.0, 100.0f, 29.0f);
    ASSERT_EQ(shape.bars.size(), 32u);
    for (const auto& bar : shape.bars)
        EXPECT_FLOAT_EQ(bar.getLength(), static_cast<float>(0.7 * 24 * 0.5 + 1.5)) << "one peak: every bar at its height";

    clip.waveformPeaks = { 0.0, 1.0 };
    shape = DemoTimelineGeometry::clipShape(clip, 1.0, 10.0f, 29.0f);
    ASSERT_EQ(shape.bars.size(), 4u) << "at least four bars";
    EXPECT_FLOAT_EQ(shape.bars.front().getLength(), 1.5f);
    EXPECT_FLOAT_EQ(shape.bars.back().getLength(), static_cast<float>(0.7 * 24 + 1.5));

    clip.waveformPeaks.clear();
    EXPECT_TRUE(DemoTimelineGeometry::clipShape(clip, 1.0, 100.0f, 29.0f).bars.empty());
}

// A project's name is read as it was typed, whatever braces it holds: each
// placeholder of the label is filled once, and a value put in is never
// filled again by a later one (nor by its own).
TEST(ProjectsViewText, EachPlaceholderIsFilledOnceWithItsValueAsItIs)
{
    struct Case
    {
        const char* language;
        std::string name, subtitle;
        const char* label;
    };
    const Case cases[] = {
        { "en", "Song", "Last opened : 2024.03.05 14:07", "Open project Song, Last opened : 2024.03.05 14:07" },
        { "en", "{accessibilitySubtitle}", "Synced", "Open project {accessibilitySubtitle}, Synced" },
        { "ko", "{accessibilitySubtitle}", "Synced", "프로젝트 {accessibilitySubtitle} 열기, Synced" },
        { "en", "{name}", "{name}", "Open project {name}, {name}" },
        { "en", "{Song", "Demo}", "Open project {Song, Demo}" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ui::Translation::setLanguage(c.language);
        EXPECT_EQ(projects_view::translated("Open project {name}, {accessibilitySubtitle}",
                                            { { "name", c.name }, { "accessibilitySubtitle", c.subtitle } }),
                  juce::String::fromUTF8(c.label));
    }
    // A placeholder without a value stays as it is.
    EXPECT_EQ(projects_view::translated("Open project {name}, {accessibilitySubtitle}", { { "name", "Song" } }),
              juce::String("Open project Song, {accessibilitySubtitle}"));
    ui::Translation::setLanguage("en");
}

} // namespace
} // namespace tramelo
