#pragma once

// One row header of the timeline's header column: the card with the row's
// icon, name, kind, colour, group marks, gain, mute and solo, and the marks
// of selection, grouping picks and live recording. The header takes every
// press inside it; what a press does is the header gestures' work.

#include "app/helpers/desktop_slider_wheel_sensitivity.h"
#include "app/screens/audio_timeline_pro/header_gain_meter_slider_painter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace tramelo
{

namespace widgets
{
class EditorTrackSurface;
class EditorTrackToggleFace;
}

// Everything one header shows, worked out from the timeline; equal models
// show the same header.
struct TimelineRowHeaderModel
{
    int row = 0;
    // Another row at this index is another header, even when it looks the same:
    // a gesture running in the old one ends with it.
    std::int64_t rowId = -1;
    double height = 102.0;
    double textScale = 1.0;
    juce::String displayName;
    juce::String kindLabel; // translated
    juce::String instrumentTooltip;
    juce::String openInstrumentLabel;
    juce::String foldLabel; // translated: what the fold button does now
    bool compact = false;
    bool isSelected = false;
    bool isExpanded = false;
    bool isInstrument = false;
    std::int64_t iconId = 0;
    bool canOpenInstrumentUi = false;
    bool grouping = false;
    bool picked = false;
    bool isGroupLead = false;
    bool isGroupMember = false;
    bool groupCollapsed = false;
    int hiddenCount = 0;
    std::optional<juce::String> frozenText;
    juce::Colour accent, dotColour, cardColour;
    bool allMuted = false, allSoloed = false;
    double gainPosition = 0.0;
    double gainDb = 0.0;
    bool recording = false;
    bool mixEditable = true; // the mutation gate was open at the build
    juce::String semanticsLabel;

    bool operator==(const TimelineRowHeaderModel&) const = default;

    static constexpr double compactBelow = 78.0;
    // "+ Audio Row"'s fallback name and the rest: the rules of the derived values.
    static juce::Colour rowColour(std::uint32_t argb) noexcept;
    static juce::Colour groupAccent(std::optional<std::uint32_t> groupColour) noexcept;
    static juce::String semanticsLabelFor(const juce::String& displayName, bool isGroupLead, bool recording);
    // One decimal and "dB".
    static juce::String gainReadout(double db);
};

// What a header's controls do; all are the header gestures' and mix
// controls' work, given by the column.
struct TimelineRowHeaderActions
{
    std::function<void(int row, const juce::MouseEvent&)> onPointerDown, onPointerMove, onPointerUp;
    // A reader's press on the header: what a still tap on it does.
    std::function<void(int row)> onTap;
    std::function<void(int row)> onMute, onSolo, onGainReadoutTap, onOpenInstrumentUi, onFrozenInfo;
    // A pointer going down on the gain readout outside the grouping mode:
    // the readout takes the press, so it ends any press the header had.
    std::function<void(int row)> onGainReadoutPointerDown;
    // A reader's press on a lead's fold button: what the release of a pointer
    // press marked on the button does, wherever the release is.
    std::function<void(int row)> onGroupFold;
    std::function<void(int row, const juce::MouseEvent&)> onGroupFoldPointerDown, onInstrumentButtonPointerDown;
    // The gain slider: x along a slider of the width; the wheel's pixels, positive towards the user.
    std::function<void(int row, double x, double width)> onGainPress, onGainDragUpdate;
    std::function<void(int row)> onGainDoubleTap, onGainDragStart, onGainDragEnd, onGainDragCancel;
    std::function<void(int row, double dy, const DesktopWheelModifiers&)> onGainWheel;
    // A reader's set of the slider to a gain on the 0..3 scale, committed at once.
    std::function<void(int row, double gain)> onGainSet;
};

class TimelineRowHeader : public juce::Component
{
public:
    TimelineRowHeader(const TimelineRowHeaderModel& model, const TimelineRowHeaderActions& actions, std::shared_ptr<const MeterFrame> frame);
    ~TimelineRowHeader() override;

    const TimelineRowHeaderModel& model() const noexcept { return shown; }
    // A model that differs only in its gain moves the slider and the readout
    // in place, which a drag does on every step; whether it did.
    bool showGainOf(const TimelineRowHeaderModel& next);
    // The row's live level in the gain slider; repaints only the slider, and
    // only for another frame.
    void setMeterFrame(std::shared_ptr<const MeterFrame> frame);
    // The grouping check's state on screen (none without a check), for the
    // header built in this one's place to animate on from.
    std::optional<float> groupingCheckShown() const;
    void continueGroupingCheckFrom(float shown);
    // Where a screen reader's focus is in the header: the control it is on
    // (the header for the header), none while it is elsewhere. The header
    // built for the row, at this index or another, takes it back with
    // takeReaderFocus, on that control, or on the header where it is gone.
    std::optional<juce::String> readerFocusedControl();
    void takeReaderFocus(const juce::String& place);

    void resized() override;
    void paintOverChildren(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    class GainSlider;

private:
    class Content;
    // A control's id without the row's index, the same for the row's header at any index.
    juce::String placeOf(const juce::Component& control) const;

    TimelineRowHeaderModel shown;
    TimelineRowHeaderActions actions;
    std::unique_ptr<widgets::EditorTrackSurface> surface;
    Content* content = nullptr; // owned by the surface
};

} // namespace tramelo
