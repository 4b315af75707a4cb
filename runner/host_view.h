#pragma once

#include "embedding/async/frame_scheduler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tramelo
{

// The view the application draws into: the window's content. It draws frames
// only once the application has put its root view in, and tells who asked
// (the window, the async core's "after the next frame") when a frame is done.
// While the window is still hidden a frame is drawn offscreen, as a hidden
// native surface would be, so the window can show with its first frame ready.
// It is the process's frame scheduler while it lives, and the window's one
// target of files dragged in from the desktop. Message thread only.
class HostView final : public juce::Component,
                       public async::FrameScheduler,
                       public juce::FileDragAndDropTarget,
                       public juce::TextDragAndDropTarget,
                       private juce::AsyncUpdater
{
public:
    HostView();
    ~HostView() override;

    // Runs the callback once, in a later turn, after the next frame drawn.
    void callAfterNextFrame(std::function<void()> callback) override;

    // A forced frame also repaints every other top-level window (plug-in
    // editors), which a display change can leave stale as well.
    void requestFrame(bool forced) override;

    // Draws a frame soon, even when nothing changed.
    void forceRedraw();

    int getFramesDrawn() const noexcept { return framesDrawn; }

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void childrenChanged() override;

    // Every drag of files is published, with the pointer on the screen; the
    // listeners decide what the files are for.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // Text is not taken. A drag of it still reaches the window when a drag
    // of files ended without a word (its source died): JUCE then ends that
    // one through these, and calls through a null target when they are not
    // there. Its end ends the file drag for the listeners.
    bool isInterestedInTextDrag(const juce::String& text) override;
    void textDragExit(const juce::String& text) override;
    void textDropped(const juce::String& text, int x, int y) override;

private:
    void handleAsyncUpdate() override;
    void frameFinished();

    std::vector<std::function<void()>> afterNextFrame;
    int framesDrawn = 0;
};

} // namespace tramelo
