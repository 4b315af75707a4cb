#include "app/screens/projects/projects_screen_tiles.h"

#include "app/helpers/project_library/project_families.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "app/l10n/l10n.h"
#include "app/screens/projects/project_context_menu_region.h"
#include "app/screens/projects/project_tile_texts.h"
#include "app/screens/projects/projects_view_text.h"
#include "app/ui/tr.h"
#include "app/widgets/kit_progress_ring.h"

namespace tramelo
{
namespace
{
using projects_view::light;
using projects_view::translated;

std::string translate(std::string_view text)
{
    return translated(text).toStdString();
}

void paintTileSurface(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour tint)
{
    g.setColour(juce::Colours::black.withAlpha(0.18f));
    g.fillRoundedRectangle(area.translated(0.0f, 3.0f), 24.0f);
    g.setColour(tint);
    g.fillRoundedRectangle(area, 24.0f);
}

std::vector<ProjectMenuEntry> menuFor(ProjectsScreenState& state, const ProjectMeta& project)
{
    LocalProjectMenuFacts facts;
    facts.sharedCacheCopy = SharedCloudCachePaths::isManaged(project.directory);
    facts.signedInUserId = state.signedInUserId();
    facts.cloudAccountId = project.cloudAccountId;
    facts.libraryAccountId = project.libraryAccountId;
    facts.cloudFeatureOn = state.cloudProjectsFeatureEnabled();
    return entriesWithActions(localProjectMenu(facts), builtProjectMenuActions());
}

class MemberRow : public juce::Component
{
public:
    MemberRow(ProjectsScreenState& s, ProjectMeta m) : state(s), member(std::move(m))
    {
        setComponentID("device_member_" + projects_view::utf8(member.projectId));
        const auto tr = [](std::string_view t) { return translate(t); };
        label = projects_view::utf8(familyMemberLabel(tr, member));
        const bool frozen = projectIsFrozenMix(member);
        when = projects_view::utf8(translate(frozen ? "Created" : "Last opened") + " : " + formatLastOpened(frozen ? member.createdAt : member.lastOpenedAt));
        setTitle(label);
    }

    void paint(juce::Graphics& g) override
    {
        auto area = getLocalBounds().toFloat().reduced(8.0f, 4.0f);
        g.setColour(light);
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        g.drawText(label, area.removeFromTop(20.0f), juce::Justification::centredLeft, true);
        g.setColour(light.withAlpha(0.8f));
        g.setFont(juce::Font(12.0f));
        g.drawText(when, area.removeFromTop(18.0f), juce::Justification::centredLeft, true);
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu())
            return;
        if (state.selectionMode())
            state.toggleSelection(member);
        else
            state.openProject(member.directory);
    }

private:
    ProjectsScreenState& state;
    ProjectMeta member;
    juce::String label, when;
};

class FamilyTile : public juce::Component
{
public:
    FamilyTile(ProjectsScreenState& s, const ProjectFamilyGroup& family) : state(s), group(family)
    {
        const auto& display = group.displayProject();
        hasMembers = group.members().size() > 1;
        expanded = hasMembers && state.isFamilyExpanded(group);
        selected = state.isFamilySelected(group);
        LocalCloudStatusInputs inputs;
        inputs.project = &display;
        inputs.sharedCacheCopy = SharedCloudCachePaths::isManaged(display.directory);
        const auto status = localCloudStatus(inputs);
        statusText = projects_view::utf8(translate(status.label));
        statusColour = juce::Colour(status.argb).withAlpha(0.88f);
        dateLine = inputs.sharedCacheCopy ? juce::String() : projects_view::utf8(lastOpenedLine([](std::string_view t) { return translate(t); }, display.lastOpenedAt));
        title = projects_view::utf8(display.name);

        setComponentID("device_project_" + projects_view::utf8(display.projectId));
        juce::StringArray subtitle;
        if (dateLine.isNotEmpty())
            subtitle.add(dateLine);
        subtitle.add(statusText);
        setTitle(translated("Open project {name}, {accessibilitySubtitle}",
                            { { "name", display.name }, { "accessibilitySubtitle", subtitle.joinIntoString(" • ").toStdString() } }));
        if (expanded)
            for (const auto& member : group.members())
            {
                auto row = std::make_unique<ProjectContextMenuRegion>(
                    std::make_unique<MemberRow>(state, member), [this, member] { return menuFor(state, member); }, [](ProjectMenuAction) {});
                addAndMakeVisible(*row);
                rows.push_back(std::move(row));
            }
    }

    static constexpr float headHeight = 92.0f;
    static constexpr float rowHeight = 48.0f;

    float preferredHeight() const { return headHeight + (expanded ? rowHeight * static_cast<float>(rows.size()) + 8.0f : 0.0f); }

    void resized() override
    {
        auto area = getLocalBounds().withTrimmedTop(static_cast<int>(headHeight)).reduced(23, 0);
        for (auto& row : rows)
            row->setBounds(area.removeFromTop(static_cast<int>(rowHeight)));
    }

    void paint(juce::Graphics& g) override
    {
        const auto bounds = getLocalBounds().toFloat().reduced(2.0f, 4.0f);
        paintTileSurface(g, bounds, selected ? juce::Colour(0x99F4F4F4) : light.withAlpha(0.30f));
        auto area = bounds.withTrimmedLeft(23.0f).withTrimmedRight(10.0f).withTrimmedTop(14.0f).withHeight(headHeight - 22.0f);
        auto header = area.removeFromTop(26.0f);
        if (hasMembers)
        {
            auto chevron = header.removeFromRight(32.0f).withSizeKeepingCentre(12.0f, 12.0f);
            juce::Path arrow;
            arrow.startNewSubPath(chevron.getX(), chevron.getY() + 3.0f);
            arrow.lineTo(chevron.getCentreX(), chevron.getBottom() - 3.0f);
            arrow.lineTo(chevron.getRight(), chevron.getY() + 3.0f);
            if (expanded)
                arrow.applyTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::pi, chevron.getCentreX(), chevron.getCentreY()));
            g.setColour(light);
            g.strokePath(arrow, juce::PathStrokeType(1.8f));
        }
        g.setFont(juce::Font(12.0f));
        const auto chipWidth = std::min(180.0f, g.getCurrentFont().getStringWidthFloat(statusText) + 24.0f);
        auto chip = header.removeFromRight(chipWidth);
        g.setColour(statusColour);
        g.fillEllipse(chip.removeFromLeft(14.0f).withSizeKeepingCentre(8.0f, 8.0f));
        g.drawText(statusText, chip.withTrimmedLeft(4.0f), juce::Justification::centredLeft, true);
        g.setColour(light);
        g.setFont(juce::Font(17.0f, juce::Font::bold));
        g.drawText(title, header.withTrimmedRight(10.0f), juce::Justification::centredLeft, true);
        area.removeFromTop(8.0f);
        g.setColour(light.withAlpha(0.2f));
        g.fillRect(area.removeFromTop(1.0f));
        area.removeFromTop(8.0f);
        g.setColour(light.withAlpha(0.8f));
        g.setFont(juce::Font(13.0f));
        g.drawText(dateLine, area.removeFromTop(20.0f), juce::Justification::centredLeft, true);
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu() || e.eventComponent != this || e.position.y > headHeight)
            return;
        if (state.selectionMode())
            state.toggleFamilySelection(group);
        else if (hasMembers)
            state.toggleFamilyExpansion(group);
        else
            state.openProject(group.displayProject().directory);
    }

private:
    ProjectsScreenState& state;
    ProjectFamilyGroup group;
    bool hasMembers = false, expanded = false, selected = false;
    juce::String title, statusText, dateLine;
    juce::Colour statusColour;
    std::vector<std::unique_ptr<juce::Component>> rows;
};

class DemoRow : public juce::Component
{
public:
    DemoRow(ProjectsScreenState& s, BundledDemoProjectAsset a) : state(s), asset(std::move(a))
    {
        setComponentID("demo_project_" + projects_view::utf8(asset.assetPath));
        setTitle(translated("Open demo project {name}", { { "name", asset.title } }));
    }

    void paint(juce::Graphics& g) override
    {
        const auto bounds = getLocalBounds().toFloat().reduced(2.0f, 4.0f);
        paintTileSurface(g, bounds, state.isBundledDemoSelected(asset) ? juce::Colour(0x99F4F4F4) : light.withAlpha(0.30f));
        auto area = bounds.reduced(23.0f, 14.0f);
        g.setColour(light);
        g.setFont(juce::Font(17.0f, juce::Font::bold));
        g.drawText(projects_view::utf8(asset.title), area.removeFromTop(24.0f), juce::Justification::centredLeft, true);
        area.removeFromTop(6.0f);
        g.setColour(light.withAlpha(0.2f));
        g.fillRect(area.removeFromTop(1.0f));
        area.removeFromTop(6.0f);
        g.setColour(light.withAlpha(0.8f));
        g.setFont(juce::Font(13.0f));
        g.drawText(ui::tr("Tap to import demo project"), area.removeFromTop(20.0f), juce::Justification::centredLeft, true);
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu())
            return;
        if (state.selectionMode())
            state.toggleBundledDemoSelection(asset);
        else
            state.importBundledDemoAndOpen(asset);
    }

private:
    ProjectsScreenState& state;
    BundledDemoProjectAsset asset;
};

async::Task<> readPreview(std::shared_ptr<DemoProjectTile*> alive, std::string assetPath)
{
    auto preview = co_await BundledDemoProjects::readBundledDemoProjectPreview(std::move(assetPath));
    if (*alive != nullptr)
        (*alive)->setPreview(std::move(preview));
}
} // namespace

std::unique_ptr<juce::Component> buildOnDeviceFamilyTile(ProjectsScreenState& state, const ProjectFamilyGroup& family)
{
    auto tile = std::make_unique<FamilyTile>(state, family);
    const auto height = tile->preferredHeight();
    const auto& display = family.displayProject();
    auto region = std::make_unique<ProjectContextMenuRegion>(
        std::move(tile), [&state, display] { return menuFor(state, display); }, [](ProjectMenuAction) {});
    region->setSize(400, static_cast<int>(height));
    return region;
}

std::unique_ptr<juce::Component> buildDemoRow(ProjectsScreenState& state, const BundledDemoProjectAsset& demo)
{
    auto row = std::make_unique<DemoRow>(state, demo);
    row->setSize(400, 92);
    return row;
}

DemoProjectTile::DemoProjectTile(BundledDemoProjectAsset assetToShow, std::function<void()> tap)
    : asset(std::move(assetToShow)), onTap(std::move(tap)), alive(std::make_shared<DemoProjectTile*>(this))
{
    setComponentID("demo_tile_" + projects_view::utf8(asset.assetPath));
    setTitle(translated("Open demo project {name}", { { "name", asset.title } }));
    readPreview(alive, asset.assetPath);
}

DemoProjectTile::~DemoProjectTile()
{
    *alive = nullptr;
}

void DemoProjectTile::setPreview(std::optional<BundledDemoProjectPreview> next)
{
    preview = std::move(next);
    repaint();
}

float DemoProjectTile::previewAreaHeight() const
{
    if (! preview.has_value())
        return DemoTimelineGeometry::maximumHeight;
    return DemoTimelineGeometry::previewHeight(DemoTimelineGeometry::lanes(*preview).size());
}

void DemoProjectTile::paint(juce::Graphics& g)
{
    auto bounds = getLocalBounds().toFloat();
    g.setColour(light.withAlpha(0.22f));
    g.fillRoundedRectangle(bounds, 24.0f);
    auto area = bounds.reduced(14.0f);
    g.setColour(light);
    g.setFont(juce::Font(16.0f, juce::Font::bold));
    g.drawText(projects_view::utf8(asset.title), area.removeFromTop(nameHeight - 14.0f), juce::Justification::centredLeft, true);
    auto previewArea = area.removeFromTop(previewAreaHeight());
    if (! preview.has_value())
    {
        // The spinner's frame; the ring turns with the kit's animation clock.
        g.setColour(light.withAlpha(0.6f));
        g.drawEllipse(previewArea.withSizeKeepingCentre(22.0f, 22.0f), 2.0f);
        return;
    }
    g.setColour(juce::Colour(0xFF73797D).withAlpha(0.88f));
    g.fillRoundedRectangle(previewArea, 14.0f);
    const auto lanes = DemoTimelineGeometry::lanes(*preview);
    const auto end = DemoTimelineGeometry::timelineEnd(*preview);
    const auto laneHeight = lanes.empty() ? 0.0f : previewArea.getHeight() / static_cast<float>(lanes.size());
    for (const auto& lane : lanes)
    {
        auto laneArea = previewArea.removeFromTop(laneHeight);
        g.setColour(DemoTimelineGeometry::headerColour(*lane.row));
        g.fillRect(laneArea.removeFromLeft(DemoTimelineGeometry::headerWidth));
        paintDemoTimelineLane(g, laneArea, lane, end);
    }
}

void DemoProjectTile::mouseUp(const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu() && onTap)
        onTap();
}

void paintDemoTimelineLane(juce::Graphics& g, juce::Rectangle<float> lane, const DemoTimelineLane& content, double timelineEnd)
{
    const auto w = lane.getWidth();
    const auto h = lane.getHeight();
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(lane.getSmallestIntegerContainer());
    g.setOrigin(lane.getPosition().toInt());
    g.setColour(juce::Colours::white.withAlpha(0.17f));
    for (int i = 1; i <= 5; ++i)
        g.fillRect(w * static_cast<float>(i) / 6.0f, 0.0f, 1.0f, h);
    g.fillRect(0.0f, h - 1.0f, w, 1.0f);
    const auto colour = DemoTimelineGeometry::rowColour(*content.row);
    for (const auto& clip : content.clips)
    {
        const auto shape = DemoTimelineGeometry::clipShape(clip, timelineEnd, w, h);
        g.setColour(colour.withAlpha(0.62f));
        g.fillRoundedRectangle(shape.pill, shape.cornerRadius);
        g.setColour(colour);
        g.drawRoundedRectangle(shape.pill, shape.cornerRadius, 1.4f);
        g.setColour(juce::Colours::white.withAlpha(0.9f));
        for (const auto& bar : shape.bars)
            g.drawLine(bar, 1.0f);
    }
}

} // namespace tramelo
