#pragma once

// The Volume and Time Shaper pages' preview: the shape over one cycle,
// filled below the curve, the marker at the effect's present position, and
// two chips (the shape or pattern, the rate). Read-only. The page hands the
// card every rebuild's frame; the curve repaints only when the frame is
// another list, the kind or the accent changed. The chips show the
// parameters' value texts as they are; the axis labels are translated.

#include "app/widgets/editor_chrome_icon.h"
#include "app/widgets/effects_panel/effect_visual_frames.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace tramelo::widgets
{

enum class ShaperPreviewKind
{
    volume,
    time,
};

juce::Colour shaperPreviewAccent(ShaperPreviewKind kind);
EditorChromeIcon shaperPreviewIcon(ShaperPreviewKind kind);

// The curve: frame element 0 is the position 0..1 in the cycle, the rest the
// shape's values 0..1 from the cycle's start.
struct ShaperPreviewPainter
{
    ShaperPreviewKind kind = ShaperPreviewKind::volume;
    VisualFrame points = emptyVisualFrame();
    juce::Colour accentColor;

    // Relative to the canvas: the plot runs from x = 6 to W - 6 and y = 12 to H - 22.
    struct Geometry
    {
        std::vector<juce::Point<float>> curve;
        juce::Point<float> marker; // the dot
        float markerX = 0.0f;
        float bottom = 0.0f;
        float right = 0.0f;
        juce::String leftLabel, rightLabel;
        // The arrow between the axis labels; none where the gap is too small.
        std::optional<juce::Line<float>> arrow;
    };
    Geometry geometry(juce::Rectangle<float> size) const;

    void paint(juce::Graphics& g, juce::Rectangle<float> size) const;
    // Another kind or accent, or another list object (not contents).
    bool shouldRepaint(const ShaperPreviewPainter& old) const noexcept;
};

class ShaperPreviewChip : public juce::Component
{
public:
    ShaperPreviewChip(juce::Colour accentColor, std::optional<EditorChromeIcon> icon, juce::String label, bool compact);

    void set(juce::Colour accentColor, std::optional<EditorChromeIcon> icon, juce::String label);
    const juce::String& label() const noexcept { return text; }
    // Its natural width, at most 112 (compact) or 164.
    float preferredWidth() const;
    float preferredHeight() const;
    void paint(juce::Graphics& g) override;

private:
    juce::Font font() const;

    juce::Colour accent;
    std::optional<EditorChromeIcon> glyph;
    juce::String text;
    bool compact;
};

class ShaperPreviewCard : public juce::Component
{
public:
    static constexpr int height = 156;

    ShaperPreviewCard(ShaperPreviewKind kind, VisualFrame points, juce::String title, juce::String caption);
    ~ShaperPreviewCard() override;

    // The page rebuilt.
    void update(ShaperPreviewKind kind, VisualFrame points, juce::String title, juce::String caption);

    const ShaperPreviewPainter& painter() const noexcept;
    ShaperPreviewChip& titleChip() noexcept { return titleView; }
    ShaperPreviewChip& captionChip() noexcept { return captionView; }
    // How often the curve has been repainted by an update.
    int curveRepaints() const noexcept { return repaints; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    class Plot;

    std::unique_ptr<Plot> plot;
    ShaperPreviewChip titleView;
    ShaperPreviewChip captionView;
    int repaints = 0;
};

} // namespace tramelo::widgets
