#pragma once

// Files dragged onto the window from the desktop's file manager. The window
// publishes what a drag does; the open editor listens, and keeps the drops
// that come while its project still opens. A drop made where no editor is
// open (the projects screen) goes nowhere: kept, it would land in whichever
// project opened next, however much later. Message thread only.

#include "embedding/async/subscription.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

enum class DesktopFileDropKind
{
    audio,
    tramelo, // a project bundle
};

struct DesktopFileDropItem
{
    std::string path;
    DesktopFileDropKind kind = DesktopFileDropKind::audio;
    bool operator==(const DesktopFileDropItem&) const = default;
};

enum class DesktopFileDragPhase
{
    entered,
    moved,
    exited, // left the window, or cancelled
    dropped,
};

struct DesktopFileDragEvent
{
    DesktopFileDragPhase phase = DesktopFileDragPhase::entered;
    std::vector<DesktopFileDropItem> items;
    // The pointer on the screen.
    std::optional<juce::Point<float>> position;

    std::vector<DesktopFileDropItem> audioItems() const;
    bool hasAudio() const;
};

class DesktopFileIngressService
{
public:
    DesktopFileIngressService() = delete;

    // Each event in a later turn, in the order published.
    static async::Subscription listenToDragSession(std::function<void(const DesktopFileDragEvent&)> onEvent);
    static void publishDragEvent(DesktopFileDragEvent event);

    // A dragged file's item: audio by its extension, project bundles; any
    // other file is none of the window's business.
    static std::vector<DesktopFileDropItem> itemsForPaths(const std::vector<std::string>& paths);
};

} // namespace tramelo
