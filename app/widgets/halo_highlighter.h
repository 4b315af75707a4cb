#pragma once

#include "app/ui/change_notifier.h"
#include "app/widgets/halo_key.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>
#include <vector>

namespace tramelo::widgets
{

// What halos read of the editor's highlighter: the active keys, the
// persistent mode (the tutorial draws its own spotlight then) and the
// registry of on-screen anchors. The editor's highlighter builds on this.
class HaloHighlighter
{
public:
    struct Anchor
    {
        juce::Component::SafePointer<juce::Component> context;
        std::vector<HaloKey> keys;
    };

    virtual ~HaloHighlighter() = default;

    ui::ValueNotifier<HaloKeySet> activeKeys;
    ui::ValueNotifier<bool> persistentMode { false };

    void registerAnchor(const void* frame, std::vector<HaloKey> keys, juce::Component& context)
    {
        anchors[frame] = Anchor { &context, std::move(keys) };
    }

    std::optional<Anchor> unregisterAnchor(const void* frame)
    {
        const auto it = anchors.find(frame);
        if (it == anchors.end())
            return std::nullopt;
        auto record = it->second;
        anchors.erase(it);
        return record;
    }

    const std::map<const void*, Anchor>& getAnchors() const noexcept { return anchors; }

private:
    std::map<const void*, Anchor> anchors;
};

} // namespace tramelo::widgets
