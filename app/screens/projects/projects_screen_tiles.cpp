/*
 * Turns on-device project families, recent entries and bundled demos into list rows, and draws the
 * tiles those rows make. A row is a height function and a make function, so a list can measure it
 * before a component exists; for families both work from one FamilyTileLook taken when the row is
 * built. ProjectTileMotion keeps expansion and chip fades by key outside the tiles, so a rebuilt
 * tile picks up a running animation, and its tick calls a frame callback. Mouse, keyboard and
 * assistive presses meet in InteractiveTilePart and end in tapped(). The screen state and the
 * motion object are held by reference or raw pointer and must outlive rows and tiles.
 * DemoProjectTile stands apart: it reads its preview asynchronously and reports a changed height.
 */
#include "app/screens/projects/projects_screen_tiles.h"

#include "app/core/text_units.h"
#include "app/helpers/project_library/project_families.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "app/l10n/l10n.h"
#include "app/screens/projects/project_context_menu_region.h"
#include "app/screens/projects/project_tile_texts.h"
#include "app/screens/projects/projects_view_text.h"
#include "app/ui/animation_clock.h"
#include "app/ui/curves.h"
#include "app/ui/find_descendant.h"
#include "app/ui/glass_painter.h"
#include "app/ui/media_settings.h"
#include "app/ui/preferred_height.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/widgets/asset_image.h"
#include "app/widgets/tramelo_shell_round_button.h"

#include <stdexcept>

namespace tramelo
{
namespace
{
using projects_view::light;
using projects_view::translated;

// Gives the translation as a UTF-8 std::string, the form in which the label and date helpers take
// their translator.
std::string translate(std::string_view text)
{
    return translated(text).toStdString();
}

// The facts are read from the state at the call. Tiles hand this over as a callback instead of a
// ready list, so a menu asked for later reflects the sign-in and feature setting of that moment.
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

// One project inside an opened family. It keeps its own copy of the project data and works out
// both texts once, so painting does no date or translation work.
class MemberRow : public InteractiveTilePart
{
public:
    MemberRow(ProjectsScreenState& s, ProjectMeta m) : state(s), member(std::move(m))
    {
        setComponentID("device_member_" + projects_view::utf8(member.projectId));
        const auto tr = [](std::string_view t) { return translate(t); };
        label = projects_view::utf8(familyMemberLabel(tr, member));
        when = projects_view::utf8(familyMemberDateLine(tr, member));
        setTitle(label);
    }

    void paint(juce::Graphics& g) override
    {
        // The overlay goes first so that the press or focus tint lies under the text. In a 48 px
        // row the inset leaves 40 px, of which the lines below take 20 and 18.
        paintOverlay(g, getLocalBounds().toFloat(), 14.0f);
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
        // releasedAsTap also clears the pressed look and ends the long press, so it has to run on
        // each release, whether or not the release counts as a tap.
        if (releasedAsTap(e))
            tapped();
    }

    // While selecting, this toggles the single member; taking or dropping the whole family is left
    // to the head of the family tile.
    void tapped() override
    {
        if (state.selectionMode())
            state.toggleSelection(member);
        else
            state.openTappedProject(member.directory);
    }

private:
    ProjectsScreenState& state;
    ProjectMeta member;
    juce::String label, when;
};

// The expand button's chevron, turned by half a turn while expanded.
class ExpandChevron : public juce::Component
{
public:
    // The function is asked at each paint, so a repaint is enough to show the next step of the
    // turn.
    explicit ExpandChevron(std::function<float()> expansionToShow) : expansion(std::move(expansionToShow))
    {
        // Clicks pass through to the round button that holds the chevron.
        setInterceptsMouseClicks(false, false);
    }

    void paint(juce::Graphics& g) override
    {
        const auto box = getLocalBounds().toFloat().withSizeKeepingCentre(12.0f, 12.0f);
        juce::Path arrow;
        arrow.startNewSubPath(box.getX(), box.getY() + 3.0f);
        arrow.lineTo(box.getCentreX(), box.getBottom() - 3.0f);
        arrow.lineTo(box.getRight(), box.getY() + 3.0f);
        // The arrow spans y 3 to 9 of its 12 px box, so its middle is the pivot and it turns in
        // place. Expansion 0 points down, 0.5 is a quarter turn and 1 points up.
        arrow.applyTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::pi * expansion(), box.getCentreX(), box.getCentreY()));
        g.setColour(light);
        g.strokePath(arrow, juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

private:
    std::function<float()> expansion;
};

// The location label of an on-device project with the cloud off: a project
// that keeps a workspace id from elsewhere names the shared cloud.
std::optional<std::string> localLocationLabel(const ProjectMeta& project, bool demoProjectsOnly)
{
    // Trimming makes an id of nothing but spaces count as no id, both here and for the cloud
    // project id below.
    const auto workspace = projects_view::utf8(project.cloudWorkspaceId.value_or("")).trim();
    if (demoProjectsOnly)
    {
        // With demo projects only, a project without a cloud project id gets no label, even if it
        // has a workspace id. With a cloud project id, a blank workspace gives "Personal" and a
        // filled one "Shared Cloud". The result is English; the family tile translates it before
        // painting.
        if (projects_view::utf8(project.cloudProjectId.value_or("")).trim().isEmpty())
            return std::nullopt;
        return workspace.isEmpty() ? "Personal" : "Shared Cloud";
    }
    if (workspace.isEmpty())
        return std::nullopt;
    return "Shared Cloud";
}

// The limit is the counterpart of the 300 px test in paintTileMetadata, so a location is painted
// beside the date or under it, not twice. FamilyTileLook::locationStacked repeats the test for
// measuring and must change together with this one, or the tile's height will not match what is
// painted.
bool tileLocationStacked(const juce::String& locationText, bool stackLocation, float width)
{
    return stackLocation && locationText.isNotEmpty() && width < 300.0f;
}

// The mark a tile shows while selecting, centred in the box.
void paintSelectionMark(juce::Graphics& g, juce::Rectangle<float> box, bool selected)
{
    // If the asset gives no drawable, no mark is painted and the rest of the tile is unaffected.
    if (auto drawable = widgets::AssetImage::loadDrawable(selected ? "assets/app_shell/project_tile_selected.svg"
                                                                   : "assets/app_shell/project_tile_unselected.svg"))
        widgets::AssetImage::drawWithin(g, *drawable, box.withSizeKeepingCentre(24.0f, 24.0f));
}

// A tile's date line and, where it fits, its location: beside it on a wide
// line, under it on a narrow one when stacking is asked for.
void paintTileMetadata(juce::Graphics& g, juce::Rectangle<float> area, float lineHeight, const juce::String& dateLine,
                       const juce::String& locationText, bool stackLocation)
{
    const auto width = area.getWidth();
    auto line = area.removeFromTop(lineHeight);
    const juce::Font location(13.0f);
    if (locationText.isNotEmpty() && width >= 300.0f)
    {
        // The location takes its text width plus 2, but at most 34% of the line and at most 112
        // px, so the date keeps the larger part. On a 320 px line a 150 px text gets 108.8; on a
        // 400 px line it gets 112. Text that does not fit ends in an ellipsis.
        const auto locationWidth = std::min({ location.getStringWidthFloat(locationText) + 2.0f, width * 0.34f, 112.0f });
        g.setColour(light.withAlpha(0.62f));
        g.setFont(location);
        g.drawText(locationText, line.removeFromRight(locationWidth), juce::Justification::centredRight, true);
        line.removeFromRight(12.0f);
    }
    g.setColour(light.withAlpha(0.8f));
    g.setFont(juce::Font(13.0f));
    g.drawText(dateLine, line, juce::Justification::centredLeft, true);
    // The area already lost the date line above, so the stacked location starts right under it.
    // Its 18 px are the same 18 that headContentHeight adds.
    if (tileLocationStacked(locationText, stackLocation, width))
    {
        g.setColour(light.withAlpha(0.62f));
        g.drawText(locationText, area.removeFromTop(18.0f), juce::Justification::centredLeft, true);
    }
}

// Gives a tile the right-click menu of its project.
std::unique_ptr<juce::Component> withProjectMenu(ProjectsScreenState& state, std::unique_ptr<juce::Component> tile, const ProjectMeta& project,
                                                 float height)
{
    // The region takes over the tile. The menu callback copies the project but refers to the
    // state, so the state must outlive the region.
    auto region = std::make_unique<ProjectContextMenuRegion>(
        std::move(tile), [&state, project] { return menuFor(state, project); }, [](ProjectMenuAction) {});
    // A starting size. onDeviceFamilyRow measures its tile at this same 400 px width, so width and
    // height belong together.
    region->setSize(400, static_cast<int>(height));
    return region;
}

// What a family tile's height follows, worked out from the state when the
// family is listed: a list measures its rows from it and makes only those in
// view. The texts only painted are worked out when the tile is made.
struct FamilyTileLook
{
    // The key under which the motion object keeps both this tile's expansion and its chip fade.
    std::string motionKey;
    bool hasMembers = false, expanded = false, selected = false, selecting = false, stackLocation = true, hasLocation = false;
    // The status chip as given (English) and as shown, and the one fading out.
    std::optional<ProjectTileMotion::ChipLook> chip;
    // Points into the shared measures held below, which keep the entry alive through copies of the
    // look. It is null exactly when chip is empty.
    const ProjectChipMeasures::Chip* chipMeasure = nullptr;
    std::optional<ProjectTileMotion::ChipLook> outgoingChip;
    std::size_t memberCount = 0;
    // Shared between tiles, so that the same label at the same width is measured once for the
    // whole list.
    std::shared_ptr<ProjectChipMeasures> measures;

    // The tile and the screen's tile motion hear of every family listed, made or not.
    FamilyTileLook(ProjectsScreenState& state, const ProjectFamilyGroup& group, ProjectTileMotion* motion, std::shared_ptr<ProjectChipMeasures> chipMeasures)
        : measures(std::move(chipMeasures))
    {
        const auto& display = group.displayProject();
        memberCount = group.members().size();
        hasMembers = memberCount > 1;
        // A family of one is not expanded even if the state says so: it has no member area, and
        // its tap opens the project.
        expanded = hasMembers && state.isFamilyExpanded(group);
        // The frozen mixes of a deleted original stand alone, all of one
        // family id: each such tile moves on its own folder's key.
        const bool ownsFamilyKey = group.groupKey().has_value() || ! projectIsFrozenMix(display);
        // Take two frozen mixes with one family id and no group key: each gets its own folder as
        // key. On a common key, listing the second with a different chip would look like a chip
        // change and start a fade. Other tiles use the family id, or the folder when there is
        // none.
        motionKey = ownsFamilyKey ? group.familyId().value_or(display.directory.string()) : display.directory.string();
        // This sets the target and starts the move if it changed. The returned value is dropped,
        // since tiles ask for the current one later; without this call expansionNow would find no
        // entry and answer 0.
        if (motion != nullptr)
            motion->expansion(motionKey, expanded);
        selected = state.isFamilySelected(group);
        selecting = state.selectionMode();
        LocalCloudStatusInputs inputs;
        inputs.project = &display;
        inputs.sharedCacheCopy = SharedCloudCachePaths::isManaged(display.directory);
        const auto status = localCloudStatus(inputs);
        hasLocation = localLocationLabel(display, state.config().demoProjectsOnly).has_value();
        stackLocation = ! state.config().demoProjectsOnly;
        // With the cloud off no status has a recovery action.
        if (! inputs.sharedCacheCopy && ! status.label.empty())
        {
            // The label stays English here because it is the lookup key for the measures and the
            // input for the translation. Copies in the shared cache and empty statuses get no
            // chip.
            chip = ProjectTileMotion::ChipLook { projects_view::utf8(status.label), status.icon, juce::Colour(status.argb).withAlpha(0.88f) };
            chipMeasure = &measures->chipFor(chip->label);
        }
        // Called even without a chip, so that a chip which has just gone away is returned as the
        // outgoing one and can fade.
        if (motion != nullptr)
            outgoingChip = motion->showChip(motionKey, chip);
    }

    // Read afresh at each call, so height, layout and chevron follow a running move. Without a
    // motion object the tile jumps straight between 0 and 1.
    float expansion(const ProjectTileMotion* motion) const
    {
        if (motion != nullptr)
            return motion->expansionNow(motionKey);
        return expanded ? 1.0f : 0.0f;
    }

    // The width is that of the head without its trailing control, the same width paintTileMetadata
    // gets.
    bool locationStacked(float width) const { return stackLocation && hasLocation && width < 300.0f; }

    // The chip's height at a width; layouts ask at one width many times.
    float chipHeight(float width) const
    {
        // Needs a chip, since chipMeasure is null without one; headerLayout checks that first. One
        // remembered width is enough because measuring, layout, painting and hit tests arrive at
        // the same value for the same tile width.
        if (width != measuredWidth)
        {
            measuredWidth = width;
            measuredHeight = measures->height(chipMeasure->shownLabel, width);
        }
        return measuredHeight;
    }

private:
    // Chip widths are clamped to 0 or more, so -1 matches none of them and the first call
    // measures.
    mutable float measuredWidth = -1.0f, measuredHeight = 0.0f;
};

// A family's tile: a head with title, chip, date and location, and under it the member rows while
// the family is open. The geometry lives in static functions of a look and a width, so the list
// can measure before the tile is made, and measuring, layout, painting and hit tests agree.
class FamilyTile : public InteractiveTilePart, public ui::PreferredHeight
{
public:
    static constexpr float outerInsetX = 2.0f, outerInsetY = 4.0f;
    static constexpr float titleHeight = 24.0f;
    static constexpr float dividerSpace = 17.0f;   // 8, the 1 px line, 8
    static constexpr float lineHeight = 20.0f;
    static constexpr float memberRowHeight = 48.0f;
    static constexpr float trailingSize = 40.0f;

    FamilyTile(ProjectsScreenState& s, const ProjectFamilyGroup& family, ProjectTileMotion* tileMotion, FamilyTileLook tileLook)
        : state(s), group(family), motion(tileMotion), look(std::move(tileLook))
    {
        const auto& display = group.displayProject();
        // A copy in the shared cache shows no last-opened line; the empty text is then left out of
        // the spoken title as well.
        if (! SharedCloudCachePaths::isManaged(display.directory))
            dateLine = projects_view::utf8(lastOpenedLine([](std::string_view t) { return translate(t); }, display.lastOpenedAt));
        title = projects_view::utf8(display.name);
        if (const auto location = localLocationLabel(display, state.config().demoProjectsOnly))
            locationText = ui::trCloudProjectMessage(projects_view::utf8(*location));
        if (look.chip.has_value())
        {
            // The empty tap makes the chip let clicks through, so a press on it reaches the tile.
            // It is hidden from readers because its text is part of the tile's title below.
            chip = std::make_unique<ProjectTileStatusView>(look.chip->label, look.chip->icon, look.chip->colour, nullptr);
            addViewHiddenFromReaders(*chip);
        }
        if (motion != nullptr)
        {
            if (const auto& outgoing = look.outgoingChip)
            {
                outgoingChip = std::make_unique<ProjectTileStatusView>(outgoing->label, outgoing->icon, outgoing->colour, nullptr);
                // The chip asks for its opacity at each paint, so a repaint moves the fade on. The
                // key is copied, but the motion object is used through its pointer and must
                // outlive the tile.
                outgoingChip->opacity = [m = motion, key = look.motionKey] { return m->outgoingChipOpacity(key); };
                addViewHiddenFromReaders(*outgoingChip);
            }
            if (chip != nullptr)
                chip->opacity = [m = motion, key = look.motionKey] { return m->chipOpacity(key); };
        }
        // While selecting there is no button: paint draws the selection mark in the same trailing
        // area.
        if (! look.selecting && look.hasMembers)
        {
            widgets::TrameloShellRoundButton::Options options;
            // The chevron reads this tile's live expansion. It may hold the tile's pointer because
            // the tile owns the button that owns it.
            options.icon = std::make_unique<ExpandChevron>([this] { return expansion(); });
            options.size = trailingSize;
            options.tooltip = translated(look.expanded ? "Collapse" : "Expand");
            options.onPressed = [this] { state.toggleFamilyExpansion(group); };
            expandButton = std::make_unique<widgets::TrameloShellRoundButton>(std::move(options));
            expandButton->setComponentID("device_project_expand_" + projects_view::utf8(display.projectId));
            // The tile's own press expands it too.
            addViewHiddenFromReaders(*expandButton);
        }

        setComponentID("device_project_" + projects_view::utf8(display.projectId));
        // Selecting or not, a long press on the head takes or drops the whole family.
        if (state.config().offersSelection)
            setOnLongPress([this] { state.toggleFamilySelection(group); });
        // Readers get date, status and location through the title, joined by bullets, since these
        // are painted or hidden from them. Empty parts are skipped so that no stray bullet
        // appears.
        juce::StringArray subtitle;
        if (dateLine.isNotEmpty())
            subtitle.add(dateLine);
        if (chip != nullptr)
            subtitle.add(chip->shownLabel());
        if (locationText.isNotEmpty())
            subtitle.add(locationText);
        setTitle(translated("Open project {name}, {accessibilitySubtitle}",
                            { { "name", display.name }, { "accessibilitySubtitle", subtitle.joinIntoString(" • ").toStdString() } }));
        // Collapsing keeps the rows while the area closes over them. Each
        // row stays a button of its own to readers: only it opens or selects
        // its member, where the tile's press opens or closes the family.
        if (look.expanded || expansion() > 0.0f)
            for (const auto& member : group.members())
            {
                // Each row has the menu of its own member, not of the project shown in the head.
                // Rows are needed when look.expanded is set although expansion is still 0, as on
                // the first frame of opening, and when it is unset while a closing move still
                // runs.
                auto row = std::make_unique<ProjectContextMenuRegion>(
                    std::make_unique<MemberRow>(state, member), [this, member] { return menuFor(state, member); }, [](ProjectMenuAction) {});
                addAndMakeVisible(*row);
                rows.push_back(std::move(row));
            }
    }

    // The height of the tile the look makes, at a width, with its member area this far open.
    static float heightOf(const FamilyTileLook& look, float width, float expansion)
    {
        const auto head = headArea(look, width);
        // The member rows stand while the area is open at all.
        const auto memberRows = expansion > 0.0f ? static_cast<float>(look.memberCount) : 0.0f;
        // The member area counts at its full size times the expansion. Three members give 48 * 3 +
        // 8 = 152 px when open, 76 at half and 0 when closed.
        return outerInsetY * 2.0f + static_cast<float>(projectTilePadding.getTopAndBottom()) + headContentHeight(look, head.getWidth())
               + expansion * (memberRowHeight * memberRows + 8.0f);
    }

    // The answer changes while a move runs, so a list has to ask again on each frame to follow it.
    float getPreferredHeight(float width) const override { return heightOf(look, width, expansion()); }

    void resized() override
    {
        const auto width = static_cast<float>(getWidth());
        auto head = headArea(look, width);
        // The header layout counts from the head's own corner, which is why its rectangles are
        // moved by the head's position, here and in paint.
        const auto header = headerLayout(look, head.getWidth());
        if (chip != nullptr && header.chip.has_value())
            chip->setBounds(header.chip->translated(head.getX(), head.getY()).toNearestInt());
        if (outgoingChip != nullptr)
        {
            // The chip fading out keeps the place its own size gives it.
            const auto width = std::min(outgoingChip->preferredWidth(), head.getWidth());
            // In a head 400 px wide, an old chip of 80 px sits at x 320 and a new one of 120 px at
            // x 280. Giving the old chip the new bounds would make it jump as the fade starts.
            const auto old = layOutProjectTileHeader(head.getWidth(), juce::Point<float>(width, outgoingChip->heightForWidth(width)));
            if (old.chip.has_value())
                outgoingChip->setBounds(old.chip->translated(head.getX(), head.getY()).toNearestInt());
        }
        const auto trailing = trailingArea(look, width);
        if (expandButton != nullptr)
            expandButton->setBounds(trailing.withSizeKeepingCentre(trailingSize, trailingSize).toNearestInt());
        // Rows are laid out at full height whatever the expansion; the tile's lower edge clips
        // them while it opens or closes. Row i starts 48 * i below the head, and when fully open
        // 12 px remain under the last row: the 8 px of space and the 4 px outer inset.
        auto area = juce::Rectangle<float>(0.0f, headBottom(look, width), width, 0.0f).reduced(23.0f, 0.0f).withHeight(memberRowHeight);
        for (auto& row : rows)
        {
            row->setBounds(area.toNearestInt());
            area.translate(0.0f, memberRowHeight);
        }
    }

    void paint(juce::Graphics& g) override
    {
        const auto width = static_cast<float>(getWidth());
        const auto panel = getLocalBounds().toFloat().reduced(outerInsetX, outerInsetY);
        // The selected tint replaces the usual 30% one. It comes from the look, so it shows the
        // selection as it was when the row was built.
        surface.paint(g, panel, look.selected ? juce::Colour(0x99F4F4F4) : light.withAlpha(0.30f), getLocalBounds());
        paintOverlay(g, panel, 24.0f);

        const auto head = headArea(look, width);
        const auto header = headerLayout(look, head.getWidth());
        g.setColour(light);
        g.setFont(juce::Font(17.0f, juce::Font::bold));
        g.drawText(title, header.title.translated(head.getX(), head.getY()), juce::Justification::centredLeft, true);

        // The steps 8, 1 and 8 must add up to dividerSpace, which headContentHeight uses for the
        // same stretch.
        auto area = head.withTrimmedTop(header.height);
        area.removeFromTop(8.0f);
        g.setColour(light.withAlpha(0.2f));
        g.fillRect(area.removeFromTop(1.0f));
        area.removeFromTop(8.0f);
        paintTileMetadata(g, area, lineHeight, dateLine, locationText, look.stackLocation);

        if (look.selecting)
            paintSelectionMark(g, trailingArea(look, width), look.selected);
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        // releasedAsTap stands first so that its clean-up runs even when the other tests fail.
        // Releases of a child component, or below the head among the member rows, do not press the
        // tile.
        if (! releasedAsTap(e) || e.eventComponent != this || e.position.y > headBottom(look, static_cast<float>(getWidth())))
            return;
        tapped();
    }

    // Also reached from the keyboard and from assistive tools, which have no position and so act
    // on the head. Selecting comes first, then opening or closing a family of several; a single
    // project opens directly.
    void tapped() override
    {
        if (look.selecting)
            state.toggleFamilySelection(group);
        else if (look.hasMembers)
            state.toggleFamilyExpansion(group);
        else
            state.openTappedProject(group.displayProject().directory);
    }

    float expansion() const { return look.expansion(motion); }

private:
    // Below the head stand the member rows and the space around them.
    bool longPressesAt(juce::Point<float> at) const override { return at.y <= headBottom(look, static_cast<float>(getWidth())); }

    // From the state, not the look: the screen makes the tile anew only once
    // a held press is released, and a long press has changed it by then.
    std::optional<bool> shownSelection() const override
    {
        return state.selectionMode() ? std::optional<bool>(state.isFamilySelected(group)) : std::nullopt;
    }

    // The trailing control: the selection mark while selecting, else the expand button of a family of several.
    static bool hasTrailing(const FamilyTileLook& look) noexcept { return look.selecting || look.hasMembers; }

    // The content area of the tile's head (title, chip, divider, metadata), without the trailing control.
    static juce::Rectangle<float> headArea(const FamilyTileLook& look, float width)
    {
        auto area = juce::Rectangle<float>(0.0f, 0.0f, width, 10000.0f).reduced(outerInsetX, outerInsetY);
        area = area.withTrimmedLeft(static_cast<float>(projectTilePadding.getLeft()))
                   .withTrimmedRight(static_cast<float>(projectTilePadding.getRight()))
                   .withTrimmedTop(static_cast<float>(projectTilePadding.getTop()));
        // The control takes 40 px and a gap of 8, so the texts lose 48 px of width whenever a mark
        // or an expand button is shown.
        if (hasTrailing(look))
            area.removeFromRight(trailingSize + 8.0f);
        return area.withHeight(headContentHeight(look, std::max(0.0f, area.getWidth())));
    }

    static juce::Rectangle<float> trailingArea(const FamilyTileLook& look, float width)
    {
        const auto head = headArea(look, width);
        // Starts after the same 8 px gap that headArea left, so the two must change together.
        return { head.getRight() + 8.0f, head.getY(), trailingSize, std::max(trailingSize, head.getHeight()) };
    }

    // The line between head and members, bottom padding included. Taps, long presses and the first
    // member row all use it.
    static float headBottom(const FamilyTileLook& look, float width)
    {
        return headArea(look, width).getBottom() + static_cast<float>(projectTilePadding.getBottom());
    }

    // Works from the shared measures, not from a chip component, because the list asks before one
    // exists. A chip wider than the head is narrowed to it and may grow taller as its label wraps.
    static ProjectTileHeaderLayout headerLayout(const FamilyTileLook& look, float width)
    {
        std::optional<juce::Point<float>> chipSize;
        if (look.chip.has_value())
        {
            const auto chipWidth = std::min(look.chipMeasure->preferredWidth, std::max(0.0f, width));
            chipSize = juce::Point<float>(chipWidth, look.chipHeight(chipWidth));
        }
        return layOutProjectTileHeader(width, chipSize);
    }

    static float headContentHeight(const FamilyTileLook& look, float width)
    {
        // Without a chip this is 24 + 17 + 20 = 61 px, or 79 with a stacked location. A 15 px high
        // chip under the title makes the header 41 and the sum 78.
        return headerLayout(look, width).height + dividerSpace + lineHeight
               + (look.locationStacked(width) ? 18.0f : 0.0f);
    }

    ProjectsScreenState& state;
    ProjectTileSurface surface;
    // The tile's own copy, so the callbacks and rows made from it do not depend on the list that
    // was passed in.
    ProjectFamilyGroup group;
    ProjectTileMotion* motion = nullptr;
    FamilyTileLook look;
    juce::String title, dateLine, locationText;
    std::unique_ptr<ProjectTileStatusView> chip, outgoingChip;
    std::unique_ptr<juce::Component> expandButton;
    std::vector<std::unique_ptr<juce::Component>> rows;
};

// How a Recent entry's project is kept on this device; empty when this
// build cannot tell (a shared-cache copy's status comes with the cloud listing).
std::string recentDeviceStatus(const RecentListEntry& entry)
{
    if (SharedCloudCachePaths::isManaged(entry.local.directory))
        return {};
    // No cloud project id, or a blank one, means a purely local project, and the status rules need
    // not be asked.
    if (isBlank(entry.reference.cloudProjectId.value_or("")))
        return "Saved on this device";
    LocalCloudStatusInputs inputs;
    // Copies in the shared cache have returned above, so that input is left at its default.
    inputs.project = &entry.local;
    return localCloudStatus(inputs).label;
}

// A Recent entry: its project's name, when the entry was last opened and how
// the project is kept on this device; a tap opens it.
class RecentCard : public InteractiveTilePart, public ui::PreferredHeight
{
public:
    static constexpr float statusHeight = 18.0f;

    RecentCard(ProjectsScreenState& s, RecentListEntry e) : state(s), entry(std::move(e))
    {
        setComponentID("recent_project_" + projects_view::utf8(entry.reference.localProjectId));
        // An entry without a name is shown and announced as "Cloud project".
        const auto name = entry.local.name.empty() ? translate("Cloud project") : entry.local.name;
        title = projects_view::utf8(name);
        dateLine = projects_view::utf8(lastOpenedLine([](std::string_view t) { return translate(t); }, entry.reference.openedAtMs));
        if (const auto status = recentDeviceStatus(entry); ! status.empty())
            statusText = ui::trCloudProjectMessage(projects_view::utf8(status));
        // One element to assistive tools: the texts are painted, the title says what a press does.
        setTitle(translated("Open recent project {name}", { { "name", name } }));
        juce::StringArray subtitle { dateLine };
        if (statusText.isNotEmpty())
            subtitle.add(statusText);
        setDescription(subtitle.joinIntoString(" • "));
    }

    // Static, so that recentRow can size the row before a card exists. The sum follows paint: 8 px
    // of outer inset, the padding, then 24, 17 and 20, and 18 more for a status line. No part
    // depends on the width.
    static float heightFor(bool hasStatus)
    {
        return FamilyTile::outerInsetY * 2.0f + static_cast<float>(projectTilePadding.getTopAndBottom()) + FamilyTile::titleHeight
               + FamilyTile::dividerSpace + FamilyTile::lineHeight + (hasStatus ? statusHeight : 0.0f);
    }

    float getPreferredHeight(float) const override { return heightFor(statusText.isNotEmpty()); }

    void paint(juce::Graphics& g) override
    {
        const auto panel = getLocalBounds().toFloat().reduced(FamilyTile::outerInsetX, FamilyTile::outerInsetY);
        surface.paint(g, panel, light.withAlpha(0.30f), getLocalBounds());
        paintOverlay(g, panel, 24.0f);
        auto area = panel.withTrimmedLeft(static_cast<float>(projectTilePadding.getLeft()))
                        .withTrimmedRight(static_cast<float>(projectTilePadding.getRight()))
                        .withTrimmedTop(static_cast<float>(projectTilePadding.getTop()));
        g.setColour(light);
        g.setFont(juce::Font(17.0f, juce::Font::bold));
        g.drawText(title, area.removeFromTop(FamilyTile::titleHeight), juce::Justification::centredLeft, true);
        area.removeFromTop(8.0f);
        g.setColour(light.withAlpha(0.2f));
        g.fillRect(area.removeFromTop(1.0f));
        area.removeFromTop(8.0f);
        // Gets exactly one line and no location, so nothing is stacked and the status line below
        // keeps its own place.
        paintTileMetadata(g, area.removeFromTop(FamilyTile::lineHeight), FamilyTile::lineHeight, dateLine, {}, false);
        if (statusText.isNotEmpty())
        {
            g.setColour(light.withAlpha(0.7f));
            g.setFont(juce::Font(12.0f));
            g.drawText(statusText, area.removeFromTop(statusHeight), juce::Justification::centredLeft, true);
        }
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        // As in the family tile, a release that belongs to another component does not open the
        // project.
        if (releasedAsTap(e) && e.eventComponent == this)
            tapped();
    }

    void tapped() override { state.openTappedRecent(entry.reference); }

private:
    ProjectsScreenState& state;
    ProjectTileSurface surface;
    RecentListEntry entry;
    juce::String title, dateLine, statusText;
};

// A bundled demo on offer. Outside selection mode the row and its button do the same thing,
// importing and opening the demo; while selecting, a press toggles the demo.
class DemoRow : public InteractiveTilePart
{
public:
    static constexpr float importButtonSize = 40.0f;
    static constexpr float height = 92.0f;

    DemoRow(ProjectsScreenState& s, BundledDemoProjectAsset a) : state(s), asset(std::move(a))
    {
        setComponentID("demo_project_" + projects_view::utf8(asset.assetPath));
        setTitle(translated("Open demo project {name}", { { "name", asset.title } }));
        if (state.config().offersSelection)
            setOnLongPress([this] { state.toggleBundledDemoSelection(asset); });
        // While selecting, the row's mark stands where the button is.
        if (! state.selectionMode())
        {
            widgets::TrameloShellRoundButton::Options options;
            options.iconAsset = "assets/app_shell/import_icon.svg";
            options.size = importButtonSize;
            options.iconSize = 18.0f;
            options.tooltip = translated("Import demo project");
            options.onPressed = [this] { state.importBundledDemoAndOpen(asset); };
            importButton = std::make_unique<widgets::TrameloShellRoundButton>(std::move(options));
            importButton->setComponentID("demo_project_import_" + projects_view::utf8(asset.assetPath));
            importButton->setTitle(translated("Import demo project"));
            // The row's own press imports the demo too.
            addViewHiddenFromReaders(*importButton);
        }
    }

    void resized() override
    {
        if (importButton == nullptr)
            return;
        importButton->setBounds(trailingBounds().toNearestInt());
    }

    void paint(juce::Graphics& g) override
    {
        const auto bounds = cardBounds();
        // Asked from the state at each paint, so a repaint is enough to show a changed selection.
        const bool selected = state.isBundledDemoSelected(asset);
        surface.paint(g, bounds, selected ? juce::Colour(0x99F4F4F4) : light.withAlpha(0.30f), getLocalBounds());
        paintOverlay(g, bounds, 24.0f);
        auto area = bounds.reduced(23.0f, 14.0f);
        // Keeps the texts clear of the trailing box. They end 23 + 40 = 63 px from the card's
        // right edge and the box begins 54 px from it, which leaves a gap of 9.
        area.removeFromRight(importButtonSize);
        // While selecting, the mark stands where the download button does otherwise.
        if (importButton == nullptr)
            paintSelectionMark(g, trailingBounds(), selected);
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
        if (releasedAsTap(e))
            tapped();
    }

    void tapped() override
    {
        if (state.selectionMode())
            state.toggleBundledDemoSelection(asset);
        else
            state.importBundledDemoAndOpen(asset);
    }

private:
    std::optional<bool> shownSelection() const override
    {
        return state.selectionMode() ? std::optional<bool>(state.isBundledDemoSelected(asset)) : std::nullopt;
    }
    juce::Rectangle<float> cardBounds() const { return getLocalBounds().toFloat().reduced(2.0f, 4.0f); }
    juce::Rectangle<float> trailingBounds() const
    {
        const auto card = cardBounds();
        // Shared by the button and the mark, so they take the same place. In a 92 px row the card
        // runs from y 4 to 88, its middle is 46 and the 40 px box starts at 26.
        return { card.getRight() - 14.0f - importButtonSize, card.getCentreY() - importButtonSize / 2.0f, importButtonSize, importButtonSize };
    }

    ProjectsScreenState& state;
    ProjectTileSurface surface;
    BundledDemoProjectAsset asset;
    std::unique_ptr<widgets::TrameloShellRoundButton> importButton;
};

// A free function that owns a share of the alive flag, so the wait can outlast the tile. The flag
// has to be tested after the await: the tile's destructor sets it to null, and the preview is then
// dropped.
async::Task<> readPreview(std::shared_ptr<DemoProjectTile*> alive, async::Task<std::optional<BundledDemoProjectPreview>> reading)
{
    auto preview = co_await reading;
    if (*alive != nullptr)
        (*alive)->setPreview(std::move(preview));
}
} // namespace

void ProjectTileSurface::paint(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour tint, juce::Rectangle<int> canvas)
{
    constexpr float radius = 24.0f;
    // The shadow is painted first so that the glass covers its inner part.
    shadow.paint(g, area, canvas);
    ui::GlassStyle style;
    style.tint = tint;
    style.radius = radius;
    ui::GlassPainter::paint(g, area, style);
}

// The first match wins and the tints do not add up: a tile both hovered and focused gets 0.08, not
// 0.10.
juce::Colour projectTileOverlayColour(bool pressed, bool hovered, bool focused)
{
    if (pressed)
        return juce::Colours::white.withAlpha(0.14f);
    if (hovered)
        return juce::Colours::white.withAlpha(0.08f);
    if (focused)
        return juce::Colours::white.withAlpha(0.10f);
    return juce::Colours::transparentWhite;
}

void paintProjectStatusIcon(juce::Graphics& g, ProjectStatusIcon icon, juce::Rectangle<float> box, juce::Colour colour)
{
    // The margin keeps the strokes inside the box. A 20 px box leaves 16.8 px for the drawing and
    // a stroke of about 1.85 px; the stroke does not go below 1 px in small boxes.
    const auto b = box.reduced(box.getWidth() * 0.08f);
    const juce::PathStrokeType stroke(std::max(1.0f, b.getWidth() * 0.11f), juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour(colour);
    // Maps fractions of the inset box to pixels, so the shapes below are written for a unit square
    // with y pointing down and scale with the box.
    const auto at = [&b](float x, float y) { return juce::Point<float>(b.getX() + b.getWidth() * x, b.getY() + b.getHeight() * y); };
    // A cloud outline in the lower three quarters of the box.
    const auto cloud = [&] {
        juce::Path p;
        p.addRoundedRectangle(juce::Rectangle<float>(at(0.05f, 0.50f), at(0.95f, 0.85f)), b.getHeight() * 0.17f);
        p.addEllipse(juce::Rectangle<float>(at(0.28f, 0.22f), at(0.72f, 0.66f)));
        g.strokePath(p, stroke);
    };
    // Holds what the cases add. The cloud strokes its own path at once, so a plain cloud leaves
    // this one empty and the final stroke draws nothing more.
    juce::Path p;
    // There is no default case: an icon added to the enum without a case here would draw nothing.
    switch (icon)
    {
        case ProjectStatusIcon::phoneAndroidRounded:
            p.addRoundedRectangle(juce::Rectangle<float>(at(0.24f, 0.02f), at(0.76f, 0.98f)), b.getWidth() * 0.1f);
            p.startNewSubPath(at(0.42f, 0.84f));
            p.lineTo(at(0.58f, 0.84f));
            break;
        case ProjectStatusIcon::editOutlined:
            p.startNewSubPath(at(0.12f, 0.88f));
            p.lineTo(at(0.16f, 0.68f));
            p.lineTo(at(0.70f, 0.14f));
            p.lineTo(at(0.86f, 0.30f));
            p.lineTo(at(0.32f, 0.84f));
            p.closeSubPath();
            break;
        case ProjectStatusIcon::visibilityOutlined:
            p.startNewSubPath(at(0.02f, 0.5f));
            // A curve reaches half way to its control point, so the lids meet the middle at 0.26
            // and 0.74 and leave room for the pupil from 0.38 to 0.62.
            p.quadraticTo(at(0.5f, 0.02f), at(0.98f, 0.5f));
            p.quadraticTo(at(0.5f, 0.98f), at(0.02f, 0.5f));
            p.addEllipse(juce::Rectangle<float>(at(0.38f, 0.38f), at(0.62f, 0.62f)));
            break;
        case ProjectStatusIcon::compareArrowsRounded:
            p.startNewSubPath(at(0.08f, 0.32f));
            p.lineTo(at(0.80f, 0.32f));
            p.startNewSubPath(at(0.64f, 0.16f));
            p.lineTo(at(0.80f, 0.32f));
            p.lineTo(at(0.64f, 0.48f));
            p.startNewSubPath(at(0.92f, 0.68f));
            p.lineTo(at(0.20f, 0.68f));
            p.startNewSubPath(at(0.36f, 0.52f));
            p.lineTo(at(0.20f, 0.68f));
            p.lineTo(at(0.36f, 0.84f));
            break;
        case ProjectStatusIcon::syncRounded:
            // Angles run clockwise from the top, in radians. From 0.3 to 5.6 the arc covers 5.3 of
            // about 6.28, which leaves an opening near the top.
            p.addCentredArc(b.getCentreX(), b.getCentreY(), b.getWidth() * 0.4f, b.getHeight() * 0.4f, 0.0f, 0.3f, 5.6f, true);
            break;
        case ProjectStatusIcon::cloudOutlined:
        case ProjectStatusIcon::cloudQueueRounded:
            cloud();
            break;
        case ProjectStatusIcon::cloudOffRounded:
            cloud();
            p.startNewSubPath(at(0.08f, 0.10f));
            p.lineTo(at(0.92f, 0.94f));
            break;
        case ProjectStatusIcon::cloudDoneRounded:
            cloud();
            p.startNewSubPath(at(0.36f, 0.66f));
            p.lineTo(at(0.46f, 0.75f));
            p.lineTo(at(0.64f, 0.56f));
            break;
        case ProjectStatusIcon::cloudDownloadRounded:
            cloud();
            p.startNewSubPath(at(0.5f, 0.44f));
            p.lineTo(at(0.5f, 0.76f));
            p.startNewSubPath(at(0.38f, 0.64f));
            p.lineTo(at(0.5f, 0.76f));
            p.lineTo(at(0.62f, 0.64f));
            break;
    }
    g.strokePath(p, stroke);
}

ProjectTileStatusView::ProjectTileStatusView(const juce::String& englishLabel, ProjectStatusIcon iconToShow, juce::Colour colourToUse,
                                             std::function<void()> tap)
    : label(shownLabelOf(englishLabel)), icon(iconToShow), colour(colourToUse), onTap(std::move(tap))
{
    setComponentID("project_tile_status");
    // Without a tap action the chip does not catch the mouse, and presses go to whatever lies
    // under it.
    setInterceptsMouseClicks(onTap != nullptr, false);
    if (icon == ProjectStatusIcon::compareArrowsRounded)
        setTooltip(translated("This project changed on this device and in the cloud."));
    spinner.setActive(showsSpinner());
}

juce::String ProjectTileStatusView::shownLabelOf(const juce::String& englishLabel)
{
    return ui::trCloudProjectMessage(englishLabel);
}

// The one font for measuring and painting. If the two used different fonts, the chip's size would
// not fit its text.
juce::Font ProjectTileStatusView::labelFont()
{
    return juce::Font(12.0f);
}

// What is left for the text after the icon, a 4 px gap and, with a chevron, its box and a 2 px
// gap. paint cuts the same pieces off its area, so both must change together.
float ProjectTileStatusView::labelWidth(float width, bool chevron)
{
    return std::max(0.0f, width - iconSize - 4.0f - (chevron ? iconSize + 2.0f : 0.0f));
}

float ProjectTileStatusView::preferredWidthOf(const juce::String& shownLabel, bool chevron)
{
    float widest = 0.0f;
    // Measured by the label's own line breaks, so a two-line label is as wide as its longer line.
    // Rounding up and adding 2 px keeps the text from wrapping at its preferred width: a line of
    // 61.3 px gets 64. The maximum width caps the result, and longer labels wrap.
    for (const auto& line : juce::StringArray::fromLines(shownLabel))
        widest = std::max(widest, labelFont().getStringWidthFloat(line));
    return std::min(maximumWidth, iconSize + 4.0f + std::ceil(widest) + 2.0f + (chevron ? iconSize + 2.0f : 0.0f));
}

float ProjectTileStatusView::heightOf(const juce::String& shownLabel, bool chevron, float width)
{
    juce::AttributedString text;
    text.append(shownLabel, labelFont());
    juce::TextLayout layout;
    // The layout gets at least 1 px of width, even where the icon leaves no room for text.
    layout.createLayout(text, std::max(1.0f, labelWidth(width, chevron)));
    // Three lines is also the limit paint passes on, so a label that would need five gets the
    // height of three. An empty label still counts as one line.
    const auto lines = juce::jlimit(1, 3, layout.getNumLines());
    return std::max(iconSize, static_cast<float>(lines) * labelFont().getHeight());
}

float ProjectTileStatusView::preferredWidth() const
{
    return preferredWidthOf(label, showsChevron());
}

float ProjectTileStatusView::heightForWidth(float width) const
{
    // Remembers the last width asked for, because building a text layout is costly next to a
    // comparison.
    if (width != measuredWidth)
    {
        measuredWidth = width;
        measuredHeight = heightOf(label, showsChevron(), width);
    }
    return measuredHeight;
}

// Looks the chip up by its English label and fills the entry on first use. The entry keeps the
// translation it was made with. Callers hold on to the returned reference, so entries must stay
// where they are when others are added.
const ProjectChipMeasures::Chip& ProjectChipMeasures::chipFor(const juce::String& englishLabel)
{
    auto found = chips.find(englishLabel);
    if (found == chips.end())
    {
        const auto shown = ProjectTileStatusView::shownLabelOf(englishLabel);
        // Measured without a chevron, as the family tile's chips have no tap action. The height
        // below makes the same choice.
        found = chips.emplace(englishLabel, Chip { shown, ProjectTileStatusView::preferredWidthOf(shown, false) }).first;
    }
    return found->second;
}

float ProjectChipMeasures::height(const juce::String& shownLabel, float width)
{
    // The exact width is part of the key, so each new width adds an entry; resizing a window
    // gradually can add many.
    const auto key = std::make_pair(shownLabel, width);
    auto found = heights.find(key);
    if (found == heights.end())
        found = heights.emplace(key, ProjectTileStatusView::heightOf(shownLabel, false, width)).first;
    return found->second;
}

void ProjectTileStatusView::paint(juce::Graphics& g)
{
    // Without an opacity function the chip is fully opaque. The value is clamped, so a curve that
    // overshoots cannot give an invalid alpha.
    const auto alpha = opacity ? juce::jlimit(0.0f, 1.0f, opacity()) : 1.0f;
    if (alpha <= 0.0f)
        return;
    if (alpha < 1.0f)
        g.beginTransparencyLayer(alpha);
    auto area = getLocalBounds().toFloat();
    // Centres the icon on the first line of the label when the line is taller than the icon;
    // otherwise both start at the top.
    const auto lead = area.removeFromLeft(iconSize).withHeight(iconSize).withY(area.getY() + std::max(0.0f, (labelFont().getHeight() - iconSize) / 2.0f));
    if (showsSpinner())
        spinner.paint(g, lead.getCentre(), iconSize, 1.6f, colour);
    else
        paintProjectStatusIcon(g, icon, lead, colour);
    area.removeFromLeft(4.0f);
    if (showsChevron())
    {
        const auto box = area.removeFromRight(iconSize).withHeight(iconSize).reduced(3.5f, 2.0f);
        juce::Path chevron;
        chevron.startNewSubPath(box.getX(), box.getY());
        chevron.lineTo(box.getRight(), box.getCentreY());
        chevron.lineTo(box.getX(), box.getBottom());
        g.setColour(colour);
        g.strokePath(chevron, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        area.removeFromRight(2.0f);
    }
    g.setColour(colour);
    g.setFont(labelFont());
    // Up to three lines, as heightOf assumes. The scale of 1.0 forbids squeezing the letters,
    // which the measuring does not allow for.
    g.drawFittedText(label, area.toNearestInt(), juce::Justification::topLeft, 3, 1.0f);
    if (alpha < 1.0f)
        g.endTransparencyLayer();
}

void ProjectTileStatusView::mouseUp(const juce::MouseEvent& e)
{
    // A swipe of the pages that began on the chip carries it along: no tap.
    if (onTap && ui::isPrimaryTapWithin(getLocalBounds(), e))
        onTap();
}

// Places title and chip in a head of the given width, counted from its top left corner. The tile
// uses it for measuring, layout and painting, and once more for the chip that is fading out.
ProjectTileHeaderLayout layOutProjectTileHeader(float width, std::optional<juce::Point<float>> chipSize)
{
    constexpr float titleHeight = 24.0f;
    ProjectTileHeaderLayout layout;
    if (! chipSize.has_value())
    {
        layout.title = { 0.0f, 0.0f, width, titleHeight };
        layout.height = titleHeight;
        return layout;
    }
    const auto chipWidth = std::min(chipSize->x, width);
    // On a narrow head the chip goes under the title. A head of 300 px with a chip of 100 by 15
    // puts the chip at y 26 and makes the header 41 px high.
    if (width < 360.0f)
    {
        layout.stacked = true;
        layout.title = { 0.0f, 0.0f, width, titleHeight };
        layout.chip = juce::Rectangle<float>(0.0f, titleHeight + 2.0f, chipWidth, chipSize->y);
        layout.height = titleHeight + 2.0f + chipSize->y;
        return layout;
    }
    // Side by side, the taller of the two sets the height. At 400 px, a chip of 120 by 15 gives a
    // height of 24, a title 270 px wide and the chip at x 280, y 4.5.
    layout.height = std::max(titleHeight, chipSize->y);
    layout.title = { 0.0f, 0.0f, std::max(0.0f, width - chipWidth - 10.0f), layout.height };
    layout.chip = juce::Rectangle<float>(width - chipWidth, (layout.height - chipSize->y) / 2.0f, chipWidth, chipSize->y);
    return layout;
}

ProjectTileMotion::ProjectTileMotion(std::function<void()> frame) : onFrame(std::move(frame))
{
}

ProjectTileMotion::~ProjectTileMotion()
{
    // No tick may come while the maps and the frame callback are being destroyed.
    stopTimer();
}

// The value between from and to at this moment. A move at rest has from equal to to, so the curve
// drops out and its start time does not matter.
float ProjectTileMotion::valueOf(const Move& move) const
{
    const auto t = static_cast<float>((ui::AnimationClock::nowMs() - move.startMs) / expandMs);
    return move.from + (move.to - move.from) * ui::Curves::easeOutCubic.transform(t);
}

// Tells the motion whether a family is open and returns how far its area is open now. Calling it
// again with the same wish leaves a running move alone, so rebuilding the list does not restart
// it.
float ProjectTileMotion::expansion(const std::string& familyKey, bool expanded)
{
    const auto wanted = expanded ? 1.0f : 0.0f;
    const auto found = moves.find(familyKey);
    if (found == moves.end())
    {
        // A tile seen for the first time shows as it is.
        moves[familyKey] = { wanted, wanted, 0.0 };
        return wanted;
    }
    if (found->second.to != wanted)
    {
        // Taken before the move is overwritten, so a change of mind goes on from where the area
        // stands: a family closed again at 0.6 shrinks from 0.6 instead of jumping to 1 first.
        const auto from = valueOf(found->second);
        if (ui::MediaSettings::animationsDisabled())
            found->second = { wanted, wanted, 0.0 };
        else
        {
            found->second = { from, wanted, ui::AnimationClock::nowMs() };
            // Frames run while something moves; tick stops the timer again.
            startTimerHz(60);
        }
    }
    return valueOf(found->second);
}

// Starts nothing, so painting and layout may call it freely. A key not yet given to expansion()
// counts as closed.
float ProjectTileMotion::expansionNow(const std::string& familyKey) const
{
    const auto found = moves.find(familyKey);
    return found != moves.end() ? valueOf(found->second) : 0.0f;
}

namespace
{
// Two chips are the same if icon and label match. The colour is left out, so a mere change of
// colour appears at once, without a fade. No chip differs from a chip with an empty label.
std::optional<std::string> chipKeyOf(const std::optional<ProjectTileMotion::ChipLook>& look)
{
    if (! look.has_value())
        return std::nullopt;
    return std::to_string(static_cast<int>(look->icon)) + ":" + look->label.toStdString();
}
} // namespace

// Records the chip a tile now shows and returns the one that should still fade out, if there is
// one. If a second change comes during a fade from A to B, B becomes the outgoing chip, A is
// dropped and the fade starts over.
std::optional<ProjectTileMotion::ChipLook> ProjectTileMotion::showChip(const std::string& tileKey, const std::optional<ChipLook>& now)
{
    auto& chip = chips[tileKey];
    if (chipKeyOf(chip.shown) != chipKeyOf(now))
    {
        // A tile seen for the first time shows its chip as it is.
        const bool firstSight = ! chip.seen;
        chip.outgoing = chip.shown;
        chip.startMs = ui::AnimationClock::nowMs();
        if (firstSight || ui::MediaSettings::animationsDisabled())
        {
            chip.outgoing.reset();
            chip.startMs = 1.0;
        }
        else
            startTimerHz(60);
    }
    // Stored after the comparison above, which needs the previous chip.
    chip.shown = now;
    chip.seen = true;
    // The list may be rebuilt after the fade has ended but before a tick tidied up; the tile then
    // gets no outgoing chip.
    if (chip.outgoing.has_value() && chipProgress(chip) >= 1.0f)
        chip.outgoing.reset();
    return chip.outgoing;
}

float ProjectTileMotion::chipProgress(const ChipSwitch& chip) const
{
    // Clamped to 0 to 1, so a fade long past reads as finished.
    return juce::jlimit(0.0f, 1.0f, static_cast<float>((ui::AnimationClock::nowMs() - chip.startMs) / chipFadeMs));
}

float ProjectTileMotion::chipOpacity(const std::string& tileKey) const
{
    const auto found = chips.find(tileKey);
    // With no chip leaving there is nothing to fade against, so the current one is shown at full
    // strength, including one that appears where none was.
    if (found == chips.end() || ! found->second.outgoing.has_value())
        return 1.0f;
    return ui::Curves::easeOutCubic.transform(chipProgress(found->second));
}

float ProjectTileMotion::outgoingChipOpacity(const std::string& tileKey) const
{
    const auto found = chips.find(tileKey);
    if (found == chips.end() || ! found->second.outgoing.has_value())
        return 0.0f;
    // The old chip leaves on the ease-in curve, run backwards.
    return 1.0f - ui::Curves::easeInCubic.transform(chipProgress(found->second));
}

void ProjectTileMotion::tick()
{
    const auto now = ui::AnimationClock::nowMs();
    bool moving = false;
    for (auto& [key, move] : moves)
        if (move.from != move.to)
        {
            if (now - move.startMs >= expandMs)
                move.from = move.to;
            else
                moving = true;
        }
    for (auto& [key, chip] : chips)
        if (chip.outgoing.has_value())
        {
            if (chipProgress(chip) >= 1.0f)
                chip.outgoing.reset();
            else
                moving = true;
        }
    // Stopped before the frame callback. If the callback starts a new move, its timer keeps
    // running; stopping afterwards would freeze that move. The last tick still calls the callback,
    // so the final position gets drawn.
    if (! moving)
        stopTimer();
    if (onFrame)
        onFrame();
}

// Builds the look once, at listing time, which also tells the motion about the family even if its
// tile is not made. The state and the motion must outlive the returned row.
ProjectListRow onDeviceFamilyRow(ProjectsScreenState& state, ProjectFamilyGroup family, ProjectTileMotion* motion,
                                 std::shared_ptr<ProjectChipMeasures> measures)
{
    struct Source
    {
        // The look is built from the member family, not from the moved-from argument, so family
        // has to stay declared before look.
        Source(ProjectsScreenState& s, ProjectFamilyGroup f, ProjectTileMotion* m, std::shared_ptr<ProjectChipMeasures> c)
            : family(std::move(f)), look(s, family, m, std::move(c))
        {
        }
        ProjectFamilyGroup family;
        FamilyTileLook look;
    };
    // Without a shared store the row gets one of its own: the result is the same, but nothing
    // measured is reused by other rows.
    if (measures == nullptr)
        measures = std::make_shared<ProjectChipMeasures>();
    const auto source = std::make_shared<const Source>(state, std::move(family), motion, std::move(measures));
    ProjectListRow row;
    // The expansion is read at the call and not stored, so the same row reports a new height on
    // each frame of a move.
    row.height = [source, motion](float width) { return FamilyTile::heightOf(source->look, width, source->look.expansion(motion)); };
    row.make = [&state, source, motion] {
        // The tile gets copies of family and look, so the row can make it again after it has been
        // thrown away.
        auto tile = std::make_unique<FamilyTile>(state, source->family, motion, source->look);
        const auto height = tile->getPreferredHeight(400.0f);
        return withProjectMenu(state, std::move(tile), source->family.displayProject(), height);
    };
    return row;
}

// The height is fixed here from whether there is a status, and holds at any width because a recent
// card does not wrap its texts.
ProjectListRow recentRow(ProjectsScreenState& state, RecentListEntry entry)
{
    const auto source = std::make_shared<const RecentListEntry>(std::move(entry));
    const auto height = RecentCard::heightFor(! recentDeviceStatus(*source).empty());
    ProjectListRow row;
    row.height = [height](float) { return height; };
    row.make = [&state, source, height] { return withProjectMenu(state, std::make_unique<RecentCard>(state, *source), source->local, height); };
    return row;
}

// Demo rows have a fixed height and, unlike the other two kinds, are not wrapped in a project
// menu.
ProjectListRow demoRow(ProjectsScreenState& state, BundledDemoProjectAsset demo)
{
    ProjectListRow row;
    row.height = [](float) { return DemoRow::height; };
    row.make = [&state, demo = std::move(demo)] {
        auto made = std::make_unique<DemoRow>(state, demo);
        made->setSize(400, static_cast<int>(DemoRow::height));
        return made;
    };
    return row;
}

InteractiveTilePart::InteractiveTilePart()
{
    setWantsKeyboardFocus(true);
}

bool InteractiveTilePart::keyPressed(const juce::KeyPress& key)
{
    return keys.takePress(key, true, [this] { tapped(); });
}

void InteractiveTilePart::mouseDown(const juce::MouseEvent& e)
{
    // Clears what may be left of an earlier press before a new one starts.
    longPress.end();
    // A secondary click neither looks pressed nor starts a long press.
    if (ui::isSecondaryClick(e))
        return;
    set(pressed, true);
    // The part decides where a long press counts; a family tile takes it on its head but not among
    // its member rows.
    if (onLongPress != nullptr && longPressesAt(e.position))
        longPress.begin([this] {
            // A copy: the action rebuilds the list this part stands in.
            if (auto action = onLongPress)
                action();
        });
}

void InteractiveTilePart::mouseDrag(const juce::MouseEvent& e)
{
    // A press that travels is a swipe of the list or its pages.
    if (! ui::isTapRelease(e))
        longPress.cancel();
}

// To be called once per release. Ending the long press comes first in the condition, so it happens
// for secondary clicks and swipes too, and a release that follows a completed long press is not
// also taken as a tap.
bool InteractiveTilePart::releasedAsTap(const juce::MouseEvent& e)
{
    set(pressed, false);
    // A press that turned into a swipe of the list or its pages is no tap.
    return ! longPress.end() && ! ui::isSecondaryClick(e) && ui::isTapRelease(e);
}

std::unique_ptr<juce::AccessibilityHandler> InteractiveTilePart::createAccessibilityHandler()
{
    struct Handler final : juce::AccessibilityHandler
    {
        // The press action runs tapped(), so assistive tools do exactly what a tap or a key does.
        explicit Handler(InteractiveTilePart& p)
            : AccessibilityHandler(p, juce::AccessibilityRole::button,
                                   juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, [&p] { p.tapped(); })),
              part(p)
        {
        }
        juce::AccessibleState getCurrentState() const override
        {
            auto state = AccessibilityHandler::getCurrentState();
            // Asked anew for each query. No value means a plain button; a value makes it
            // checkable, and checked when true.
            if (const auto selected = part.shownSelection())
                state = *selected ? state.withCheckable().withChecked() : state.withCheckable();
            return state;
        }
        InteractiveTilePart& part;
    };
    return std::make_unique<Handler>(*this);
}

// The view stays visible and clickable. The walk reaches the descendants present at the time of
// the call, so a view should be complete before it is passed in.
void InteractiveTilePart::addViewHiddenFromReaders(juce::Component& view)
{
    // Hides the view and everything in it. It is no Tab stop either: a
    // reader landing there would hear nothing, and the part's own stop
    // already does what it does.
    view.setAccessible(false);
    ui::forSelfAndDescendants(view, [](juce::Component& c) { c.setWantsKeyboardFocus(false); });
    addAndMakeVisible(view);
}

void InteractiveTilePart::focusGained(FocusChangeType cause)
{
    keys.focusGained();
    repaint();
    // The list hears of focus that arrives by Tab, not of focus from a click.
    if (cause == focusChangedByTabKey)
        if (auto* list = findParentComponentOfClass<ProjectListTabFollower>())
            list->tabReached(*this);
}

juce::Colour InteractiveTilePart::overlayColour(bool isPressed, bool isHovered, bool focused) const
{
    return projectTileOverlayColour(isPressed, isHovered, focused);
}

void InteractiveTilePart::paintOverlay(juce::Graphics& g, juce::Rectangle<float> area, float radius) const
{
    // Passing true counts focus held by a child component as well, so a part also shows the focus
    // tint while something inside it has the focus.
    const auto overlay = overlayColour(pressed, hovered, hasKeyboardFocus(true));
    if (overlay.isTransparent())
        return;
    g.setColour(overlay);
    g.fillRoundedRectangle(area, radius);
}

void InteractiveTilePart::set(bool& flag, bool on)
{
    // Repaints on a real change, so repeated mouse events with the same state cost nothing.
    if (std::exchange(flag, on) != on)
        repaint();
}

DemoProjectTile::DemoProjectTile(BundledDemoProjectAsset assetToShow, std::function<void()> tap, std::function<void()> heightChanged)
    : asset(std::move(assetToShow)), onTap(std::move(tap)), onHeightChanged(std::move(heightChanged)),
      alive(std::make_shared<DemoProjectTile*>(this))
{
    // Checked up front, since tapping and a finished preview would otherwise call an empty
    // function much later.
    if (! onTap || ! onHeightChanged)
        throw std::invalid_argument("A demo tile needs its tap and its height change.");
    setComponentID("demo_tile_" + projects_view::utf8(asset.assetPath));
    setTitle(translated("Open demo project {name}", { { "name", asset.title } }));
    // The page makes its tiles anew on every rebuild: a preview read before
    // shows at once, with no turn of the ring in the taller waiting box. The
    // list measures the tile once made, so no height change is told here.
    auto reading = BundledDemoProjects::readBundledDemoProjectPreview(asset.assetPath);
    // A reading that is done but failed does not return here; it takes the same way as one still
    // running.
    if (reading.isDone() && reading.outcome().succeeded())
    {
        preview = reading.outcome().value();
        return;
    }
    spinner.setActive(true);
    // Passes on a share of the flag that the destructor clears, so a preview that arrives after
    // the tile is gone is dropped.
    readPreview(alive, std::move(reading));
}

DemoProjectTile::~DemoProjectTile()
{
    *alive = nullptr;
}

void DemoProjectTile::setPreview(std::optional<BundledDemoProjectPreview> next)
{
    // Measured before the preview is replaced, as the height follows from it. The width passed is
    // ignored, so 0 will do.
    const auto heightBefore = getPreferredHeight(0.0f);
    preview = std::move(next);
    // The read has delivered: a demo with no readable preview keeps the ring,
    // standing still, since nothing more will come and a turning ring would
    // repaint the page for good.
    spinner.setActive(false);
    repaint();
    // Told last, so that nothing here touches the tile after the callback, which may lead to its
    // replacement. The preview can have as many lanes as the waiting box is high, and then no call
    // is made.
    if (getPreferredHeight(0.0f) != heightBefore)
        onHeightChanged();
}

// The height of a tile that has no preview yet, available without making one. It must stay equal
// to getPreferredHeight for an empty preview.
float DemoProjectTile::waitingHeight()
{
    return nameHeight + DemoTimelineGeometry::maximumHeight + 28.0f;
}

float DemoProjectTile::getPreferredHeight(float) const
{
    // The painted preview ends at nameHeight plus its own height, which leaves the 28 px as space
    // below it.
    return nameHeight + previewAreaHeight() + 28.0f;
}

float DemoProjectTile::previewAreaHeight() const
{
    // Waiting takes the tallest preview area, so a preview that arrives later does not need more
    // than the tile already has.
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
        spinner.paint(g, previewArea.getCentre(), 22.0f, 2.0f, light.withAlpha(0.6f));
        return;
    }
    g.setColour(juce::Colour(0xFF73797D).withAlpha(0.88f));
    g.fillRoundedRectangle(previewArea, 14.0f);
    const auto lanes = DemoTimelineGeometry::lanes(*preview);
    const auto end = DemoTimelineGeometry::timelineEnd(*preview);
    // The guard avoids a division by zero for a preview without lanes. Four lanes in 120 px get 30
    // px each.
    const auto laneHeight = lanes.empty() ? 0.0f : previewArea.getHeight() / static_cast<float>(lanes.size());
    for (const auto& lane : lanes)
    {
        auto laneArea = previewArea.removeFromTop(laneHeight);
        g.setColour(DemoTimelineGeometry::headerColour(*lane.row));
        // Cutting the header off first leaves laneArea as the part to the right of it, which is
        // what the timeline is drawn in.
        g.fillRect(laneArea.removeFromLeft(DemoTimelineGeometry::headerWidth));
        paintDemoTimelineLane(g, laneArea, lane, end);
    }
}

// Painted on top of the content, because the nearly opaque preview would hide a tint laid under
// it.
void DemoProjectTile::paintOverChildren(juce::Graphics& g)
{
    paintOverlay(g, getLocalBounds().toFloat(), 24.0f);
}

void DemoProjectTile::mouseUp(const juce::MouseEvent& e)
{
    if (releasedAsTap(e))
        tapped();
}

juce::Colour DemoProjectTile::overlayColour(bool isPressed, bool, bool focused) const
{
    // A press shows the demo's own, lighter splash; no hover highlight.
    if (isPressed)
        return juce::Colours::white.withAlpha(0.12f);
    return projectTileOverlayColour(false, false, focused);
}

void paintDemoTimelineLane(juce::Graphics& g, juce::Rectangle<float> lane, const DemoTimelineLane& content, double timelineEnd)
{
    const auto w = lane.getWidth();
    const auto h = lane.getHeight();
    // Restores the clip and the shift on return, so the next lane starts from the caller's
    // coordinates.
    juce::Graphics::ScopedSaveState saved(g);
    // Clipped before the shift, because the lane rectangle is still in the caller's coordinates.
    // Rounding outwards keeps the partly covered edge pixels.
    g.reduceClipRegion(lane.getSmallestIntegerContainer());
    // Lanes share the preview's height, so one may start half a pixel down:
    // a whole-pixel origin would draw it off its header.
    g.addTransform(juce::AffineTransform::translation(lane.getX(), lane.getY()));
    g.setColour(juce::Colours::white.withAlpha(0.17f));
    // Each line is 1 px wide, centred on its sixth of the lane.
    for (int i = 1; i <= 5; ++i)
        g.fillRect(w * static_cast<float>(i) / 6.0f - 0.5f, 0.0f, 1.0f, h);
    // The lane's bottom edge, drawn like the grid before the clips so that they lie over it.
    g.fillRect(0.0f, h - 1.0f, w, 1.0f);
    const auto colour = DemoTimelineGeometry::rowColour(*content.row);
    for (const auto& clip : content.clips)
    {
        // The shape is worked out in the lane's own coordinates, which the shift above makes valid
        // for drawing.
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
