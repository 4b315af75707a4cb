/*
 * Keeps the set of lit keys and one timer record for each key that is due to go dark. trigger adds
 * keys and starts timers, expire takes one key out when its timer fires, and clear drops
 * everything; all three pass the changed set to publish, which tells the listeners. The destructor
 * and clear cancel what is still pending, because each timer callback holds a bare pointer to this
 * object.
 */
#include "app/helpers/mix_change_highlighter.h"

#include "app/ui/window_bounds.h"

#include <algorithm>

namespace tramelo
{

MixChangeHighlighter::MixChangeHighlighter(async::Scheduler& s) : scheduler(s) {}

MixChangeHighlighter::~MixChangeHighlighter()
{
    // No timer may fire into a highlighter that is gone.
    for (const auto& e : expiryTimers)
        scheduler.cancelTimer(e.timer);
}

void MixChangeHighlighter::cancelTimer(const widgets::HaloKey& key)
{
    const auto it = std::find_if(expiryTimers.begin(), expiryTimers.end(), [&key](const Expiry& e) { return e.key == key; });
    if (it == expiryTimers.end())
        return;
    scheduler.cancelTimer(it->timer);
    expiryTimers.erase(it);
}

void MixChangeHighlighter::trigger(const std::vector<widgets::HaloKey>& keys, TriggerOptions options)
{
    if (keys.empty())
    {
        clear();
        return;
    }
    // A later brief trigger does not end this mode; clear does.
    if (options.persistent)
        persistentMode.setValue(true);

    auto next = activeKeys.value();
    for (const auto& key : keys)
    {
        next.insert(key);
        // A key has at most one timer: triggered for 800 ms and again after 500, it goes dark at
        // 1300, not 800. A persistent trigger also drops the old timer, so the key then stays
        // until clear.
        cancelTimer(key);
        if (! options.persistent)
            expiryTimers.push_back({ key, scheduler.postAfter(options.duration, [this, key] { expire(key); }) });
    }
    publish(std::move(next));
}

void MixChangeHighlighter::publish(widgets::HaloKeySet next)
{
    // Every change is announced, even one that leaves the same keys lit.
    if (next == activeKeys.value())
        activeKeys.notifyListeners();
    else
        activeKeys.setValue(std::move(next));
}

void MixChangeHighlighter::expire(const widgets::HaloKey& key)
{
    // The timer has already fired, so its record is dropped without cancelling.
    expiryTimers.erase(std::remove_if(expiryTimers.begin(), expiryTimers.end(), [&key](const Expiry& e) { return e.key == key; }),
                       expiryTimers.end());
    auto next = activeKeys.value();
    next.erase(key);
    publish(std::move(next));
}

void MixChangeHighlighter::clear()
{
    persistentMode.setValue(false);
    for (const auto& e : expiryTimers)
        scheduler.cancelTimer(e.timer);
    expiryTimers.clear();
    if (! activeKeys.value().empty())
        publish({});
}

std::vector<juce::Rectangle<float>> MixChangeHighlighter::targetBounds(const std::vector<widgets::HaloKey>& keys) const
{
    std::vector<juce::Rectangle<float>> result;
    for (const auto& [owner, anchor] : getAnchors())
    {
        const bool wanted = std::any_of(anchor.keys.begin(), anchor.keys.end(),
                                        [&keys](const widgets::HaloKey& k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); });
        if (! wanted)
            continue;
        if (const auto box = ui::windowBoundsOf(anchor.context.getComponent()))
            result.push_back(*box);
    }
    return result;
}

} // namespace tramelo
