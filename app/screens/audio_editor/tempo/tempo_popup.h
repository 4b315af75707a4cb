#pragma once

// The tempo popup's content, top to bottom: "Tempo" with the typed-entry
// button, the tempo wheel, the key row, "Time Signature" with the current
// metre, the six metre choices, "Tempo Mode" with its help, and the
// Off/Resample/Stretch selector. It shows the values it is given and calls
// back; with a read-only project the entry is disabled, the wheel ignores
// the pointer, and the choices and modes call nothing.

#include "app/screens/audio_editor/tempo/picker_wheel.h"
#include "app/ui/animation_controller.h"
#include "app/ui/state_follower.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tramelo
{

class TempoPickerController;

struct TempoPopupModel
{
    // Translated texts.
    juce::String title, typedEntryLabel, keyCaption, keyLabel, metreCaption, metreLabel, modeCaption, modeHelpLabel;
    std::array<juce::String, 3> modeLabels;
    int modeIndex = 0;
    std::int64_t numerator = 4, denominator = 4;
    bool canMutate = true;

    // The wheel follows the controller; it reports picks and mouse-wheel events.
    // Shared: a popup still showing keeps its wheel's controller after the editor replaced it.
    std::shared_ptr<TempoPickerController> picker;
    std::function<void(int item)> onWheelSelected;
    std::function<void(float deltaY)> onWheelScroll;
    std::function<void()> onTypedEntry, onKeyPicker, onModeHelp;
    // None: the button shows disabled (a read-only project, or a detection running).
    juce::String autoDetectLabel;
    std::function<void()> onAutoDetect;
    std::function<void(std::int64_t numerator, std::int64_t denominator)> onTimeSignature;
    std::function<void(int mode)> onMode;
};

// The six metre choices, in order.
struct TimeSignatureChoice
{
    std::int64_t numerator, denominator;
};
constexpr std::array<TimeSignatureChoice, 6> timeSignatureChoices { { { 2, 4 }, { 3, 4 }, { 4, 4 }, { 5, 4 }, { 6, 8 }, { 7, 8 } } };

// The three options on one track; the highlight slides to the chosen one in
// 220 ms (ease-out cubic), at once with reduced motion.
class TempoModeSelector : public juce::Component
{
public:
    static constexpr int highlightMs = 220;

    TempoModeSelector(std::array<juce::String, 3> labels, int selected, std::function<void(int mode)> onMode);
    void setSelected(int mode);
    int selectedMode() const noexcept { return selected; }
    float highlightPosition() const noexcept { return highlight; }

    // A tap on an option: calls back unless the project is read-only.
    void choose(int mode);

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    std::array<juce::String, 3> labels;
    int selected = 0;
    float highlight = 0.0f, highlightFrom = 0.0f;
    std::function<void(int)> onMode;
    ui::AnimationController animation;
};

// Follows the project while it stays open: each state change reads the model
// anew from the source it was made with.
class TempoPopupContent : public juce::Component, public ui::StateFollower
{
public:
    static constexpr float preferredWidth = 232.0f;
    static constexpr float wheelHeight = 82.0f;

    // What the popup shows of the project now; required.
    using ModelSource = std::function<TempoPopupModel()>;
    explicit TempoPopupContent(ModelSource source);
    ~TempoPopupContent() override;

    // The metre, key, mode and detection parts follow; the wheel keeps its drag.
    void stateChanged() override;

    // Height of the content at its width.
    float contentHeight() const;

    PickerWheel& wheel() noexcept { return *wheelView; }
    juce::Component& typedEntryButton() noexcept { return *typedEntry; }
    juce::Component& keyRow() noexcept { return *keyButton; }
    juce::Component& autoDetectButton() noexcept { return *autoDetect; }
    juce::Component& modeHelpButton() noexcept { return *helpButton; }
    TempoModeSelector& modeSelector() noexcept { return *modes; }
    // The metre choices, in order.
    const std::vector<juce::Component*>& metreChoices() const noexcept { return choices; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void buildProjectParts();
    // The entry, the wheel and the mode selector as the project's rights are now.
    void followMutability();

    ModelSource source;
    TempoPopupModel model;
    std::unique_ptr<juce::Component> typedEntry, autoDetect, keyButton, helpButton, choiceGrid;
    std::unique_ptr<PickerWheel> wheelView;
    std::unique_ptr<TempoModeSelector> modes;
    std::vector<juce::Component*> choices;
    int pickerAttachment = 0;
};

} // namespace tramelo
