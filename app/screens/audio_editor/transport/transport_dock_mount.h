#pragma once

// Keeps the transport pill and the loop and metronome toggles mounted in the
// bottom dock's slots. The views keep no state: they are made again when
// what they show changes, after the press that changed it has returned.

#include "app/l10n/l10n_context.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <tuple>

namespace tramelo
{

class AudioEditorScreenState2;
namespace widgets
{
class HaloHighlighter;
}

class TransportDockMount
{
public:
    struct Slots
    {
        juce::Component& pill;
        juce::Component& metronome;
        juce::Component& loop;
    };

    TransportDockMount(Slots slots, AudioEditorScreenState2& state, widgets::HaloHighlighter& highlighter);
    ~TransportDockMount();

    // Called on every editor rebuild.
    void update(const L10nContext& context);

private:
    using Shown = std::tuple<bool, bool, bool, bool, bool, bool, bool, std::string>;
    Shown shownNow(const L10nContext& context) const;
    void remount(const L10nContext& context);

    Slots slots;
    AudioEditorScreenState2& state;
    widgets::HaloHighlighter& highlighter;
    std::optional<Shown> mounted;
    bool remountPosted = false;
    std::unique_ptr<juce::Component> pill, metronome, loop;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace tramelo
