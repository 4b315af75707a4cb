#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace tramelo
{

// The runner's only window, "tramelo", which hosts the application. It is
// created hidden and shown once the application has drawn its first frame,
// so the user never sees an empty window.
class EngineHostWindow final : public juce::DocumentWindow
{
public:
    static constexpr int initialX = 10;
    static constexpr int initialY = 10;
    static constexpr int initialWidth = 1440;
    static constexpr int initialHeight = 900;
    static constexpr int minimumWidth = 1180;
    static constexpr int minimumHeight = 720;

    explicit EngineHostWindow(std::string initialProjectPath);
    ~EngineHostWindow() override;

    // Called after each frame the application draws; the first one shows the window.
    void frameDrawn();

    // Pulls the window back onto a monitor after a display change left it
    // (almost) nowhere visible; a maximised window is maximised again there.
    // Returns whether it moved. A minimised window is left alone.
    bool keepOnVisibleMonitor();

    // The bundle named on the command line, until the application takes it.
    const std::string& getPendingProjectPath() const noexcept { return pendingProjectPath; }

    void closeButtonPressed() override;

private:
    std::string pendingProjectPath;
    bool shown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EngineHostWindow)
};

} // namespace tramelo
