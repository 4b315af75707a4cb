#pragma once

// The desktop editor's recording console: the recording state, a live
// waveform of the input levels, the selection, and six actions. A pure view:
// the editor's recording side gives every value and hears every action.

#include "app/widgets/editor_chrome_icon.h"
#include "app/widgets/kit_progress_ring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tramelo::widgets
{

class DawCaptureDeck : public juce::Component
{
public:
    struct Params
    {
        bool fullscreen = false;
        bool rendering = false;
        bool recording = false;
        bool preparingRecording = false;
        bool transportPlaying = false;
        // The recording's peaks, oldest first, owned by the editor and valid
        // until the next update: the deck reads the newest it can draw and
        // never copies the whole history.
        std::span<const float> liveLevels;
        juce::String selectedRowName;
        juce::String selectedClipLabel;
        int selectedClipCount = 0;
        bool canBounceSelection = false, canFreezeRow = false, canCleanUpRecording = false;
        std::function<void(bool)> onFullscreenChanged;
        std::function<void()> onClose, onRecord, onStopRecording, onCaptureMix, onExportMix, onBounceSelection, onFreezeRow,
            onCleanUpRecording;
    };

    // One action as a form shows it.
    struct Action
    {
        juce::String id;
        juce::String label;
        EditorChromeIcon icon;
        juce::Colour accent;
        std::function<void()> onPressed; // none: disabled
    };

    static constexpr float wideFormMinWindowWidth = 620.0f;
    static constexpr float headerHeight = 50.0f;
    static constexpr float actionColumnWidth = 250.0f;

    // Every callback is required, here and in update(): the deck offers each
    // action; a missing one throws std::invalid_argument.
    explicit DawCaptureDeck(Params params);
    ~DawCaptureDeck() override;

    void update(Params params);
    const Params& getParams() const noexcept { return params; }
    // The compact form, for an application window narrower than 620.
    bool isCompact() const noexcept { return compact; }
    bool isBusy() const noexcept { return params.recording || params.preparingRecording || params.rendering; }
    bool isSpinnerShown() const noexcept;

    // The six actions in order, with the labels of the form.
    static std::vector<Action> actionsFor(const Params& p, bool compact);
    // "Preparing recording…", "Recording input", "Rendering audio", "Transport playing" or "Ready".
    static juce::String statusText(const Params& p);
    static juce::String footerText(const Params& p);
    // Red while recording, blue otherwise; fainter while rendering.
    static juce::Colour barColour(const Params& p);
    // The newest levels an area of the width can draw: max(floor(W / 3.4), 12).
    static std::span<const float> drawnLevels(std::span<const float> levels, float width) noexcept;
    // The bars of the drawn levels in an area of the size, oldest at the left.
    static std::vector<juce::Rectangle<float>> levelBars(std::span<const float> levels, juce::Point<float> size);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

private:
    class HeaderIconButton;
    class WaveformPane;
    class ActionButton;

    void rebuildActions();
    void makeButtons();
    // Whether the form changed with the application window's width.
    bool chooseForm();

    Params params;
    bool compact = false;
    std::unique_ptr<HeaderIconButton> fullscreenButton, closeButton;
    std::unique_ptr<WaveformPane> pane;
    juce::Viewport actionScroller;
    juce::Component actionHolder;
    std::vector<std::unique_ptr<ActionButton>> actionButtons;
    class Spinner;
    std::unique_ptr<Spinner> spinner;
};

} // namespace tramelo::widgets
