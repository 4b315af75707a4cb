#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"

#include "app/screens/audio_timeline_pro/timeline_keep_open_row_chrome.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/shortcuts/desktop_shortcut_keys.h"
#include "app/ui/focus_home_traverser.h"
#include "app/ui/media_settings.h"
#include "embedding/async/scheduler.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

AudioCanvasTimelineView::AudioCanvasTimelineView() : AudioCanvasTimelineView(nullptr) {}

AudioCanvasTimelineView::AudioCanvasTimelineView(TimelineRowPanelFactory& rowPanelFactory) : AudioCanvasTimelineView(&rowPanelFactory) {}

// The own panels are named only here, once the view's construction has begun
// and they exist: a delegating constructor may not reach a member.
AudioCanvasTimelineView::AudioCanvasTimelineView(TimelineRowPanelFactory* givenFactory)
    : timelineBody(std::make_unique<TimelineBody>(timelineState)), headerColumn(std::make_unique<TimelineHeaderColumn>(timelineState)),
      rowPanels(std::make_unique<TimelineExpandedRows>(timelineState, givenFactory != nullptr ? *givenFactory : ownRowPanels)),
      rulerView(std::make_unique<TimelineRuler>(timelineState))
{
    timelineBody->headerColumn().addAndMakeVisible(*headerColumn);
    timelineState.sampleDrop().setCanvas(&timelineBody->clipCanvas());
    timelineBody->expandedPanels().addAndMakeVisible(*rowPanels);
    setComponentID("audio_canvas_timeline");
    setInterceptsMouseClicks(false, true);
    // It paints nothing of its own: no repaint of it should draw anything.
    setOpaque(false);
    addAndMakeVisible(ruler);
    addAndMakeVisible(*timelineBody);
    // Its last 10 px lie over the top of the rows.
    addAndMakeVisible(*rulerView);
    // Only while a comments controller is given and enabled.
    addChildComponent(commentOverlay);
    mediaChanges = ui::MediaSettings::changes().listen([this] { rebuildTimeline(); });
    addMouseListener(&outsideTaps, true);
    // The focus node: keys of everything inside the timeline reach it unless a child takes them.
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    keyLayer.onKey = [this](const ui::KeyLayer::KeyEvent& e) {
        return timelineState.handleTimelineKeyEvent(TimelineKeyEvent::fromKeyLayer(e, desktop_keys::heldModifiersNow().meta));
    };
    addKeyListener(&keyLayer);
}

AudioCanvasTimelineView::~AudioCanvasTimelineView()
{
    mediaChanges.reset();
    removeKeyListener(&keyLayer);
    removeMouseListener(&outsideTaps);
    timelineState.dispose();
    timelineState.sampleDrop().setCanvas(nullptr);
    headerColumn.reset();
    rowPanels.reset();
    rulerView.reset();
    timelineBody.reset();
}

void AudioCanvasTimelineView::show(AudioCanvasTimeline next)
{
    auto incoming = std::make_shared<AudioCanvasTimeline>(std::move(next));
    if (current == nullptr)
    {
        current = std::move(incoming);
        timelineState.initState(*current);
    }
    else
    {
        auto old = std::exchange(current, std::move(incoming));
        timelineState.update(*old, *current);
        // The call that brought this description may be running one of the
        // old one's callbacks, with more of them to call: the old one lives
        // until the turn ends.
        async::Scheduler::current().atEndOfTurn([retired = std::move(old)] {});
    }
    setTitle(juce::String::fromUTF8(L10n::translate(current->l10n, "Audio timeline").c_str()));
    rebuildTimeline();
    takeFocusWhenShown();
}

void AudioCanvasTimelineView::visibilityChanged()
{
    takeFocusWhenShown();
}

void AudioCanvasTimelineView::parentHierarchyChanged()
{
    takeFocusWhenShown();
}

void AudioCanvasTimelineView::focusGained(FocusChangeType)
{
    // A key let go while something else had the keys (the dialog Delete
    // opened) never reached the layer: without its release, the key's next
    // press would arrive as a repeat and be ignored.
    keyLayer.keyStateChanged(false, this);
}

void AudioCanvasTimelineView::takeFocusWhenShown()
{
    if (focusTaken || current == nullptr || ! isShowing())
        return;
    focusTaken = true;
    requestTimelineFocus();
}

void AudioCanvasTimelineView::modifierKeysChanged(const juce::ModifierKeys& modifiers)
{
    // Control (or Meta) going up ends a held step duplicate; JUCE reports
    // modifier keys only as a change of the held set.
    const bool wasHeld = std::exchange(controlHeld, modifiers.isCtrlDown());
    if (wasHeld && ! controlHeld)
        timelineState.handleTimelineKeyEvent(TimelineKeyEvent::controlOrMetaReleased(modifiers));
    juce::Component::modifierKeysChanged(modifiers);
}

std::unique_ptr<juce::ComponentTraverser> AudioCanvasTimelineView::createKeyboardFocusTraverser()
{
    // A press on a row's panel or an effect card leaves the keys with the timeline.
    return std::make_unique<ui::FocusHomeTraverser>(*this, *this);
}

void AudioCanvasTimelineView::mouseMagnify(const juce::MouseEvent& e, float scaleFactor)
{
    const auto at = e.getEventRelativeTo(this).position;
    timelineState.onTrackpadMagnify(static_cast<double>(scaleFactor), static_cast<double>(at.x), timelineState.headerWidth());
}

void AudioCanvasTimelineView::paint(juce::Graphics&)
{
    const FrameScope frame(timelineState);
}

void AudioCanvasTimelineView::resized()
{
    rebuildTimeline();
}

void AudioCanvasTimelineView::setRightEdgeCover(int width)
{
    if (std::exchange(rightEdgeCover, std::max(0, width)) != rightEdgeCover)
        rebuildTimeline();
}

void AudioCanvasTimelineView::rebuildTimeline()
{
    // A build that moves the rows asks for another; it runs right after.
    if (building)
    {
        buildAgain = true;
        return;
    }
    building = true;
    for (int pass = 0; pass < 3; ++pass)
    {
        buildAgain = false;
        build();
        if (! buildAgain)
            break;
    }
    building = false;
}

void AudioCanvasTimelineView::build()
{
    if (current == nullptr)
        return;
    const FrameScope frame(timelineState);
    ++builds;
    const auto* window = getTopLevelComponent();
    timelineState.setLayoutSpecFromWindowWidth(window == nullptr ? getWidth() : window->getWidth());
    timelineState.prepareBuild();

    const auto bounds = getLocalBounds();
    const int rulerHeight = juce::roundToInt(std::ceil(timeRulerHeight));
    ruler.setBounds(bounds.withHeight(rulerHeight));
    const auto bodyArea = bounds.withTrimmedTop(rulerHeight);
    if (timelineBody->getBounds() != bodyArea)
        timelineBody->setBounds(bodyArea);
    timelineBody->setDescription(current);
    timelineBody->build();
    headerColumn->setBounds(timelineBody->headerColumn().getLocalBounds());
    headerColumn->build(timelineBody->visibleRowLayouts(), timelineState.headerWidth());
    rowPanels->setBounds(timelineBody->expandedPanels().getLocalBounds());
    rowPanels->build(timelineBody->visibleRowLayouts(), timelineBody->expandedPanels().getWidth(), rightEdgeCover);
    rulerView->setBounds(bounds.withHeight(juce::roundToInt(std::ceil(TimelineRuler::rulerHeight))));
    rulerView->build(getWidth(), timelineState.headerWidth());
    timelineState.publishHorizontalScrollbarStateAfterRulerBuild(std::max(getWidth() - timelineState.headerWidth(), 0.0));
    commentOverlay.setBounds(bounds);
    // Only while comments are on; the pins' view fills it.
    commentOverlay.setVisible(timelineState.enabledCommentsController() != nullptr);
    pins = commentOverlay.isVisible() ? timelineState.commentPinPlacements() : std::vector<CommentPinPlacement> {};
    // What the editor places inside the timeline covers it whole.
    for (auto* child : getChildren())
        if (child != &ruler && child != timelineBody.get() && child != rulerView.get() && child != &commentOverlay)
            child->setBounds(bounds);
}

void AudioCanvasTimelineView::playbackLayersChanged(bool viewMoved)
{
    timelineBody->playheadMoved(viewMoved);
    if (commentOverlay.isVisible())
        pins = timelineState.commentPinPlacements();
    rulerView->playheadMoved();
    if (viewMoved)
    {
        // Continuous follow moved the view without a build.
        rulerView->build(getWidth(), timelineState.headerWidth());
        rowPanels->viewMoved();
        timelineState.publishHorizontalScrollbarStateAfterRulerBuild(std::max(getWidth() - timelineState.headerWidth(), 0.0));
    }
}

bool AudioCanvasTimelineView::pointerOnKeepOpenRowChrome(juce::Point<float> global) const
{
    return KeepOpenRowChrome::isUnder(const_cast<AudioCanvasTimelineView&>(*this), global);
}

std::optional<juce::Rectangle<double>> AudioCanvasTimelineView::rowsAreaScreenBounds() const
{
    if (timelineBody == nullptr || ! timelineBody->isShowing())
        return std::nullopt;
    return timelineBody->getScreenBounds().toDouble();
}

double AudioCanvasTimelineView::timelineWidgetWidth() const
{
    if (getWidth() > 0)
        return getWidth();
    if (const auto* window = getTopLevelComponent(); window != nullptr && window->getWidth() > 0)
        return window->getWidth();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display == nullptr ? 0.0 : display->userArea.getWidth();
}

} // namespace tramelo
