#pragma once

#include "app/ui/change_notifier.h"
#include "app/widgets/halo_key.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tramelo::widgets
{

// What halos read of the editor's highlighter: the active keys, the
// persistent mode (the tutorial draws its own spotlight then) and the
// registry of on-screen anchors. The editor's highlighter builds on this.
// Anchors keep the order of their first registration: the tutorial reads
// their bounds in that order and breaks ties by it.
class HaloHighlighter
{
public:
    struct Anchor
    {
        juce::Component::SafePointer<juce::Component> context;
        std::vector<HaloKey> keys;
    };
    using Anchors = std::vector<std::pair<const void*, Anchor>>;

    virtual ~HaloHighlighter() = default;

    ui::ValueNotifier<HaloKeySet> activeKeys;
    ui::ValueNotifier<bool> persistentMode { false };

    // Stores or replaces the frame's record; a replaced one keeps its place.
    void registerAnchor(const void* frame, std::vector<HaloKey> keys, juce::Component& context)
    {
        Anchor record { &context, std::move(keys) };
        if (const auto it = find(frame); it != anchors.end())
            it->second = std::move(record);
        else
            anchors.emplace_back(frame, std::move(record));
    }

    std::optional<Anchor> unregisterAnchor(const void* frame)
    {
        const auto it = find(frame);
        if (it == anchors.end())
            return std::nullopt;
        auto record = std::move(it->second);
        anchors.erase(it);
        return record;
    }

    const Anchors& getAnchors() const noexcept { return anchors; }

private:
    Anchors::iterator find(const void* frame)
    {
        return std::find_if(anchors.begin(), anchors.end(), [frame](const auto& entry) { return entry.first == frame; });
    }

    Anchors anchors;
};

} // namespace tramelo::widgets
