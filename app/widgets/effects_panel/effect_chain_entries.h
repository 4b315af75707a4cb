#pragma once

// The views of a chain's entries, kept across refreshes by the entry's
// stable key: an entry that keeps its key and its kind (live effect or
// missing plug-in) keeps its views, and with them their running looks; a
// new one gets views made; a gone one's are freed once the new order stands.

#include "app/widgets/effects_panel/effect_chain_panel_parts.h"
#include "app/widgets/effects_panel/effect_entry_drag.h"
#include "app/widgets/unavailable_effect_tile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tramelo::widgets
{

// One entry's views: the live effect's or the missing plug-in's tile, and the halo behind it.
template <class LiveView>
struct EffectEntryViews
{
    std::string key;
    std::optional<std::int64_t> live;
    std::unique_ptr<LiveView> device;
    std::unique_ptr<UnavailableEffectTile> missing;
    std::unique_ptr<juce::Component> halo;
    std::vector<std::string> haloTexts;

    juce::Component* view() const { return device != nullptr ? static_cast<juce::Component*>(device.get()) : missing.get(); }

    // The halo behind the live view, "<idPrefix><key>", remade only when its keys change.
    void showHalo(juce::Component& parent, HaloHighlighter* highlighter, std::vector<std::string> texts, float radius, const char* idPrefix)
    {
        if (texts == haloTexts)
            return;
        haloTexts = std::move(texts);
        halo = effectHaloBehind(highlighter, haloTexts, radius, idPrefix + juce::String(key));
        if (halo != nullptr)
        {
            parent.addAndMakeVisible(*halo);
            halo->toBehind(device.get());
        }
    }
};

// Brings the entries in line with the wanted ones, in their order. New views
// are made visible in parent: makeLive() a live effect's, makeMissing(wanted)
// a missing plug-in's; show(entry, wanted) brings each live view up to date.
template <class Entry, class MakeLive, class MakeMissing, class Show>
void keepEffectEntriesByKey(std::vector<std::unique_ptr<Entry>>& entries, const std::vector<EffectChainEntry>& wanted, juce::Component& parent,
                            MakeLive&& makeLive, MakeMissing&& makeMissing, Show&& show)
{
    std::map<std::string, std::unique_ptr<Entry>> old;
    for (auto& e : entries)
        old[e->key] = std::move(e);
    entries.clear();
    for (const auto& w : wanted)
    {
        std::unique_ptr<Entry> entry;
        if (auto found = old.find(w.key); found != old.end() && (found->second->device != nullptr) == w.live.has_value())
            entry = std::move(found->second);
        else
        {
            entry = std::make_unique<Entry>();
            entry->key = w.key;
            if (w.live.has_value())
            {
                entry->device = makeLive();
                parent.addAndMakeVisible(*entry->device);
            }
            else
            {
                entry->missing = makeMissing(w);
                parent.addAndMakeVisible(*entry->missing);
            }
        }
        entry->live = w.live;
        if (entry->device != nullptr)
            show(*entry, w);
        entries.push_back(std::move(entry));
    }
}

// The key of the entry at a display position; none without one.
template <class Entry>
std::optional<std::string> effectEntryKeyAt(const std::vector<std::unique_ptr<Entry>>& entries, std::optional<std::int64_t> position)
{
    if (! position.has_value() || *position < 0 || *position >= static_cast<std::int64_t>(entries.size()))
        return std::nullopt;
    return entries[static_cast<std::size_t>(*position)]->key;
}

// After keepEffectEntriesByKey under a drag whose entry had the key held:
// when an undo or another view moved the chain under it, the drag ends, for a
// drop at its place would move whichever effect took it. An equal effect put
// back before it keeps the key there; the engine's instance tells them apart.
template <class Entry>
void endDragWhenItsEntryMoved(EffectEntryDrag& drag, const std::vector<std::unique_ptr<Entry>>& entries, const std::optional<std::string>& held,
                              bool sameInstance)
{
    if (held.has_value() && (effectEntryKeyAt(entries, drag.from()) != held || ! sameInstance))
        drag.end();
}

// The view at a display position; none past either end.
template <class Entry>
juce::Component* effectEntryViewAt(const std::vector<std::unique_ptr<Entry>>& entries, std::int64_t position)
{
    if (position < 0 || position >= static_cast<std::int64_t>(entries.size()))
        return nullptr;
    return entries[static_cast<std::size_t>(position)]->view();
}

// Whether the entry at a display position can be dragged: reordering is
// offered and the position holds a live effect.
bool canDragEffectEntry(const RowEffectsPanelState& chain, std::int64_t position, std::size_t shown);

} // namespace tramelo::widgets
