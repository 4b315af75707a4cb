/*
 * Keeps one fractional position, resting, and derives from it which pages exist and where they
 * stand. Jumps, timed tab moves, drags and the settling spring all go through setPosition, which
 * clamps the value, lays the pages out and then reports a new nearest page through changed. tick
 * advances the two timed movements, stopMoving ends them, and settled follows once a jump, a move
 * or the spring has come to rest. Setting the page count builds pages but calls neither callback.
 */
#include "app/screens/projects/project_library_pager.h"

#include "app/ui/animation_clock.h"
#include "app/ui/curves.h"
#include "app/ui/media_settings.h"
#include "embedding/common/required_services.h"

#include <cmath>

namespace tramelo
{

ProjectLibraryPager::ProjectLibraryPager(PageBuilder builder, PageChanged onChanged, PageSettled onSettled)
    : build(std::move(builder)), changed(std::move(onChanged)), settled(std::move(onSettled))
{
    requireServices("The library pager", { { static_cast<bool>(build), "build" },
                                          { static_cast<bool>(changed), "changed" },
                                          { static_cast<bool>(settled), "settled" } });
    setComponentID("projects_library_pages");
    // Sideways drags that start on a page move the pages too.
    addMouseListener(this, true);
}

ProjectLibraryPager::~ProjectLibraryPager()
{
    removeMouseListener(this);
    stopTimer();
}

void ProjectLibraryPager::setPageCount(int count)
{
    // The new size must be in place before the clamp, which reads it: resting at 3.0 with two
    // pages left becomes 1.0. reportedPage is written directly, so the shift is not announced
    // through changed.
    pages.clear();
    pages.resize(static_cast<std::size_t>(std::max(0, count)));
    resting = clampPosition(resting);
    reportedPage = static_cast<int>(std::lround(resting));
    layOutPages();
}

// Only slots that hold a page are built again. The new components have no bounds yet, so the
// layout pass has to follow; it also asks the builder again for a page in view that came back
// null.
void ProjectLibraryPager::rebuildShownPages()
{
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i] != nullptr)
        {
            removeChildComponent(pages[i].get());
            pages[i] = build(static_cast<int>(i));
            if (pages[i] != nullptr)
                addAndMakeVisible(*pages[i]);
        }
    layOutPages();
}

double ProjectLibraryPager::clampPosition(double p) const
{
    // With no pages the upper limit is held at 0, so the range never turns upside down and the
    // position is 0.
    return juce::jlimit(0.0, static_cast<double>(std::max(0, pageCount() - 1)), p);
}

// Leaves resting and the drag flags alone. During a tab move resting holds the last tick's
// position, so a caller that wants the exact one must read position() first.
void ProjectLibraryPager::stopMoving()
{
    animating = settling = false;
    stopTimer();
}

void ProjectLibraryPager::reportRest()
{
    settled(reportedPage);
}

void ProjectLibraryPager::jumpTo(int page)
{
    // A drag in progress is dropped as well: later dragMoved calls do nothing until the next
    // dragStarted.
    stopMoving();
    dragging = dragPending = false;
    setPosition(page);
    reportRest();
}

void ProjectLibraryPager::animateTo(int page)
{
    const auto target = clampPosition(page);
    if (ui::MediaSettings::animationsDisabled() || getWidth() <= 0)
    {
        jumpTo(static_cast<int>(target));
        return;
    }
    // Read before stopMoving clears animating, or a move that interrupts another would start from
    // the last tick instead of where the pages are now.
    animationFrom = position();
    stopMoving();
    animationTo = target;
    animationStartMs = ui::AnimationClock::nowMs();
    animating = true;
    startTimerHz(60);
}

double ProjectLibraryPager::position() const
{
    if (animating)
    {
        // Computed from the clock, so between ticks the answer can be ahead of resting.
        const auto t = static_cast<float>((ui::AnimationClock::nowMs() - animationStartMs) / animationMs);
        return animationFrom + (animationTo - animationFrom) * ui::Curves::easeOutCubic.transform(t);
    }
    return resting;
}

juce::Component* ProjectLibraryPager::pageAt(int page) const
{
    if (page < 0 || page >= pageCount())
        return nullptr;
    return pages[static_cast<std::size_t>(page)].get();
}

void ProjectLibraryPager::setPosition(double next)
{
    // The pages are laid out before the report, so a changed handler can already find the new page
    // with pageAt.
    resting = clampPosition(next);
    layOutPages();
    reportNearestPage();
}

void ProjectLibraryPager::reportNearestPage()
{
    // Halves round up here: 1.49 is still page 1, 1.5 is page 2.
    const auto nearest = static_cast<int>(std::lround(resting));
    if (nearest == reportedPage)
        return;
    reportedPage = nearest;
    changed(nearest);
}

// Creates, places and drops pages in one pass. At width 400 and position 1.25, page 1 sits at x =
// -100 and page 2 at 300, while pages 0 and 3 are a full page or more away and are destroyed. At a
// whole position just one page is in view.
void ProjectLibraryPager::layOutPages()
{
    const auto width = getWidth();
    for (int i = 0; i < pageCount(); ++i)
    {
        auto& page = pages[static_cast<std::size_t>(i)];
        // A page is in view while it is less than a page away.
        const bool inView = std::abs(static_cast<double>(i) - resting) < 1.0;
        if (! inView)
        {
            if (page != nullptr)
            {
                removeChildComponent(page.get());
                page.reset();
            }
            continue;
        }
        if (page == nullptr)
        {
            page = build(i);
            if (page == nullptr)
                continue;
            addAndMakeVisible(*page);
        }
        const auto x = static_cast<int>(std::lround((static_cast<double>(i) - resting) * width));
        page->setBounds(x, 0, width, getHeight());
    }
}

void ProjectLibraryPager::resized()
{
    layOutPages();
}

void ProjectLibraryPager::dragStarted(juce::Point<float> at)
{
    // A press alone does not stop a running move; that waits until the drag passes the slop.
    dragPending = swipeEnabled && pageCount() > 1;
    dragging = false;
    dragOrigin = at;
}

void ProjectLibraryPager::dragMoved(juce::Point<float> at, double timeSeconds)
{
    if (! dragPending || getWidth() <= 0)
        return;
    const auto offset = at - dragOrigin;
    if (! dragging)
    {
        // The drag stays pending after a refusal, so it can still start later: an offset of (15,
        // 20) is refused as mostly vertical, (25, 20) is taken.
        if (std::abs(offset.x) <= dragSlop || std::abs(offset.x) <= std::abs(offset.y))
            return;
        // The pointer takes the pages where they stand, mid-move included.
        dragging = true;
        dragStartPosition = position();
        stopMoving();
        lastDragX = at.x;
        lastDragTime = timeSeconds;
        dragVelocity = 0.0;
    }
    // Two events with the same time would divide by zero, so the earlier velocity is kept. The
    // first move past the slop therefore counts as 0.
    if (timeSeconds > lastDragTime)
        dragVelocity = (at.x - lastDragX) / (timeSeconds - lastDragTime);
    lastDragX = at.x;
    lastDragTime = timeSeconds;
    // The offset runs from the press, slop included. At width 400, a drag of -100 from page 1
    // gives 1.25.
    setPosition(dragStartPosition - static_cast<double>(offset.x) / getWidth());
}

void ProjectLibraryPager::dragEnded([[maybe_unused]] double timeSeconds)
{
    dragPending = false;
    // A press that never became a drag leaves any running move untouched.
    if (! std::exchange(dragging, false))
        return;
    const auto at = resting;
    // A slow release goes to the nearest page. From 1.2 a fling to the left goes to 2 and one to
    // the right to 1; from exactly 1.0 they go to 2 and 0.
    double target = std::round(at);
    // Content follows the pointer: a quick move to the left goes on to the next page.
    if (dragVelocity < -flingVelocity)
        target = std::floor(at) + 1.0;
    else if (dragVelocity > flingVelocity)
        target = std::ceil(at) - 1.0;
    target = clampPosition(target);
    if (ui::MediaSettings::animationsDisabled())
    {
        jumpTo(static_cast<int>(target));
        return;
    }
    springTarget = target;
    // The sign flips because the position grows as the content moves left: -800 points per second
    // at width 400 is 2 pages per second.
    springVelocity = -dragVelocity / getWidth();
    springLastMs = ui::AnimationClock::nowMs();
    settling = true;
    startTimerHz(60);
}

void ProjectLibraryPager::tick()
{
    if (animating)
    {
        const auto at = position();
        if (ui::AnimationClock::nowMs() - animationStartMs >= animationMs)
        {
            // Stopped first, so the callbacks below see isMoving() false and position() at the
            // goal.
            stopMoving();
            setPosition(animationTo);
            reportRest();
        }
        else
            setPosition(at);
        return;
    }
    if (! settling)
        return;
    const auto now = ui::AnimationClock::nowMs();
    // A late frame counts as 50 ms at most, which keeps each of the eight steps within 6.25 ms.
    const auto elapsed = juce::jlimit(0.0, 0.05, (now - springLastMs) / 1000.0);
    springLastMs = now;
    // The settling spring, in small steps for stability.
    double x = resting;
    constexpr int steps = 8;
    const auto dt = elapsed / steps;
    for (int i = 0; i < steps; ++i)
    {
        const auto acceleration = (-springStiffness * (x - springTarget) - springDamping * springVelocity) / springMass;
        springVelocity += acceleration * dt;
        x += springVelocity * dt;
    }
    // Both limits must hold, since the spring can cross its target at speed. Snapping to the whole
    // page then puts the neighbour out of view: at 0.9996 page 0 would still be kept.
    const bool rests = std::abs(x - springTarget) < 0.0005 && std::abs(springVelocity) < 0.01;
    if (rests)
    {
        stopMoving();
        x = springTarget;
        springVelocity = 0.0;
    }
    setPosition(x);
    if (rests)
        reportRest();
}

void ProjectLibraryPager::mouseDown(const juce::MouseEvent& e)
{
    // Events also arrive from components inside the pages, so their coordinates are converted to
    // the pager's own.
    dragStarted(e.getEventRelativeTo(this).position);
}

void ProjectLibraryPager::mouseDrag(const juce::MouseEvent& e)
{
    dragMoved(e.getEventRelativeTo(this).position, e.eventTime.toMilliseconds() / 1000.0);
}

void ProjectLibraryPager::mouseUp(const juce::MouseEvent& e)
{
    dragEnded(e.eventTime.toMilliseconds() / 1000.0);
}

} // namespace tramelo
