#pragma once

// Files dragged onto the window from the desktop's file manager. The window
// publishes what a drag does; the open editor listens. A drop made while
// nobody listens (the editor still opening its project) is kept for the
// first listener to take. Message thread only.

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
    // The drops published while nobody listened, oldest first; taking them empties the list.
    static std::vector<DesktopFileDragEvent> consumePendingDragEvents();

    // A dragged file's item: audio by its extension, project bundles; any
    // other file is none of the window's business.
    static std::vector<DesktopFileDropItem> itemsForPaths(const std::vector<std::string>& paths);
};

} // namespace tramelo
