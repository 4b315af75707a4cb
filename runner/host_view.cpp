#include "runner/host_view.h"

#include "app/helpers/media/desktop_file_ingress.h"
#include "app/main/tramelo_theme.h"
#include "embedding/async/error_hook.h"

namespace tramelo
{
namespace
{
// JUCE hands a dropped file over as its URI with "file://" cut out and the
// escapes undone, so a URI with a host ("file://localhost/a.wav") arrives as
// "localhost/a.wav", and one in the short form as "file:/a.wav": relative
// paths, naming another file or none. Only this machine's files can be
// imported.
std::optional<std::string> localPathOfDroppedFile(const juce::String& dropped)
{
    if (dropped.startsWithChar('/'))
        return dropped.toStdString();
    if (dropped.startsWithIgnoreCase("file:/"))
        return dropped.substring(5).toStdString();
    const int slash = dropped.indexOfChar('/');
    if (slash <= 0)
        return std::nullopt;
    const auto host = dropped.substring(0, slash);
    if (! host.equalsIgnoreCase("localhost") && ! host.equalsIgnoreCase(juce::SystemStats::getComputerName()))
        return std::nullopt;
    return dropped.substring(slash).toStdString();
}

DesktopFileDragEvent dragEvent(DesktopFileDragPhase phase, const juce::StringArray& files, std::optional<juce::Point<float>> position)
{
    std::vector<std::string> paths;
    for (const auto& file : files)
        if (auto path = localPathOfDroppedFile(file))
            paths.push_back(std::move(*path));
    return DesktopFileDragEvent { phase, DesktopFileIngressService::itemsForPaths(paths), position };
}

} // namespace

HostView::HostView()
{
    setOpaque(true);
    async::FrameScheduler::install(this);
}

HostView::~HostView()
{
    cancelPendingUpdate();
}

void HostView::callAfterNextFrame(std::function<void()> callback)
{
    afterNextFrame.push_back(std::move(callback));
    // Any frame serves, so a shown window draws one pixel's worth rather
    // than all of itself: callers ask for this after every layout change.
    if (isShowing() && getNumChildComponents() > 0)
        repaint(0, 0, 1, 1);
    else
        forceRedraw();
}

void HostView::requestFrame(bool forced)
{
    if (forced)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent(i); window != nullptr && window != getTopLevelComponent())
                window->repaint();
    }
    forceRedraw();
}

void HostView::forceRedraw()
{
    triggerAsyncUpdate();
}

void HostView::handleAsyncUpdate()
{
    // No frame before the application has a view to draw.
    if (getNumChildComponents() == 0)
        return;

    if (isShowing())
    {
        repaint();
        return;
    }

    // Painting into an image runs the application's drawing; paintOverChildren counts the frame.
    juce::ignoreUnused(createComponentSnapshot(getLocalBounds()));
}

void HostView::paint(juce::Graphics& g)
{
    // The application's page background, so the window never flashes another colour.
    g.fillAll(TrameloTheme::pageBackground);
}

void HostView::paintOverChildren(juce::Graphics&)
{
    if (getNumChildComponents() > 0)
        frameFinished();
}

void HostView::frameFinished()
{
    ++framesDrawn;
    if (afterNextFrame.empty())
        return;

    // Run after the paint, never inside it: a callback may show the window or repaint.
    auto callbacks = std::exchange(afterNextFrame, {});
    juce::MessageManager::callAsync([safeThis = juce::Component::SafePointer<HostView>(this), callbacks = std::move(callbacks)] {
        if (safeThis == nullptr)
            return;
        // What one throws is reported, as for any turn, and the rest still run.
        for (const auto& callback : callbacks)
            if (callback)
                async::runGuarded("after-frame callback", callback);
    });
}

void HostView::resized()
{
    for (auto* child : getChildren())
        child->setBounds(getLocalBounds());
}

void HostView::childrenChanged()
{
    resized();
    forceRedraw();
}

bool HostView::isInterestedInFileDrag(const juce::StringArray&)
{
    return true;
}

void HostView::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    DesktopFileIngressService::publishDragEvent(dragEvent(DesktopFileDragPhase::entered, files, localPointToGlobal(juce::Point<int>(x, y)).toFloat()));
}

void HostView::fileDragMove(const juce::StringArray& files, int x, int y)
{
    DesktopFileIngressService::publishDragEvent(dragEvent(DesktopFileDragPhase::moved, files, localPointToGlobal(juce::Point<int>(x, y)).toFloat()));
}

void HostView::fileDragExit(const juce::StringArray& files)
{
    DesktopFileIngressService::publishDragEvent(dragEvent(DesktopFileDragPhase::exited, files, std::nullopt));
}

void HostView::filesDropped(const juce::StringArray& files, int x, int y)
{
    DesktopFileIngressService::publishDragEvent(dragEvent(DesktopFileDragPhase::dropped, files, localPointToGlobal(juce::Point<int>(x, y)).toFloat()));
}

bool HostView::isInterestedInTextDrag(const juce::String&)
{
    return false;
}

void HostView::textDragExit(const juce::String&)
{
    DesktopFileIngressService::publishDragEvent(dragEvent(DesktopFileDragPhase::exited, {}, std::nullopt));
}

void HostView::textDropped(const juce::String&, int, int)
{
    DesktopFileIngressService::publishDragEvent(dragEvent(DesktopFileDragPhase::exited, {}, std::nullopt));
}

} // namespace tramelo
