/*
 * Shows the project library as pages of lists, one page per visible tab, drawn from a
 * ProjectsScreenState that it owns. A change in the state queues a rebuild, which renews the
 * header controls, has the pager make its shown pages anew and ends by laying everything out. A
 * page holds a column that makes its rows as they come near the view, or a spinner or message
 * where there is no list to show. Presses go back to the state, whose next notice brings the next
 * rebuild. A rebuild due while a press is held waits for its release.
 */
#include "app/screens/projects/projects_screen.h"

#include "app/core/text_units.h"
#include "app/ui/scroll_to_top_motion.h"

#include "app/screens/projects/project_context_menu_region.h"
#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/projects/project_library_pager.h"
#include "app/screens/projects/project_search_bar.h"
#include "app/screens/projects/projects_screen_tiles.h"
#include "app/screens/projects/projects_view_text.h"
#include "app/ui/media_settings.h"
#include "app/ui/preferred_height.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/ui/vertical_scroll_view.h"
#include "app/widgets/app_snack_bar.h"
#include "app/widgets/loading_dialog.h"
#include "app/ui/animation_controller.h"
#include "app/ui/kit_icon.h"
#include "app/widgets/kit_progress_ring.h"
#include "app/widgets/tramelo_shell_dialog_button.h"
#include "app/widgets/tramelo_shell_round_button.h"
#include "app/widgets/tramelo_shell_background.h"
#include "app/widgets/tramelo_shell_segmented_control.h"

#include <algorithm>

namespace tramelo
{
namespace
{
constexpr float contentWidthLimit = 940.0f;
// resized() has the same 28 as a plain number, for the pager's lower edge and the search bar's, so
// a change here has to be made there too.
constexpr float bottomInset = 28.0f;
constexpr int headerHeight = 48;
using projects_view::light;

juce::String screenText(const std::string& text)
{
    return projects_view::utf8(text);
}

juce::String screenTr(const char* text)
{
    return projects_view::translated(text);
}

// The demo view toggle's icon: a new icon fades in over the one it replaces.
class CrossFadingKitIcon : public ui::KitIconView
{
public:
    static constexpr int fadeMs = 180;

    CrossFadingKitIcon(ui::KitIcon icon, float size, juce::Colour colour) : KitIconView(icon, size, colour)
    {
        // Starts at full strength, and before onValue is set, so the first icon stands there
        // without a fade and without a repaint from here.
        fade.setValue(1.0f);
        fade.onValue = [this](float) { repaint(); };
    }

    void show(ui::KitIcon next)
    {
        // Each rebuild of the demo screen calls this, most often with the icon already shown;
        // without the early return it would start the fade again.
        if (next == getIcon())
            return;
        // Back to the icon still fading out: it fades in again from where it is.
        const auto start = outgoing == next ? 1.0f - fade.value() : 0.0f;
        // The old icon is noted before setIcon() replaces it. Turning back at fade 0.3, the
        // outgoing icon stands at 0.7, so start is 0.7 and it goes on from there while the other
        // goes on from 0.3. At rest the fade is 1, so start is 0 and the whole fade runs.
        outgoing = getIcon();
        setIcon(next, getColour());
        fade.setValue(start);
        fade.animateTo(1.0f, fadeMs);
    }

    void paint(juce::Graphics& g) override
    {
        const auto box = getLocalBounds().toFloat().withSizeKeepingCentre(getPreferredWidth(), getPreferredWidth());
        const auto shown = fade.value();
        // The outgoing icon stays noted after the fade ends, so the value is tested too: at 1 just
        // the current icon is drawn.
        if (outgoing.has_value() && shown < 1.0f)
            ui::drawKitIcon(g, *outgoing, box, getColour().withMultipliedAlpha(1.0f - shown));
        ui::drawKitIcon(g, getIcon(), box, getColour().withMultipliedAlpha(shown));
    }

private:
    std::optional<ui::KitIcon> outgoing;
    ui::AnimationController fade;
};

// A column of rows whose heights are known before they are made. It makes
// only the rows in view and a margin around them, makes more as the view
// moves and lets go of those far out of it, so a rebuild or a keystroke of a
// search costs a screenful of rows however long the list; its length is the
// whole list's from the start, so the scroll range never changes under the
// pointer.
class ListColumn : public juce::Component, public ProjectListTabFollower
{
public:
    // Adding places nothing. The row gets its position at the next layOut(), and its component
    // when it comes near the view.
    void add(ProjectListRow row, bool keepOnceMade = false)
    {
        slots.push_back({ std::move(row), keepOnceMade });
    }

    void setBottomPadding(float padding) { bottomPadding = padding; }

    // A made row says how tall it is now (a tile expanding); the others say it from what they will show.
    void layOut(int width)
    {
        {
            // Placing rows and resizing the column can move the viewport, which calls showArea()
            // in the middle of the loop. The flag keeps makeRowsInView() from working on slots
            // that have no new position yet; it drops at the end of this block, before the call
            // below.
            const juce::ScopedValueSetter<bool> laying(layingOut, true);
            int y = 0;
            for (auto& slot : slots)
            {
                const auto w = static_cast<float>(width);
                // The gap stands between rows, not after the last one.
                if (&slot != &slots.front())
                    y += gap;
                slot.y = y;
                // Rounded up so that a fraction of a pixel is not cut off. Rows of 50.2, 60 and 40
                // get heights 51, 60 and 40 and stand at 0, 59 and 127, which makes the column 167
                // tall before its bottom padding.
                slot.height = static_cast<int>(std::ceil(slot.view != nullptr ? ui::preferredHeightOf(*slot.view, w) : slot.source.height(w)));
                if (slot.view != nullptr)
                    slot.view->setBounds(0, slot.y, width, slot.height);
                y += slot.height;
            }
            setSize(width, y + static_cast<int>(bottomPadding));
        }
        // Runs with the flag down again, against the area last shown, since new positions can
        // bring other rows into view.
        makeRowsInView();
    }

    // The part of the column the view shows.
    void showArea(juce::Rectangle<int> area)
    {
        // Kept because layOut() needs it later, when rows move but the view does not.
        viewArea = area;
        makeRowsInView();
    }

    bool isEmpty() const noexcept { return slots.empty(); }

    // Tab walks the whole list: what it reaches scrolls into the page's view,
    // and the rows after it are made.
    void tabReached(juce::Component& reached) override
    {
        // The component reached may belong to another part of the screen, or the column may not be
        // in a viewport yet; both leave the scroll position alone.
        auto* viewport = findParentComponentOfClass<juce::Viewport>();
        if (viewport == nullptr || ! isParentOf(&reached))
            return;
        const auto part = getLocalArea(&reached, reached.getLocalBounds());
        // Scrolls no further than needed. With the view at 0 to 500, a part at 600 to 700 moves it
        // to 200, which shows the part at the lower edge. A part at 600 to 1300 is taller than the
        // view, so min() picks 600 and its top shows. The move itself makes the rows that come
        // near.
        const auto area = viewport->getViewArea();
        if (part.getY() < area.getY())
            viewport->setViewPosition(0, part.getY());
        else if (part.getBottom() > area.getBottom())
            viewport->setViewPosition(0, std::min(part.getY(), part.getBottom() - area.getHeight()));
    }

private:
    // One row of the list, whether made or not. The position and height are set by layOut() and
    // outlive the view, so letting a row go leaves the column's length as it was.
    struct Slot
    {
        ProjectListRow source;
        bool keepOnceMade = false;   // a row that loads what it shows once it is made
        std::unique_ptr<juce::Component> view;
        int y = 0, height = 0;
    };

    // A row still held by the pointer or holding the keyboard focus is kept, wherever it is.
    static bool inUse(const juce::Component& row)
    {
        // The true in both calls counts the row's children, so a focused or pressed control inside
        // a row keeps the whole row. Deleting it would end the press or lose the focus.
        return row.hasKeyboardFocus(true) || row.isMouseButtonDown(true);
    }

    void makeRowsInView()
    {
        // Until the page has a size and has told its area there is nothing to choose rows by. The
        // first layOut() therefore just measures, and the showArea() that follows makes the rows.
        if (layingOut || viewArea.getHeight() <= 0 || getWidth() <= 0)
            return;
        // Half a view made beyond each edge, so a scroll shows rows already
        // laid out; rows more than two views away are let go.
        const auto margin = std::max(minimumMargin, viewArea.getHeight() / 2);
        // With a view 600 tall at 1000 the margin is 300, so rows touching 700 to 1900 are made,
        // while made rows stay as long as they touch -200 to 2800. The space between the two
        // ranges keeps a small scroll to and fro from making and dropping the same rows.
        const juce::Range<int> wanted(viewArea.getY() - margin, viewArea.getBottom() + margin);
        const juce::Range<int> kept(viewArea.getY() - 2 * viewArea.getHeight(), viewArea.getBottom() + 2 * viewArea.getHeight());
        // Set just by a row made in this pass. layOut() calls back into this method, so the two go
        // on calling each other while newly made rows turn out to differ from their measure, and
        // stop when a pass makes none that does.
        bool measuredOtherwise = false;
        for (auto& slot : slots)
        {
            // A row of height 0 counts as one pixel, so its span is not empty.
            const juce::Range<int> span(slot.y, slot.y + std::max(1, slot.height));
            if (slot.view == nullptr && span.intersects(wanted))
            {
                // A source may give no component; the slot then stays unmade and is asked again at
                // the next pass.
                slot.view = slot.source.make();
                if (slot.view == nullptr)
                    continue;
                slot.view->setBounds(0, slot.y, getWidth(), slot.height);
                addAndMakeVisible(*slot.view);
                // Rounded the same way as in layOut(), so a fraction alone does not count as a
                // difference and cause another layout.
                measuredOtherwise |= static_cast<int>(std::ceil(ui::preferredHeightOf(*slot.view, static_cast<float>(getWidth())))) != slot.height;
            }
            else if (slot.view != nullptr && ! slot.keepOnceMade && ! span.intersects(kept) && ! inUse(*slot.view))
            {
                // Everything the row's component held is lost here; coming back into range it is
                // made again from its source. Rows that cannot bear that are added with
                // keepOnceMade.
                removeChildComponent(slot.view.get());
                slot.view.reset();
            }
        }
        // A row taller or shorter made than measured takes its place at once.
        if (measuredOtherwise)
            layOut(getWidth());
    }

    static constexpr int gap = 8;
    // Matters for views less than 240 tall, where half a view would be a smaller margin than this.
    static constexpr int minimumMargin = 120;
    float bottomPadding = 0.0f;
    std::vector<Slot> slots;
    juce::Rectangle<int> viewArea;
    bool layingOut = false;
};

// A scrolling page of rows that lays its column out to its width.
class ListPage : public juce::Component
{
public:
    // The column's address is taken before the viewport becomes its owner, and the callback is set
    // before the column goes in, so the first move of the view already reaches it.
    explicit ListPage(std::unique_ptr<ListColumn> columnToShow) : column(columnToShow.get())
    {
        viewport.onMoved = [this] {
            toTop.viewMoved();
            column->showArea(viewport.getViewArea());
        };
        viewport.setViewedComponent(columnToShow.release(), true);
        viewport.setScrollBarsShown(true, false);
        addAndMakeVisible(viewport);
    }

    void resized() override
    {
        viewport.setBounds(getLocalBounds());
        relayout();
    }

    // Rows whose height changed (a tile expanding) take their new places.
    void relayout()
    {
        // The scroll bar's width is left out whether or not the bar shows. The rows' width then
        // does not change when the bar comes or goes, which would change their heights in turn.
        column->layOut(getWidth() - viewport.getScrollBarThickness());
        // Read after the layout, since a column that became shorter can have moved the view.
        column->showArea(viewport.getViewArea());
        column->repaint();
    }

    juce::Viewport& getViewport() noexcept { return viewport; }
    void scrollToTop() { toTop.start(); }
    // Progress and resume work as a pair: rebuildPage() reads the one from the old page and hands
    // it to the page that replaces it.
    std::optional<ui::ScrollToTopMotion::Progress> scrollToTopProgress() const { return toTop.progress(); }
    void resumeScrollToTop(ui::ScrollToTopMotion::Progress moveUnderWay) { toTop.resume(moveUnderWay); }

private:
    // A scroll by the user takes the page from a move to the top.
    struct ScrollView : juce::Viewport
    {
        std::function<void()> onMoved;
        void visibleAreaChanged(const juce::Rectangle<int>&) override
        {
            if (onMoved)
                onMoved();
        }
    };

    ScrollView viewport;
    // Owned by the viewport above, so it is valid as long as the page is.
    ListColumn* column;
    ui::ScrollToTopMotion toTop { viewport };
};

// Draws up to two texts in a block 60 tall and at most 420 wide in the middle of its bounds: 24
// for the first text and the other 36 for the second. Clicks pass through to what lies behind.
class CentredText : public juce::Component
{
public:
    CentredText(juce::String textToShow, juce::String secondLine = {}) : text(std::move(textToShow)), second(std::move(secondLine))
    {
        setInterceptsMouseClicks(false, false);
    }

    void paint(juce::Graphics& g) override
    {
        auto area = getLocalBounds().toFloat().withSizeKeepingCentre(std::min(420.0f, static_cast<float>(getWidth())), 60.0f);
        g.setColour(light.withAlpha(0.85f));
        g.setFont(juce::Font(15.0f));
        g.drawFittedText(text, area.removeFromTop(24.0f).toNearestInt(), juce::Justification::centred, 2);
        if (second.isNotEmpty())
        {
            g.setColour(light.withAlpha(0.65f));
            g.setFont(juce::Font(13.0f));
            g.drawFittedText(second, area.toNearestInt(), juce::Justification::centredTop, 2);
        }
    }

private:
    juce::String text, second;
};

// The list that could not be loaded: what went wrong, and Retry.
class LoadErrorBlock : public juce::Component
{
public:
    LoadErrorBlock(juce::String title, juce::String detail, std::function<void()> retry)
        : icon(ui::KitIcon::folderOff, 40.0f, light.withAlpha(0.7f)), text(std::move(title), std::move(detail)),
          retryButton(screenTr("Retry"), std::move(retry))
    {
        retryButton.setComponentID("projects_load_retry");
        addAndMakeVisible(icon);
        addAndMakeVisible(text);
        addAndMakeVisible(retryButton);
    }

    void resized() override
    {
        // The sum is 168: icon 40, gap 12, text 60, gap 12, button 44. The parts are cut off from
        // the top in the same order below, so a changed height has to be changed in both. The 60
        // is also the block height that CentredText draws in.
        auto area = getLocalBounds().withSizeKeepingCentre(std::min(420, getWidth()), 40 + 12 + 60 + 12 + 44);
        icon.setBounds(area.removeFromTop(40));
        area.removeFromTop(12);
        text.setBounds(area.removeFromTop(60));
        area.removeFromTop(12);
        retryButton.setBounds(area.removeFromTop(44).withSizeKeepingCentre(140, 44));
    }

private:
    ui::KitIconView icon;
    CentredText text;
    widgets::TrameloShellDialogButton retryButton;
};

// A page still loading: a progress ring in its middle, and the caption under it.
class LoadingRing : public juce::Component
{
public:
    explicit LoadingRing(juce::String captionToShow = {}) : caption(std::move(captionToShow))
    {
        setInterceptsMouseClicks(false, false);
        // The title gives a screen reader the caption, which otherwise exists just as drawn text.
        setTitle(caption);
        ring.setActive(true);
    }
    void paint(juce::Graphics& g) override
    {
        const auto centre = getLocalBounds().toFloat().getCentre();
        ring.paint(g, centre, 32.0f, 3.0f, light);
        if (caption.isEmpty())
            return;
        g.setColour(light.withAlpha(0.85f));
        g.setFont(juce::Font(15.0f));
        g.drawFittedText(caption, juce::Rectangle<float>(0.0f, centre.y + 28.0f, static_cast<float>(getWidth()), 24.0f).toNearestInt(),
                         juce::Justification::centred, 1);
    }

private:
    juce::String caption;
    widgets::KitProgressRing ring { *this };
};

// The tooltip doubles as the accessible title. Both are fixed here, so a change of language takes
// a new button, as retranslate() does for the ones that rebuild() keeps.
std::unique_ptr<juce::Component> roundButton(const char* icon, const juce::String& id, const juce::String& tooltip, std::function<void()> onPressed,
                                             float size = 48.0f)
{
    widgets::TrameloShellRoundButton::Options options;
    options.iconAsset = icon;
    options.size = size;
    options.tooltip = tooltip;
    options.onPressed = std::move(onPressed);
    auto button = std::make_unique<widgets::TrameloShellRoundButton>(std::move(options));
    button->setComponentID(id);
    button->setTitle(tooltip);
    return button;
}
} // namespace

// Each service the caller left empty gets a default bound to this screen; one that was given is
// kept. The order at the end matters: the state takes the services, the subscriptions need the
// state, and the first rebuild() reads it.
ProjectsScreen::ProjectsScreen(ProjectsScreenConfig config, ProjectsScreenState::Services services)
    : alive(std::make_shared<ProjectsScreen*>(this))
{
    setComponentID("projects_screen");
    // The editor and scroll defaults go through this weak copy. Once the screen is going, it has
    // either expired or points to a null pointer, so both cases are tested wherever it is locked.
    const std::weak_ptr<ProjectsScreen*> weak = alive;
    if (! services.showLoadingDialog)
        services.showLoadingDialog = [this](const std::string& message) -> ProjectsScreenState::LoadingDialogCloser {
            // The closer is a std::function and can be copied; through the shared pointer the
            // copies all close the same dialog.
            auto handle = std::make_shared<widgets::LoadingDialogHandle>(widgets::showLoadingDialog(this, ui::tr(screenText(message))));
            return [handle] { handle->close(); };
        };
    if (! services.showSnackBar)
        services.showSnackBar = [this](const std::string& message, widgets::AppPopupTone tone) {
            widgets::ShowSnackBarOptions options;
            options.tone = tone;
            // Equals the 28 below the search bar plus the bar's 48 at text scale 1.
            options.bottomClearance = 76.0f;
            widgets::showAppSnackBar(this, screenText(message), options);
        };
    if (! services.pushEditor)
        services.pushEditor = [weak](ProjectEditorHandOff handOff) -> async::Task<std::optional<AudioEditorExitAction>> {
            // With the screen gone the task is complete at once and holds no exit action, so
            // whoever awaits it is not left waiting.
            const auto self = weak.lock();
            if (self == nullptr || *self == nullptr)
                return async::Task<std::optional<AudioEditorExitAction>>::completed(std::nullopt);
            return openProjectEditorRoute(**self, std::move(handOff)).task();
        };
    if (services.picker == nullptr)
        services.picker = makeKitProjectFilePicker(*this);
    if (! services.translate)
        services.translate = [](std::string_view text) { return ui::tr(screenText(std::string(text))).toStdString(); };
    if (! services.scrollTabToTop)
        services.scrollTabToTop = [weak](ProjectLibraryTab tab) {
            const auto self = weak.lock();
            if (self == nullptr || *self == nullptr || (*self)->pager == nullptr)
                return;
            // A page's index is its tab's index in pagedTabs, the set the pager was last given,
            // which can differ from the state's tabs until the next rebuild.
            const auto& tabs = (*self)->pagedTabs;
            auto found = std::find(tabs.begin(), tabs.end(), tab);
            // The Browse page is the one that lists Your Projects.
            if (found == tabs.end() && tab == ProjectLibraryTab::yourProjects)
                found = std::find(tabs.begin(), tabs.end(), ProjectLibraryTab::browse);
            if (found == tabs.end())
                return;
            // A page that is not made, or that shows a spinner, an error or the empty text, is not
            // a ListPage; the cast gives null and nothing scrolls.
            if (auto* list = dynamic_cast<ListPage*>((*self)->pager->pageAt(static_cast<int>(found - tabs.begin()))))
                list->scrollToTop();
        };
    if (! services.debugLog)
        services.debugLog = [](const std::string& line) { juce::Logger::writeToLog(screenText(line)); };

    // Called when a moving tile changes height, so that the rows below follow it. Rows are given a
    // plain pointer to this object, so it has to outlive the pages.
    tileMotion = std::make_unique<ProjectTileMotion>([this] {
        if (pager == nullptr)
            return;
        for (int i = 0; i < pager->pageCount(); ++i)
            if (auto* list = dynamic_cast<ListPage*>(pager->pageAt(i)))
                list->relayout();
    });
    // The services are moved away here, so nothing after this line may use them.
    state = std::make_unique<ProjectsScreenState>(config, std::move(services));
    // With true the screen also hears the mouse events of its children. Without it, mouseUp()
    // would miss the end of a press on a tile, and a rebuild put off for that press would not
    // come.
    addMouseListener(this, true);
    subscription = state->listen([this] { queueRebuild(); });
    mediaSubscription = ui::MediaSettings::changes().listen([this] { queueRebuild(); });
    rebuild();
}

void ProjectsScreen::queueRebuild()
{
    // Several changes before the message runs give one rebuild: the first sets the flag and posts,
    // the rest return here. The flag is cleared before rebuild() runs, so a change made during it
    // queues another.
    if (std::exchange(rebuildQueued, true))
        return;
    // Posted, not run at once, because the change may come from a press on a row or button that
    // the rebuild deletes; its handler has to return first.
    juce::MessageManager::callAsync([weak = std::weak_ptr<ProjectsScreen*>(alive)] {
        if (const auto self = weak.lock(); self != nullptr && *self != nullptr)
        {
            (*self)->rebuildQueued = false;
            if ((*self)->pressHeldOnScreen())
                (*self)->rebuildAfterRelease = true;
            else
                (*self)->rebuild();
        }
    });
}

bool ProjectsScreen::pressHeldOnScreen() const
{
    // A source counts as dragging while its button or finger is down, even without movement, and
    // the component under it is then the one the press began on.
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.isDragging())
            if (auto* pressed = source.getComponentUnderMouse(); pressed != nullptr && (pressed == this || isParentOf(pressed)))
                return true;
    return false;
}

void ProjectsScreen::mouseUp(const juce::MouseEvent&)
{
    // Queued again and not run here, since the release is still being delivered to the component
    // that a rebuild may delete. The exchange also makes releases with nothing put off cost
    // nothing.
    if (std::exchange(rebuildAfterRelease, false))
        queueRebuild();
}

ProjectsScreen::~ProjectsScreen()
{
    *alive = nullptr;
    // The order matters. The pointer cleared above stops the posted callbacks, and the
    // subscriptions end so that no notice arrives during the rest. The pages go before the state,
    // because their rows were made with a reference to it.
    mediaSubscription.reset();
    subscription.reset();
    pager.reset();
    state.reset();
}

void ProjectsScreen::retranslate()
{
    // The header's buttons took their texts when made: made anew they take the
    // new language. The search text, the tab and the pages' scroll positions stay.
    optionsButton.reset();
    demoHeader.reset();
    // Points into the button deleted just above, so the two are cleared together; rebuild() sets
    // it again when it makes the next button.
    demoToggleIcon = nullptr;
    importButton.reset();
    // The strip stays and asks its label function again. The Refresh button needs nothing here, as
    // each rebuild makes it anew.
    if (auto* strip = dynamic_cast<widgets::TrameloShellSegmentedControl<ProjectLibraryTab>*>(tabStrip.get()))
        strip->relabel();
    rebuild();
}

void ProjectsScreen::updateConfig(ProjectsScreenConfig config)
{
    // Handed over at once even when the rebuild has to wait, so the later rebuild reads the newest
    // configuration.
    state->updateConfig(config);
    // The shell rebuilds at any time; a held press keeps the tile it began on.
    if (pressHeldOnScreen())
        rebuildAfterRelease = true;
    else
        rebuild();
}

// Measures the full titles, not the compact ones, and adds 28 to each. A title 110 wide gives 138;
// one 90 wide gives 118 and the floor of 130 holds, as it does for an empty set of tabs.
float ProjectsScreen::widestTabWidth(const std::vector<ProjectLibraryTab>& tabs)
{
    float widest = 130.0f;
    const juce::Font font(14.0f, juce::Font::bold);
    for (const auto tab : tabs)
        widest = std::max(widest, font.getStringWidthFloat(screenTr(libraryTabTitle(tab))) + 28.0f);
    return widest;
}

// Works from its arguments alone. Three tabs of 200 need 600; at width 700 there are 546, so the
// header is compact, while at 900 there are 746 and it is not. Below 600 it is compact whatever
// the tabs need, and the demo screen is neither narrow nor compact.
ProjectsScreen::Metrics ProjectsScreen::metricsFor(float width, float scale, bool demoOnly, int visibleTabCount, float widestTab)
{
    Metrics m;
    scale = std::max(1.0f, scale);
    m.narrow = ! demoOnly && width < 600.0f;
    m.compactHeader = ! demoOnly && (m.narrow || static_cast<float>(visibleTabCount) * widestTab > std::min(contentWidthLimit, width) - 154.0f);
    // At scale 1 the bar is 48 tall and the button stands 28 from the bottom; at 1.5 they are 59
    // and 33.5. Taking off 24, half the button's height, keeps its middle level with the bar's.
    m.searchBarHeight = 26.0f + 22.0f * scale;
    m.importButtonBottom = bottomInset + m.searchBarHeight / 2.0f - 24.0f;
    // The pager already ends 28 above the screen's bottom, level with the bar's lower edge, so the
    // bar's height and 16 of air are enough.
    m.listBottomPadding = m.searchBarHeight + 16.0f;
    return m;
}

float ProjectsScreen::textScale() const
{
    return std::max(1.0f, ui::MediaSettings::current().textScaleFactor);
}

void ProjectsScreen::rebuild()
{
    const auto& config = state->config();
    const auto tabs = state->visibleTabs();
    const auto current = state->libraryTab();

    if (config.demoProjectsOnly)
    {
        // The toggle's icon and name follow the view it switches to: a list
        // icon while thumbnails show, a grid icon while the list does.
        const bool thumbnails = state->showDemoThumbnails();
        const auto icon = thumbnails ? ui::KitIcon::viewList : ui::KitIcon::gridView;
        const auto name = screenTr(thumbnails ? "Show demo projects as a list" : "Show demo project thumbnails");
        if (demoHeader == nullptr)
        {
            widgets::TrameloShellRoundButton::Options options;
            auto iconView = std::make_unique<CrossFadingKitIcon>(icon, 20.0f, light);
            // Taken before the icon is moved into the options, because the button owns it from
            // then on and rebuild() still has to reach it.
            demoToggleIcon = iconView.get();
            options.icon = std::move(iconView);
            options.size = 44.0f;
            options.tooltip = name;
            // Reads the state when pressed, so the one button switches both ways.
            options.onPressed = [this] { state->setShowDemoThumbnails(! state->showDemoThumbnails()); };
            demoHeader = std::make_unique<widgets::TrameloShellRoundButton>(std::move(options));
            demoHeader->setComponentID("demo_view_toggle");
            addAndMakeVisible(*demoHeader);
        }
        // The same button stays, so its icon can cross-fade.
        static_cast<CrossFadingKitIcon*>(demoToggleIcon)->show(icon);
        demoHeader->setTitle(name);
        demoHeader->setHelpText(name);
    }
    else
    {
        // The strip is replaced just when the set of tabs differs; otherwise it stays and takes
        // the current tab below. shownTabs is also what the header's measurements are worked out
        // from.
        if (tabStrip == nullptr || shownTabs != tabs)
        {
            const bool compact = getWidth() > 0 && getWidth() < 600;
            auto strip = std::make_unique<widgets::TrameloShellSegmentedControl<ProjectLibraryTab>>(
                current, tabs, [compact](const ProjectLibraryTab& t) { return screenTr(libraryTabTitle(t, compact)); },
                [this](const ProjectLibraryTab& t) { state->setLibraryTab(t); }, widgets::SegmentedControlView::Options { true, true });
            strip->setComponentID("library_navigation_tabs");
            tabStrip = std::move(strip);
            addAndMakeVisible(*tabStrip);
            shownTabs = tabs;
        }
        static_cast<widgets::TrameloShellSegmentedControl<ProjectLibraryTab>*>(tabStrip.get())->setValue(current);
        if (optionsButton == nullptr)
        {
            optionsButton = roundButton("assets/app_shell/projects_filter.svg", "project-tools-button", screenTr("Project options"), [this] { showOptionsMenu(); });
            addAndMakeVisible(*optionsButton);
        }
        // Recent has its refresh button; the selection toggle joins with the bulk delete it serves.
        trailingButton.reset();
        if (current == ProjectLibraryTab::recent)
        {
            trailingButton = roundButton("assets/app_shell/popover_refresh.svg", "recent_projects_refresh", screenTr("Refresh"), [this] { state->refresh(); });
            addAndMakeVisible(*trailingButton);
        }
        // Made once and kept, so the typed text and the focus outlast the rebuilds that a search
        // brings.
        if (searchBar == nullptr)
        {
            auto bar = std::make_unique<ProjectSearchBar>(*state);
            searchField = &bar->field;
            searchBar = std::move(bar);
            addAndMakeVisible(*searchBar);
        }
        if (importButton == nullptr)
        {
            importButton = roundButton("assets/app_shell/import_icon.svg", "projects_import", screenTr("Import project"), [this] { state->importFromPicker(); });
            addAndMakeVisible(*importButton);
        }
    }
    // Comes after the header, because the lists take their bottom padding from shownTabs, which is
    // set above.
    rebuildPage();
    // Where the shell draws none (the Demos page), the screen stands on the shell's own.
    if (config.drawsHomeBackground && homeBackground == nullptr)
    {
        homeBackground = std::make_unique<widgets::TrameloShellBackground>();
        addAndMakeVisible(*homeBackground);
    }
    else if (! config.drawsHomeBackground)
        homeBackground.reset();
    // Needed at each rebuild: a new background is added in front of the other children and would
    // cover them.
    if (homeBackground != nullptr)
        homeBackground->toBack();
    // Called directly, as new children need their places even when the screen's own size has not
    // changed.
    resized();
}

std::unique_ptr<juce::Component> ProjectsScreen::centredText(const juce::String& text, const juce::String& id)
{
    auto view = std::make_unique<CentredText>(text);
    view->setComponentID(id);
    view->setTitle(text);
    return view;
}

float ProjectsScreen::listBottomPadding() const
{
    // The last row clears the floating search bar and import button; the
    // demo screen, which shows neither, ends its list the same way.
    return metricsFor(static_cast<float>(getWidth()), textScale(), state->config().demoProjectsOnly, static_cast<int>(shownTabs.size()),
                      widestTabWidth(shownTabs))
        .listBottomPadding;
}

// Looks at loading first, then a load error, then an empty result, so an empty list is not called
// empty while it is still loading or has failed. Only the last case gives a ListPage, the kind
// that scrolls and keeps its position.
std::unique_ptr<juce::Component> ProjectsScreen::buildBrowseList(ProjectLibraryTab tab)
{
    if (state->isLoading())
    {
        auto spinner = std::make_unique<LoadingRing>();
        spinner->setComponentID("projects_loading");
        return spinner;
    }
    if (state->loadError().has_value())
    {
        auto error = std::make_unique<LoadErrorBlock>(screenTr("Could not load projects."), ui::tr(screenText(*state->loadError())),
                                                      [this] { state->refresh(); });
        error->setComponentID("projects_load_error");
        return error;
    }
    // A copy of its own, since the rows below move their data out of it.
    auto entries = state->visibleEntriesForTab(tab);
    if (entries.empty())
    {
        const bool blank = isBlank(state->searchText());
        const char* text = ! blank ? "No matching projects." : tab == ProjectLibraryTab::demoProjects ? "No demo projects available." : "No saved projects yet.";
        return centredText(screenTr(text), "projects_empty");
    }
    auto column = std::make_unique<ListColumn>();
    // One set of measures for the whole list, shared because the rows use it after this method has
    // returned.
    const auto chipMeasures = std::make_shared<ProjectChipMeasures>();
    for (auto& entry : entries)
    {
        if (entry.family.has_value())
            column->add(onDeviceFamilyRow(*state, std::move(*entry.family), tileMotion.get(), chipMeasures));
        else if (entry.bundledDemo.has_value())
        {
            if (state->config().demoProjectsOnly && state->showDemoThumbnails())
            {
                ProjectListRow row;
                // Stands in until the tile is made. If the tile then reports another height, the
                // column lays itself out again.
                row.height = [](float) { return DemoProjectTile::waitingHeight(); };
                // The demo is copied because the entries are gone by the time this runs. The plain
                // column pointer holds: the column moves into its page by ownership and stays the
                // same object.
                row.make = [this, demo = *entry.bundledDemo, shown = column.get()] {
                    auto tile = std::make_unique<DemoProjectTile>(demo, [this, demo] { state->importBundledDemoAndOpen(demo); },
                                                                  [shown] {
                                                                      // Looked up when called, as the page does not exist
                                                                      // yet while the rows are being described.
                                                                      if (auto* page = shown->findParentComponentOfClass<ListPage>())
                                                                          page->relayout();
                                                                  });
                    // A provisional size; the column sets the real width when it places the row.
                    tile->setSize(400, static_cast<int>(tile->getPreferredHeight(400.0f)));
                    return std::unique_ptr<juce::Component>(std::move(tile));
                };
                // A thumbnail reads its preview once made: let go and made again, it would wait anew.
                column->add(std::move(row), true);
            }
            else
                column->add(demoRow(*state, std::move(*entry.bundledDemo)));
        }
    }
    column->setBottomPadding(listBottomPadding());
    auto page = std::make_unique<ListPage>(std::move(column));
    page->setComponentID(juce::String("projects_list_") + libraryTabName(tab));
    return page;
}

// Unlike the browse lists, errors and the empty text are rows here, so this page stays a scrolling
// list and can show them above entries that still match.
std::unique_ptr<juce::Component> ProjectsScreen::buildRecentBody()
{
    const auto& recentError = state->recentError();
    const auto& loadError = state->loadError();
    // Refreshes keep the rows on screen: the loader stands only while there is nothing to show.
    if ((state->isLoading() || ! state->recentLoaded()) && state->recentProjects().empty() && ! recentError.has_value() && ! loadError.has_value())
    {
        auto spinner = std::make_unique<LoadingRing>(screenTr("Loading projects…"));
        spinner->setComponentID("recent_loading");
        return spinner;
    }
    const auto entries = state->visibleRecentEntries();
    auto column = std::make_unique<ListColumn>();
    const auto message = [&](const juce::String& text, const char* id) {
        ProjectListRow row;
        row.height = [](float) { return 72.0f; };
        // Text and id are captured by value, because the row may be made, and made again, long
        // after this method has returned. The height given above is the same 72 the made row gets.
        row.make = [this, text, id = juce::String(id)] {
            auto made = centredText(text, id);
            made->setSize(400, 72);
            return made;
        };
        column->add(std::move(row));
    };
    // Entries that still match stay listed under an error.
    if (recentError.has_value())
        message(ui::trCloudProjectMessage(screenText(*recentError)), "recent_error");
    else if (loadError.has_value())
        message(ui::trCloudProjectMessage(screenText(*loadError)), "recent_error");
    else if (entries.empty())
        message(screenTr(isBlank(state->searchText()) ? "Projects you open on this device appear here." : "No matching projects."),
                "recent_empty");
    for (const auto& entry : entries)
        column->add(recentRow(*state, entry));
    column->setBottomPadding(listBottomPadding());
    auto page = std::make_unique<ListPage>(std::move(column));
    page->setComponentID("projects_list_recent");
    return page;
}

std::unique_ptr<juce::Component> ProjectsScreen::buildPageBody(ProjectLibraryTab tab)
{
    // Browse falls to the default and lists Your Projects, which is why the scroll-to-top service
    // takes the Browse page for that tab.
    switch (tab)
    {
        case ProjectLibraryTab::recent: return buildRecentBody();
        case ProjectLibraryTab::demoProjects: return buildBrowseList(ProjectLibraryTab::demoProjects);
        default: return buildBrowseList(ProjectLibraryTab::yourProjects);
    }
}

void ProjectsScreen::rebuildPage()
{
    const auto tabs = state->visibleTabs();
    if (pager == nullptr)
    {
        // The page builder reads pagedTabs when it is called, so that list has to be up to date
        // before the pager is asked for pages.
        pager = std::make_unique<ProjectLibraryPager>(
            [this](int index) -> std::unique_ptr<juce::Component> {
                if (index < 0 || index >= static_cast<int>(pagedTabs.size()))
                    return nullptr;
                return buildPageBody(pagedTabs[static_cast<std::size_t>(index)]);
            },
            [this](int index) { state->handleLibraryPageChanged(index); },
            [this](int index) {
                // A newer tab change waits for the rebuild to send the pages
                // on: this rest went for an older page.
                if (state->pendingPage().has_value() && animatedToPage != state->pendingPage())
                    return;
                // At rest the pages go for nothing: a later tab change to the
                // same page must be sent again.
                animatedToPage.reset();
                // Reached when nothing is pending or when the pages came to rest from the move
                // last sent. With page 2 pending and the pages sent to 1, the rest at 1 returns
                // above, and followCurrentTab() sends them on to 2.
                state->handleLibraryPagerSettled(index);
            });
        // Index 0 puts the pager behind its siblings, so the search bar and the import button
        // float over the lists.
        addAndMakeVisible(*pager, 0);
    }
    pager->setSwipeEnabled(! state->config().demoProjectsOnly);
    if (pagedTabs != tabs)
    {
        // Set before setPageCount() and jumpTo(), which can ask the builder for pages. The first
        // call comes this way too, as pagedTabs starts empty.
        pagedTabs = tabs;
        // The jump below takes the pages to the tab in the new set, which
        // answers a pending page of the old one: its rest ends the wait.
        animatedToPage = state->pendingPage();
        const auto current = std::find(tabs.begin(), tabs.end(), state->libraryTab());
        pager->setPageCount(static_cast<int>(tabs.size()));
        pager->jumpTo(current != tabs.end() ? static_cast<int>(current - tabs.begin()) : 0);
    }
    else
    {
        // Each page in view keeps its scroll position across the rebuild, and
        // a move to the top under way goes on in the page built anew.
        struct Scroll
        {
            int y = 0;
            std::optional<ui::ScrollToTopMotion::Progress> toTop;
        };
        // Read before the pages are replaced, since position and progress go with the old ones. A
        // page without a list leaves its entry empty and is passed over afterwards.
        std::vector<std::optional<Scroll>> scrolls(tabs.size());
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (auto* list = dynamic_cast<ListPage*>(pager->pageAt(static_cast<int>(i))))
                scrolls[i] = Scroll { list->getViewport().getViewPositionY(), list->scrollToTopProgress() };
        pager->rebuildShownPages();
        // The new pages need their size and their rows laid out first; in a viewport without size
        // the position set below would not hold.
        resized();
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (auto* list = dynamic_cast<ListPage*>(pager->pageAt(static_cast<int>(i))); list != nullptr && scrolls[i].has_value())
            {
                list->getViewport().setViewPosition(0, scrolls[i]->y);
                // Comes after the position, because placing the view reports a movement to the
                // same scroll motion.
                if (scrolls[i]->toTop.has_value())
                    list->resumeScrollToTop(*scrolls[i]->toTop);
            }
    }
    resized();
    followCurrentTab();
}

void ProjectsScreen::followCurrentTab()
{
    const auto& pending = state->pendingPage();
    if (pending.has_value())
    {
        // A pending page is sent for once. Rebuilds during the animation come through here again,
        // and sending it each time would start the move over.
        if (animatedToPage != pending)
        {
            animatedToPage = pending;
            pager->animateTo(*pending);
        }
        return;
    }
    animatedToPage.reset();
    const auto current = std::find(pagedTabs.begin(), pagedTabs.end(), state->libraryTab());
    if (current == pagedTabs.end() || pager->isMoving())
        return;
    const auto index = static_cast<int>(current - pagedTabs.begin());
    // The position can lie between pages while the page number already matches: at 0.98 with index
    // 1 the jump still runs and brings the page into line.
    if (pager->currentPage() != index || pager->position() != index)
        pager->jumpTo(index);
}

void ProjectsScreen::showOptionsMenu()
{
    if (optionsButton == nullptr)
        return;
    // The kit's glass menu, as the tiles' menus; the rows' actions are the sort modes below.
    const std::vector<ProjectMenuEntry> rows { { "Sort by recent", "assets/app_shell/project_sort_recent.svg" },
                                               { "Sort alphabetically", "assets/app_shell/project_sort_alphabetical.svg" } };
    // The answer comes later, so the screen is looked up again. The index follows the order of the
    // rows above, 0 for recent and 1 for alphabetical; a row added there needs its own case here.
    showProjectMenu(*optionsButton, rows).then([weak = std::weak_ptr<ProjectsScreen*>(alive)](std::optional<std::size_t> chosen) {
        const auto self = weak.lock();
        if (self == nullptr || *self == nullptr || ! chosen.has_value())
            return;
        (*self)->state->setSortMode(*chosen == 0 ? ProjectSortMode::recent : ProjectSortMode::alphabetical);
    });
}

// Over the children: the home background is one of them, and the title stands
// in the header, clear of every other.
void ProjectsScreen::paintOverChildren(juce::Graphics& g)
{
    if (state->config().demoProjectsOnly)
    {
        // The same 14 from the top and 48 of height that resized() gives the header, so the title
        // lines up with the toggle. It takes 26 and leaves 22 for the line below it.
        auto title = getLocalBounds().reduced(8, 14).removeFromTop(48).toFloat();
        g.setColour(light);
        g.setFont(juce::Font(20.0f, juce::Font::bold));
        g.drawText(screenTr("Demo Projects"), title.removeFromTop(26.0f), juce::Justification::centred, true);
        g.setColour(light.withAlpha(0.7f));
        g.setFont(juce::Font(13.0f));
        g.drawText(screenTr("Prepared by Tramelo for you"), title, juce::Justification::centred, true);
    }
}

void ProjectsScreen::resized()
{
    if (homeBackground != nullptr)
        homeBackground->setBounds(getLocalBounds());
    const auto width = static_cast<float>(getWidth());
    const auto metrics = metricsFor(width, textScale(), state->config().demoProjectsOnly, static_cast<int>(shownTabs.size()), widestTabWidth(shownTabs));
    // At 1200 wide the content is 940 in the middle, less 8 at each side: 924. At 500 it is 484.
    auto content = getLocalBounds().withSizeKeepingCentre(std::min(getWidth(), static_cast<int>(contentWidthLimit)), getHeight());
    content = content.withTrimmedLeft(8).withTrimmedRight(8).withTrimmedTop(14).withTrimmedBottom(state->config().demoProjectsOnly ? 0 : 28);

    if (state->config().demoProjectsOnly)
    {
        auto header = content.removeFromTop(headerHeight);
        if (demoHeader != nullptr)
            demoHeader->setBounds(header.removeFromLeft(44).withSizeKeepingCentre(44, 44));
    }
    else
    {
        auto header = content.removeFromTop(headerHeight);
        const int gap = metrics.compactHeader ? 4 : 10;
        if (optionsButton != nullptr)
            optionsButton->setBounds(header.removeFromLeft(48));
        header.removeFromLeft(gap);
        // Taken off even on tabs without a trailing button, so the strip keeps its width when the
        // tab changes.
        auto trailing = header.removeFromRight(48);
        if (trailingButton != nullptr)
            trailingButton->setBounds(trailing);
        header.removeFromRight(gap);
        if (tabStrip != nullptr)
            tabStrip->setBounds(header);
    }
    content.removeFromTop(20);
    // The pager takes all that is left, including the strip behind the search bar; the lists'
    // bottom padding lets the last row scroll clear of it.
    if (pager != nullptr)
        pager->setBounds(content);

    if (searchBar != nullptr)
    {
        static_cast<ProjectSearchBar*>(searchBar.get())->setTextScale(std::max(1.0f, textScale()));
        const auto barHeight = static_cast<int>(metrics.searchBarHeight);
        // Measured from the screen's edges, not from the 940 limit. At 600 wide the bar runs from
        // 27 to 515 and the button from 525 to 573, so the 85 is the button's 48, its margin of 27
        // and a gap of 10.
        searchBar->setBounds(27, getHeight() - 28 - barHeight, std::max(0, getWidth() - 27 - 85), barHeight);
        // Used without a null test: rebuild() makes the button along with the bar before it lays
        // out, and retranslate() drops it just ahead of a rebuild. Code that removes one without
        // the other would break this line.
        importButton->setBounds(getWidth() - 27 - 48, getHeight() - static_cast<int>(metrics.importButtonBottom) - 48, 48, 48);
    }
}

} // namespace tramelo
