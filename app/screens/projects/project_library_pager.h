#pragma once

// The library's pages side by side, one per visible tab, the current one
// filling the view. A page is built when it comes into view and let go when
// it leaves it. A tab change moves the pages over 190 ms (ease-out cubic; at
// once with reduced motion); a horizontal drag moves them with the pointer
// and on release they settle on a whole page with a spring (mass 1,
// stiffness 620, damping 48). Every change of the page nearest the view is
// reported, passing pages included, and so is the page the pages come to
// rest on, which a drag that took over a move may have left short of its goal.


#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tramelo
{

class ProjectLibraryPager : public juce::Component, private juce::Timer
{
public:
    using PageBuilder = std::function<std::unique_ptr<juce::Component>(int page)>;
    using PageChanged = std::function<void(int page)>;
    using PageSettled = std::function<void(int page)>;

    static constexpr int animationMs = 190;
    static constexpr double springMass = 1.0, springStiffness = 620.0, springDamping = 48.0;
    // A release faster than this (points per second) settles in its direction.
    static constexpr double flingVelocity = 50.0;
    // The pointer moves this far sideways before the pages follow it.
    static constexpr float dragSlop = 12.0f;

    ProjectLibraryPager(PageBuilder build, PageChanged changed, PageSettled settled);
    ~ProjectLibraryPager() override;

    // Drops every page; the pages come back from the builder.
    void setPageCount(int count);
    int pageCount() const noexcept { return static_cast<int>(pages.size()); }
    // Builds the pages in view again (their content changed).
    void rebuildShownPages();

    void jumpTo(int page);
    void animateTo(int page);
    // Where the view stands, in pages (1.5: halfway between pages 1 and 2).
    double position() const;
    int currentPage() const noexcept { return reportedPage; }
    bool isMoving() const noexcept { return animating || settling || dragging; }
    // The built page; null while it is out of view.
    juce::Component* pageAt(int page) const;

    // Off on the demo-only screen.
    void setSwipeEnabled(bool enabled) noexcept { swipeEnabled = enabled; }

    // Drags are taken from the pages too: a sideways move past the slop moves the pages.
    void dragStarted(juce::Point<float> at);
    void dragMoved(juce::Point<float> at, double timeSeconds);
    void dragEnded(double timeSeconds);

    // One frame of the move or of the settling spring, on the animation
    // clock (the pager's timer calls it; tests call it on a fake clock).
    void tick();

    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    void timerCallback() override { tick(); }
    void stopMoving();
    void reportRest();
    void setPosition(double next);
    void layOutPages();
    void reportNearestPage();
    double clampPosition(double p) const;

    PageBuilder build;
    PageChanged changed;
    PageSettled settled;
    std::vector<std::unique_ptr<juce::Component>> pages;
    double resting = 0.0;          // the position while nothing moves
    int reportedPage = 0;
    bool swipeEnabled = true;

    // The tab change's move.
    bool animating = false;
    double animationFrom = 0.0, animationTo = 0.0, animationStartMs = 0.0;

    // The drag and the spring after it.
    bool dragPending = false, dragging = false;
    juce::Point<float> dragOrigin;
    double dragStartPosition = 0.0;
    double lastDragX = 0.0, lastDragTime = 0.0, dragVelocity = 0.0;   // points per second
    bool settling = false;
    double springTarget = 0.0, springVelocity = 0.0, springLastMs = 0.0;   // velocity in pages per second
};

} // namespace tramelo
