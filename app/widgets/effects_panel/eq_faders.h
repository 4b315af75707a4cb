#pragma once

// The upright faders of the two equaliser pages and the EQ Parametric page's
// band tabs. They hold no parameter values between builds: each page build
// makes new faders from the values it has, and every edit leaves through a
// callback of the page. Only the tab bar's own selection lives on in the tabs
// widget, which the page keeps by key and updates in place.

#include "app/ui/preferred_height.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/effects_panel/param_row_slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

class EditorParameterAction;

// Puts a finished control into its wrapper (the parameter's halos).
using EqControlWrap = std::function<std::unique_ptr<juce::Component>(std::unique_ptr<juce::Component>)>;

struct EqFaderCallbacks
{
    // The raw slider position (callers ignore it).
    std::function<void(double)> onChangeStart;
    std::function<void(double)> onChanged;
    std::function<void(double)> onChangeEnd;
    // Absent: the fader has no reset.
    std::function<void()> onReset;
    std::function<void()> onEnterValue;
    std::function<void(juce::Point<int> globalPosition)> onAutomate;
};

// A slider's double-click reset through the callbacks' onReset as they are
// at that moment (kept by reference: an update replaces them); false without one.
ParamRowSlider::Reset eqSliderReset(const EqFaderCallbacks& callbacks);

// One EQ Parametric fader, made on every page build.
struct EqFaderSpec
{
    std::string label;
    double value = 0.0, min = 0.0, max = 1.0;
    std::optional<double> defaultValue;
    // "dB", "Hz" or "Q": the value format and the default width.
    std::string unit;
    bool logarithmic = false;
    EqFaderCallbacks callbacks;
    EqControlWrap wrap;
    // The engine's own step of the value, if it keeps one.
    std::optional<double> interval;
};

// Read-out ("Enter value" on tap), a 156 long upright slider over 0..1 in
// 200 divisions, and the caption. A right click anywhere on it automates; a
// double click resets when there is a reset.
class EqVerticalFader : public juce::Component
{
public:
    struct Fields
    {
        double width = 72.0;
        std::string label, valueText, unit;
        double position = 0.0, min = 0.0, max = 1.0;
        bool logarithmic = false;
        EqFaderCallbacks callbacks;
        std::optional<double> interval;
    };

    static constexpr int sliderLength = 156, sliderThickness = 16, gap = 7, readoutHeight = 20, captionHeight = 26;
    static constexpr int height = readoutHeight + gap + sliderLength + gap + captionHeight;
    static constexpr int divisions = 200;

    explicit EqVerticalFader(Fields fields);
    ~EqVerticalFader() override;

    // New values in place, so that a drag in progress goes on.
    void update(Fields next);
    // Whether update can take these fields (same caption, unit scale and width).
    bool takes(const Fields& next) const noexcept;

    const Fields& fields() const noexcept { return f; }
    // The value of a slider position on this fader's scale.
    double valueAt(double position) const noexcept;
    double positionOf(double value) const noexcept;

    EditorParameterAction& getReadout() noexcept { return *readout; }
    DesktopScrollableSlider& getSlider() noexcept { return *slider; }
    juce::Component& getCaption() noexcept { return *caption; }
    // What hears the fader's and its children's right and double clicks.
    juce::MouseListener& getClicks() noexcept;

    void resized() override;

private:
    class Clicks;

    Fields f;
    std::unique_ptr<Clicks> clicks;
    std::unique_ptr<EditorParameterAction> readout;
    std::unique_ptr<ParamRowSlider> slider;
    std::unique_ptr<juce::Component> caption;
};

// "60 Hz", "2k Hz", "1.00 Q", "0.0 dB", "50 %".
std::string eqFaderValueText(double value, const std::string& unit);
// 72 for "Hz", 68 for "dB", 56 for any other unit.
double eqFaderDefaultWidth(const std::string& unit) noexcept;

struct EqVerticalFaderOptions
{
    bool logarithmic = false;
    std::optional<double> width;
    // The engine's own step: a wheel notch moves by at least one.
    std::optional<double> interval;
};

// The fields of a fader; without a default it gets no reset.
EqVerticalFader::Fields eqVerticalFaderFields(const std::string& label, double value, double min, double max,
                                              std::optional<double> defaultValue, const std::string& unit, EqFaderCallbacks callbacks,
                                              EqVerticalFaderOptions options = {});

// A new fader passed through wrap (identity when wrap is empty). Without a
// default the fader gets no reset.
std::unique_ptr<juce::Component> verticalFader(const std::string& label, double value, double min, double max,
                                               std::optional<double> defaultValue, const std::string& unit,
                                               EqFaderCallbacks callbacks, const EqControlWrap& wrap,
                                               EqVerticalFaderOptions options = {});

// The faders side by side, 216 high, spread evenly and scaled
// down (never up) to the width; "No controls" when there are none.
class EqFaderRow : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr int rowHeight = 216;

    explicit EqFaderRow(std::vector<std::unique_ptr<juce::Component>> faders);

    bool isEmpty() const noexcept { return faders.empty(); }
    // The fader i, inside its wrapper.
    EqVerticalFader* faderAt(std::size_t i) const;
    // New values for faders of the same shape, in place; false (nothing
    // changed) when the list differs in length or shape.
    bool updateInPlace(std::vector<EqVerticalFader::Fields> fields);
    // Whether updateInPlace would take these fields.
    bool takes(const std::vector<EqVerticalFader::Fields>& fields) const;
    const std::vector<std::unique_ptr<juce::Component>>& getFaders() const noexcept { return faders; }
    juce::Component* getEmptyText() noexcept { return empty.get(); }
    // How much the faders are scaled down to fit (1 when they fit).
    float getScale() const noexcept { return scale; }

    float getPreferredHeight(float) const override { return rowHeight; }
    void resized() override;

private:
    std::vector<std::unique_ptr<juce::Component>> faders;
    std::unique_ptr<juce::Component> empty;
    float scale = 1.0f;
};

// A row of the given faders, each 72 wide at the row's scale.
std::unique_ptr<EqFaderRow> buildEqFaderRow(const std::vector<EqFaderSpec>& faders);
std::vector<EqVerticalFader::Fields> eqFaderRowFields(const std::vector<EqFaderSpec>& faders);

// One tab's page: the fader row, then (a gap of 2) the extra controls.
class EqTabPage : public juce::Component, public ui::PreferredHeight
{
public:
    EqTabPage(std::unique_ptr<EqFaderRow> row, std::vector<std::unique_ptr<juce::Component>> extraControls);

    EqFaderRow& getRow() noexcept { return *row; }
    const std::vector<std::unique_ptr<juce::Component>>& getExtraControls() const noexcept { return extras; }

    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    std::unique_ptr<EqFaderRow> row;
    std::vector<std::unique_ptr<juce::Component>> extras;
};

std::unique_ptr<EqTabPage> buildEqTabPage(const std::vector<EqFaderSpec>& faders,
                                          std::vector<std::unique_ptr<juce::Component>> extraControls = {});

// "Gain", "Frequency" and "Q" tabs over the page of the selected tab. The
// caller owns the selection: a tap reports the tab, and the page switches
// when the caller passes the new index back. The tab bar's own selection
// follows every new index at once, without animation.
class EqParametricTabsWidget : public juce::Component, public ui::PreferredHeight
{
public:
    struct Fields
    {
        std::vector<EqFaderSpec> gainFaders, frequencyFaders, qFaders;
        // Shown under the frequency faders; built by the caller for each update.
        std::vector<std::unique_ptr<juce::Component>> filterRows;
        // 0 "Gain", 1 "Frequency", any other value "Q".
        int selectedIndex = 0;
        std::function<void(int)> onTabChanged;
    };

    static constexpr int tabHeight = 30, tabsToPage = 10, pageHeight = 216, filterRowsHeight = 164;

    // Throws std::invalid_argument without onTabChanged.
    explicit EqParametricTabsWidget(Fields fields);
    ~EqParametricTabsWidget() override;

    // New inputs: the tab bar moves to the new index at once. With
    // keepExtraControls (the caller has updated the filter rows it gave
    // before in place, and passes none) the page of the same tab takes the
    // new values in place when its faders keep their shape. Otherwise it is
    // built afresh (keyed by its index, so a tab switch never reuses it) and
    // the old one is freed on a later turn.
    void update(Fields fields, bool keepExtraControls = false);
    // Whether update with keepExtraControls keeps the page shown for these
    // inputs (same tab, faders of the same shape) rather than building it.
    bool keepsPageFor(const Fields& fields) const;
    // Whether the page shown is that of the index.
    bool showsPageOf(int index) const noexcept;

    int getSelectedIndex() const noexcept { return selectedIndex; }
    // The tab bar's own selection (its highlight).
    int getTabBarIndex() const noexcept;
    bool isTabBarAnimating() const noexcept { return false; }
    juce::Component& getTabBar() noexcept;
    EqTabPage& getPage() noexcept { return *page; }
    // 380 on "Frequency" with filter rows, else 216.
    int getPageBoxHeight() const noexcept;

    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    class TabBar;

    void buildPage(Fields& fields);

    std::unique_ptr<TabBar> tabBar;
    std::unique_ptr<EqTabPage> page;
    int pageIndex = -1;
    int selectedIndex = 0;
    bool hasFilterRows = false;
    std::function<void(int)> onTabChanged;
};

std::unique_ptr<EqParametricTabsWidget> buildEqParametricTabs(EqParametricTabsWidget::Fields fields);

} // namespace tramelo::widgets
