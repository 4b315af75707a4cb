#pragma once

// The top bar's tempo pill: the tempo over "BPM", the playhead over the
// project length, the key (or "No key") over the metre, on one glass button
// that opens the tempo popup (tap) or the typed tempo entry (long press).
// The playhead pair repaints in place as the playhead moves; nothing is
// rebuilt per frame. The texts arrive translated.

#include "app/ui/global_key.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo
{

namespace widgets
{
class EditorToolbarValue;
class HaloHighlighter;
} // namespace widgets

struct TempoPillTexts
{
    juce::String tempo, bpmCaption, key, metre;
    bool operator==(const TempoPillTexts&) const = default;
};

class TempoPill : public juce::Component
{
public:
    struct Options
    {
        bool compact = false;
        TempoPillTexts texts;
        juce::String playhead, duration;
        juce::String label;   // "Tempo and time settings"
        std::function<void()> onTap, onLongPress;
        // Anchors the tempo popup under the pill.
        ui::GlobalKey buttonKey;
    };

    static constexpr float height = 48.0f;
    static float width(bool compact) noexcept { return compact ? 220.0f : 292.0f; }

    TempoPill(Options options, widgets::HaloHighlighter& highlighter);
    ~TempoPill() override;

    void setTexts(const TempoPillTexts& texts);
    void setTimes(const juce::String& playhead, const juce::String& duration);

    juce::Component& button() noexcept { return *buttonView; }
    widgets::EditorToolbarValue& playheadPair() noexcept { return *middle; }
    void resized() override;

private:
    bool compact;
    std::unique_ptr<juce::Component> halo;
    juce::Component* buttonView = nullptr;
    widgets::EditorToolbarValue* left = nullptr;
    widgets::EditorToolbarValue* middle = nullptr;
    widgets::EditorToolbarValue* right = nullptr;
};

} // namespace tramelo
