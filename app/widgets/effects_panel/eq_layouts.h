#pragma once

// The dedicated layouts of the parameter page, under the page's header, for
// "EQ Parametric" (response card, band tabs with the HPF and LPF rows; its
// header's Reset is resetAll of the edits) and for "EQ 3-Band" (response
// card and three gain faders). The page keeps each layout by key and hands
// it new inputs, so the band tabs keep their bar.

#include "app/ui/preferred_height.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/effects_panel/eq_faders.h"
#include "app/widgets/effects_panel/eq_page_edits.h"
#include "app/widgets/effects_panel/eq_previews.h"
#include "app/widgets/effects_panel/param_row_slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

class EditorEffectControl;

// The panel's last EQ frame: the waveform, its spectrum and its sample rate.
struct EqVisualInputs
{
    EqSeries waveform, spectrumDb;
    double sampleRate = 0.0;
};

// "HPF  80 Hz" with the slope field, over a 30 high log slider in 220
// divisions. A double click on the slider resets; a right click automates.
class EqFilterControlRow : public juce::Component, public ui::PreferredHeight
{
public:
    struct Fields
    {
        std::string label;
        double value = 0.0, min = 20.0, max = 20000.0;
        EqFaderCallbacks callbacks;
        std::vector<std::string> slopeChoices;
        std::optional<std::string> slopeValue;
        std::function<void(const std::string&)> onSlopeChanged;
    };

    static constexpr int divisions = 220, sliderHeight = 30, captionHeight = 28, captionToSlider = 2;

    explicit EqFilterControlRow(Fields fields);
    ~EqFilterControlRow() override;

    // New values in place, so that a drag in progress goes on.
    void update(Fields next);

    const Fields& fields() const noexcept { return f; }
    juce::String getCaptionText() const;
    DesktopScrollableSlider& getSlider() noexcept { return *slider; }
    juce::Component* getSlopeField() noexcept;
    juce::MouseListener& getClicks() noexcept;
    void openSlopeMenu();

    float getPreferredHeight(float) const override { return captionHeight + captionToSlider + sliderHeight + 12.0f; }
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    class Clicks;

    void showSlope();

    Fields f;
    double shown;
    std::unique_ptr<juce::Component> caption;
    std::unique_ptr<EditorEffectControl> slope;
    std::unique_ptr<ParamRowSlider> slider;
    std::unique_ptr<Clicks> clicks;
};

struct EqParametricInputs
{
    std::shared_ptr<EqPageEdits> edits;
    EqVisualInputs visuals;
    // The panel's tab (0 "Gain", 1 "Frequency", 2 "Q"); a tap that differs stores it and rebuilds.
    int tabIndex = 0;
    std::function<void(int)> onTabChanged;
};

// The preview values of the page, with the defaults for missing parameters.
EqPreviewFullPainter eqParametricPreview(const std::vector<ParameterDescription>& params, const EqVisualInputs& visuals);

class EqParametricLayout : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr int previewToTabs = 16, filterRowsGap = 6;

    explicit EqParametricLayout(EqParametricInputs inputs);
    ~EqParametricLayout() override;

    // New values from the page: the card's painter, the faders and rows
    // built afresh, the tab bar kept.
    void update(EqParametricInputs inputs);

    EqPreviewFull& getPreview() noexcept { return *preview; }
    EqParametricTabsWidget& getTabs() noexcept { return *tabs; }
    std::vector<EqFilterControlRow*> getFilterRows() const;

    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    // The tabs' inputs; the HPF and LPF rows only when asked for.
    EqParametricTabsWidget::Fields tabFields(bool withFilterRows);
    std::vector<EqFilterControlRow::Fields> filterRowFields();

    EqParametricInputs in;
    std::unique_ptr<EqPreviewFull> preview;
    std::unique_ptr<EqParametricTabsWidget> tabs;
};

struct Eq3BandInputs
{
    std::shared_ptr<EqPageEdits> edits;
    EqVisualInputs visuals;
};

// The band gains of the 3-Band card, 0 for a missing parameter.
Eq3PreviewPainter eq3BandPreview(const std::vector<ParameterDescription>& params, const EqVisualInputs& visuals);

class Eq3BandLayout : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr int previewToFaders = 16, stripHeight = 216;

    explicit Eq3BandLayout(Eq3BandInputs inputs);

    void update(Eq3BandInputs inputs);

    Eq3Preview& getPreview() noexcept { return *preview; }
    EqFaderRow& getFaders() noexcept { return *faders; }
    // Typed entry of one band gain (a tap on its read-out).
    async::Task<> typeEq3BandValue(const std::string& parameterName);

    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    void buildFaders();

    Eq3BandInputs in;
    std::unique_ptr<Eq3Preview> preview;
    std::unique_ptr<EqFaderRow> faders;
};

} // namespace tramelo::widgets
