/*
 * Builds upright equaliser faders, sets them in rows that shrink to the width, and puts such rows
 * on the pages of a three-tab bar. A spec becomes fields that hold the value as a 0..1 position
 * and as text; the fader turns slider positions back into values and reports them through its
 * callbacks. New values return through update, which refreshes the faders in place or builds a new
 * page. A callback can lead to such an update while it still runs, so callbacks are called through
 * copies and an old page is freed on a later turn.
 */
#include "app/widgets/effects_panel/eq_faders.h"

#include "app/ui/find_descendant.h"
#include "app/ui/kit_text.h"
#include "app/ui/tr.h"
#include "app/ui/tap.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/effects_panel/effect_parameter_helpers.h"
#include "app/widgets/effects_panel/eq_response_math.h"
#include "app/widgets/effects_panel/numeric_param_entry_dialog.h"
#include "embedding/common/number_text.h"
#include "embedding/release_on_later_turn.h"

#include <stdexcept>

namespace tramelo::widgets
{
namespace
{
using EditorChromeColours::offWhite;
constexpr int eqParametricFaderWidth = 72;
constexpr int eqExtraControlsGap = 2;

// "Q" is the same in every language.
juce::String eqTabCaption(int i)
{
    return i == 0 ? ui::tr("Gain") : i == 1 ? ui::tr("Frequency") : juce::String("Q");
}

ui::KitText::Style eqCaptionStyle()
{
    ui::KitText::Style s;
    s.size = 11.0f;
    s.colour = offWhite.withAlpha(0.72f);
    s.justification = juce::Justification::centredTop;
    s.lineHeight = 1.1f;
    return s;
}

int eqTabPageIndex(int selected) noexcept
{
    return selected == 0 || selected == 1 ? selected : 2;
}

// The fader itself, or the fader inside the wrapper put around it.
EqVerticalFader* eqFindFader(juce::Component& c)
{
    return ui::findSelfOrDescendant<EqVerticalFader>(c);
}

// A wrapper (halos, automation) is as large as the control it holds.
float eqWrappedPreferredHeight(const juce::Component& c, float width)
{
    // A component that states its own height, or that has no child or several, answers for itself;
    // otherwise the question goes down to the one child. A control inside two nested wrappers thus
    // gives its own height, and nothing a wrapper adds around it is counted.
    if (dynamic_cast<const ui::PreferredHeight*>(&c) != nullptr || c.getNumChildComponents() != 1)
        return ui::preferredHeightOf(c, width);
    return eqWrappedPreferredHeight(*c.getChildComponent(0), width);
}

int eqFaderWidth(juce::Component& c)
{
    // This is the width before any transform, so a row already scaled down measures the natural
    // width again and does not shrink further at each layout.
    const auto* f = eqFindFader(c);
    return f != nullptr ? f->getWidth() : c.getWidth();
}

const std::vector<EqFaderSpec>& eqFadersOfTab(const EqParametricTabsWidget::Fields& fields, int index)
{
    return index == 0 ? fields.gainFaders : (index == 1 ? fields.frequencyFaders : fields.qFaders);
}

// A control replaced from inside one of its own callbacks must outlive the
// callback: it leaves its parent at once and is freed on a later turn.
void eqFreeLater(std::unique_ptr<juce::Component> old)
{
    if (old == nullptr)
        return;
    // Taken out of the parent first, so the old control is neither drawn nor hit while it waits to
    // be freed.
    if (auto* parent = old->getParentComponent())
        parent->removeChildComponent(old.get());
    releaseOnLaterTurn(std::move(old));
}

} // namespace

std::string eqFaderValueText(double value, const std::string& unit)
{
    if (unit == "Hz")
        return fmtHz(value) + " Hz";
    if (unit == "Q")
        return fixedDecimalsText(value, 2) + " Q";
    if (unit == "dB")
        return fixedDecimalsText(value, 1) + " dB";
    return fixedDecimalsText(value, 0) + " " + unit;
}

double eqFaderDefaultWidth(const std::string& unit) noexcept
{
    if (unit == "Hz")
        return 72.0;
    if (unit == "dB")
        return 68.0;
    return 56.0;
}

ParamRowSlider::Reset eqSliderReset(const EqFaderCallbacks& callbacks)
{
    // The closure keeps a reference to callbacks, not a copy, so that object must outlive the
    // slider holding the closure. In a fader it is part of f, which is declared before the slider
    // and thus destroyed after it.
    return [&callbacks] {
        // Through a copy: the reset's rebuild replaces the callbacks while it runs.
        const auto call = callbacks.onReset;
        if (! call)
            return false;
        call();
        return true;
    };
}

// --- EqVerticalFader ---

// Right and double clicks anywhere on the fader, the slider's included.
class EqVerticalFader::Clicks : public juce::MouseListener
{
public:
    explicit Clicks(EqVerticalFader& f) : fader(f) {}

    // Each callback is called through a copy: the page's update it causes
    // replaces the fader's callbacks while this one still runs.
    void mouseDown(const juce::MouseEvent& e) override
    {
        // Screen coordinates, because the event may come from a child, and the slider among them
        // is turned.
        if (const auto call = fader.f.callbacks.onAutomate; e.mods.isPopupMenu() && call)
            call(e.getScreenPosition());
    }

    // The slider's reset, which takes the step of a click it holds.
    void mouseDoubleClick(const juce::MouseEvent& e) override
    {
        if (! ui::isSecondaryClick(e))
            fader.slider->doubleClicked();
    }

private:
    EqVerticalFader& fader;
};

// The lambdas below read f at the moment they are called. That is what lets update swap the
// values, range and callbacks without building the slider again.
EqVerticalFader::EqVerticalFader(Fields fields) : f(std::move(fields))
{
    ui::KitText::Style valueStyle;
    valueStyle.size = 12.0f;
    valueStyle.semibold = true;
    valueStyle.justification = juce::Justification::centred;
    valueStyle.singleLineShrinkToFit = true;
    EditorParameterAction::Options o;
    o.tooltip = ui::tr("Enter value");
    o.radius = 8.0f;
    o.filled = true;
    o.height = static_cast<float>(readoutHeight);
    o.width = static_cast<float>(f.width - 8.0);
    o.onTap = [this] {
        if (const auto call = f.callbacks.onEnterValue)
            call();
    };
    readout = std::make_unique<EditorParameterAction>(std::make_unique<ui::KitText>(utf8Text(f.valueText), valueStyle), o);
    addAndMakeVisible(*readout);

    DesktopScrollableSlider::Parameters sp;
    sp.min = 0.0;
    sp.max = 1.0;
    sp.divisions = divisions;
    sp.value = f.position;
    sp.onChangeStart = [this](double position) {
        if (const auto call = f.callbacks.onChangeStart)
            call(position);
    };
    // The slider itself runs over 0..1 and valueAt gives the parameter value: on a linear range of
    // -12 to 12, position 0.75 is reported as -12 + 24 * 0.75 = 6.
    sp.onChanged = [this](double position) {
        if (const auto call = f.callbacks.onChanged)
            call(valueAt(position));
    };
    sp.onChangeEnd = [this](double position) {
        if (const auto call = f.callbacks.onChangeEnd)
            call(valueAt(position));
    };
    // A Q notch of 1/200 of 0.1..10 is below half the engine's 0.1 step and would be rounded back.
    sp.wheelLanding = [this](double from, double to) {
        return positionOf(wheelValueOnEngineGrid(f.interval, f.min, f.max, valueAt(from), valueAt(to)));
    };
    // Readers hear and give the value as the readout writes it, not the
    // position (the thumb rests on the slider's grid, the value need not).
    sp.semanticFormatterCallback = [this](double) { return f.valueText; };
    sp.semanticParser = [this](const std::string& text) -> std::optional<double> {
        // Text that does not parse gives no position. A number beyond the range is clamped to it
        // before it becomes a position.
        const auto value = parseNumericInputInUnit(utf8Text(text), f.unit);
        if (! value.has_value())
            return std::nullopt;
        return positionOf(clampToParamRange(*value, f.min, f.max));
    };
    // Double clicks anywhere on the fader reset: they reach the slider through the fader's clicks.
    slider = std::make_unique<ParamRowSlider>(std::move(sp), eqSliderReset(f.callbacks), ParamRowSlider::DoubleClicks::routed);
    slider->slider().setTitle(utf8Text(f.label));
    addAndMakeVisible(*slider);

    caption = std::make_unique<ui::KitText>(utf8Text(f.label), eqCaptionStyle());
    addAndMakeVisible(*caption);
    clicks = std::make_unique<Clicks>(*this);
    // The true includes the events of all nested children, which is how a click on the slider or
    // the read-out reaches Clicks.
    addMouseListener(clicks.get(), true);
    // Comes last: setSize runs resized, which uses the read-out, slider and caption made above.
    setSize(juce::roundToInt(f.width), height);
}

EqVerticalFader::~EqVerticalFader()
{
    // The Component base outlives the members, so without this it would still hold a pointer to
    // the freed listener.
    removeMouseListener(clicks.get());
}

bool EqVerticalFader::takes(const Fields& next) const noexcept
{
    // The range, unit and interval may differ, since the slider's lambdas take them from f; a
    // change of label, scale or width asks for a new fader.
    return next.label == f.label && next.logarithmic == f.logarithmic && next.width == f.width;
}

void EqVerticalFader::update(Fields next)
{
    f = std::move(next);
    if (auto* text = dynamic_cast<ui::KitText*>(&readout->getContent()))
        text->setText(utf8Text(f.valueText));
    slider->showValue(f.position, std::nullopt);
    slider->slider().setTitle(utf8Text(f.label));
    if (auto* text = dynamic_cast<ui::KitText*>(caption.get()))
        text->setText(utf8Text(f.label));
}

juce::MouseListener& EqVerticalFader::getClicks() noexcept
{
    return *clicks;
}

// On a linear range of -12 to 12, position 0.25 gives -6. positionOf is the way back and must
// choose its scale by the same flag, or a reported value would come back to another thumb
// position.
double EqVerticalFader::valueAt(double position) const noexcept
{
    if (f.logarithmic)
        return eq::fromLogPos(position, f.min, f.max);
    return f.min + (f.max - f.min) * position;
}

double EqVerticalFader::positionOf(double value) const noexcept
{
    return f.logarithmic ? eq::toLogPos(value, f.min, f.max) : eq::linearPos(value, f.min, f.max);
}

void EqVerticalFader::resized()
{
    const auto w = getWidth();
    readout->setBounds(juce::Rectangle<int>(0, 0, w, readoutHeight).withSizeKeepingCentre(std::max(0, w - 8), readoutHeight));
    // Turned upright by three quarter turns: position 0 lies at the bottom.
    const auto top = readoutHeight + gap;
    slider->setTransform({});
    slider->setBounds(0, 0, sliderLength, sliderThickness);
    const auto left = static_cast<float>((w - sliderThickness) / 2);
    // The turn points the slider's length upward, and the shift brings it into place. With w at
    // 72, left is 28 and top is 27, so the slider covers x 28 to 44 and y 27 to 183, and the
    // caption starts at 190.
    slider->setTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::pi * 1.5f)
                             .translated(left, static_cast<float>(top + sliderLength)));
    caption->setBounds(0, top + sliderLength + gap, w, captionHeight);
}

EqVerticalFader::Fields eqVerticalFaderFields(const std::string& label, double value, double min, double max,
                                              std::optional<double> defaultValue, const std::string& unit, EqFaderCallbacks callbacks,
                                              EqVerticalFaderOptions options)
{
    EqVerticalFader::Fields fields;
    fields.width = options.width.value_or(eqFaderDefaultWidth(unit));
    fields.label = label;
    fields.valueText = eqFaderValueText(value, unit);
    fields.unit = unit;
    fields.position = options.logarithmic ? eq::toLogPos(value, min, max) : eq::linearPos(value, min, max);
    fields.min = min;
    fields.max = max;
    fields.logarithmic = options.logarithmic;
    fields.interval = options.interval;
    // The default's value is not kept; its presence is what counts here. callbacks is this
    // function's own copy, so clearing onReset leaves the caller's as it was.
    if (! defaultValue)
        callbacks.onReset = nullptr;
    fields.callbacks = std::move(callbacks);
    return fields;
}

std::unique_ptr<juce::Component> verticalFader(const std::string& label, double value, double min, double max,
                                               std::optional<double> defaultValue, const std::string& unit,
                                               EqFaderCallbacks callbacks, const EqControlWrap& wrap,
                                               EqVerticalFaderOptions options)
{
    auto fader = std::make_unique<EqVerticalFader>(eqVerticalFaderFields(label, value, min, max, defaultValue, unit, std::move(callbacks), options));
    if (! wrap)
        return fader;
    return wrap(std::move(fader));
}

// --- EqFaderRow ---

EqFaderRow::EqFaderRow(std::vector<std::unique_ptr<juce::Component>> f) : faders(std::move(f))
{
    for (auto& fader : faders)
        addAndMakeVisible(*fader);
    if (faders.empty())
    {
        auto style = eqCaptionStyle();
        style.size = 13.0f;
        style.justification = juce::Justification::centred;
        empty = std::make_unique<ui::KitText>(ui::tr("No controls"), style);
        addAndMakeVisible(*empty);
    }
}

void EqFaderRow::resized()
{
    if (empty)
    {
        empty->setBounds(getLocalBounds());
        return;
    }
    int natural = 0;
    for (const auto& fader : faders)
        natural += eqFaderWidth(*fader);
    const auto available = getWidth();
    // Five faders of 72 need 360; in a row 300 wide the scale is 300 / 360, about 0.83, and each
    // takes up 60.
    scale = natural > available && natural > 0 ? static_cast<float>(available) / static_cast<float>(natural) : 1.0f;
    // Evenly spread when they fit; scaled down side by side when they do not.
    const auto spare = std::max(0, available - natural);
    // There is one gap more than there are faders, so both ends get the same space: three faders
    // of 72 in 300 leave 84, which makes four gaps of 21 and starts the faders at x 21, 114 and
    // 207.
    const auto gap = static_cast<float>(spare) / static_cast<float>(faders.size() + 1);
    auto x = gap;
    for (auto& fader : faders)
    {
        const auto w = eqFaderWidth(*fader);
        // Each fader keeps its natural bounds and is shrunk by the transform alone, so its inner
        // layout stays the same while its height shrinks too, towards the top.
        fader->setTransform({});
        fader->setBounds(0, 0, w, EqVerticalFader::height);
        fader->setTransform(juce::AffineTransform::scale(scale).translated(x, 0.0f));
        x += static_cast<float>(w) * scale + gap;
    }
}

EqVerticalFader* EqFaderRow::faderAt(std::size_t i) const
{
    if (i >= faders.size())
        return nullptr;
    // Null also when the wrapper holds no fader, which makes takes refuse the whole row.
    return eqFindFader(*faders[i]);
}

bool EqFaderRow::takes(const std::vector<EqVerticalFader::Fields>& fields) const
{
    if (fields.size() != faders.size())
        return false;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (const auto* f = faderAt(i); f == nullptr || ! f->takes(fields[i]))
            return false;
    return true;
}

bool EqFaderRow::updateInPlace(std::vector<EqVerticalFader::Fields> fields)
{
    // Every fader is checked before the first one is changed, so a refusal leaves no row half
    // updated. It also ensures that faderAt below is not null.
    if (! takes(fields))
        return false;
    for (std::size_t i = 0; i < fields.size(); ++i)
        faderAt(i)->update(std::move(fields[i]));
    return true;
}

std::vector<EqVerticalFader::Fields> eqFaderRowFields(const std::vector<EqFaderSpec>& faders)
{
    std::vector<EqVerticalFader::Fields> fields;
    // The width and scale passed here must match those in buildEqFaderRow: takes compares them,
    // and a difference would refuse every in-place update. The spec's wrap is left out, so an
    // in-place update keeps the wrapper made when the row was built.
    for (const auto& s : faders)
        fields.push_back(eqVerticalFaderFields(s.label, s.value, s.min, s.max, s.defaultValue, s.unit, s.callbacks,
                                               { s.logarithmic, eqParametricFaderWidth, s.interval }));
    return fields;
}

std::unique_ptr<EqFaderRow> buildEqFaderRow(const std::vector<EqFaderSpec>& faders)
{
    std::vector<std::unique_ptr<juce::Component>> views;
    views.reserve(faders.size());
    for (const auto& s : faders)
        views.push_back(verticalFader(s.label, s.value, s.min, s.max, s.defaultValue, s.unit, s.callbacks, s.wrap,
                                      { s.logarithmic, eqParametricFaderWidth, s.interval }));
    return std::make_unique<EqFaderRow>(std::move(views));
}

// --- EqTabPage ---

EqTabPage::EqTabPage(std::unique_ptr<EqFaderRow> r, std::vector<std::unique_ptr<juce::Component>> extraControls)
    : row(std::move(r)), extras(std::move(extraControls))
{
    addAndMakeVisible(*row);
    for (auto& c : extras)
        addAndMakeVisible(*c);
}

float EqTabPage::getPreferredHeight(float width) const
{
    auto h = static_cast<float>(EqFaderRow::rowHeight);
    if (! extras.empty())
        h += eqExtraControlsGap;
    for (const auto& c : extras)
        h += eqWrappedPreferredHeight(*c, width);
    return h;
}

void EqTabPage::resized()
{
    const auto width = getWidth();
    row->setBounds(0, 0, width, EqFaderRow::rowHeight);
    // The sum is kept unrounded so that fractions do not pile up: with extras 40.4 high, the third
    // starts at 218 + 80.8, rounded to 299, where rounded steps of 40 would give 298.
    auto y = static_cast<float>(EqFaderRow::rowHeight + eqExtraControlsGap);
    for (auto& c : extras)
    {
        const auto h = eqWrappedPreferredHeight(*c, static_cast<float>(width));
        c->setBounds(0, juce::roundToInt(y), width, juce::roundToInt(h));
        y += h;
    }
}

std::unique_ptr<EqTabPage> buildEqTabPage(const std::vector<EqFaderSpec>& faders, std::vector<std::unique_ptr<juce::Component>> extraControls)
{
    return std::make_unique<EqTabPage>(buildEqFaderRow(faders), std::move(extraControls));
}

// --- EqParametricTabsWidget ---

// Three equal tabs; the selected one is lit and underlined. It moves at once.
class EqParametricTabsWidget::TabBar : public juce::Component
{
public:
    explicit TabBar(int index) : selected(index) {}

    std::function<void(int)> onTap;
    int getSelected() const noexcept { return selected; }
    // Does not call onTap, so the caller's update can move the highlight without a tap being
    // reported in return.
    void moveTo(int index)
    {
        if (index == selected)
            return;
        selected = index;
        repaint();
    }

    juce::Rectangle<float> tabBounds(int i) const
    {
        const auto w = static_cast<float>(getWidth()) / 3.0f;
        return { w * static_cast<float>(i), 0.0f, w, static_cast<float>(getHeight()) };
    }

    void paint(juce::Graphics& g) override
    {
        g.setColour(offWhite.withAlpha(0.06f));
        g.fillRoundedRectangle(getLocalBounds().toFloat(), 10.0f);
        for (int i = 0; i < 3; ++i)
        {
            const auto box = tabBounds(i);
            const bool on = i == selected;
            if (on)
            {
                g.setColour(offWhite.withAlpha(0.12f));
                g.fillRoundedRectangle(box.reduced(2.0f), 8.0f);
                g.setColour(juce::Colour(0xFFE0B27F));
                g.fillRoundedRectangle(box.withTrimmedTop(box.getHeight() - 2.0f).reduced(12.0f, 0.0f), 1.0f);
            }
            g.setColour(offWhite.withAlpha(on ? 1.0f : 0.6f));
            g.setFont(juce::Font(13.0f, on ? juce::Font::bold : juce::Font::plain));
            g.drawText(eqTabCaption(i), box, juce::Justification::centred, true);
        }
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        if (ui::isSecondaryClick(e) || ! getLocalBounds().contains(e.getPosition()))
            return;
        // The place of the release picks the tab: in a bar 300 wide, x 150 gives 1.5 and so tab 1.
        // The lower limit of 1 on the width keeps the divisor from being zero.
        const auto i = juce::jlimit(0, 2, static_cast<int>(3.0f * e.position.x / static_cast<float>(std::max(1, getWidth()))));
        // The tab bar moves its own selection; the page follows the caller.
        moveTo(i);
        if (onTap)
            onTap(i);
    }

private:
    int selected;
};

EqParametricTabsWidget::EqParametricTabsWidget(Fields fields)
{
    if (! fields.onTabChanged)
        throw std::invalid_argument("EqParametricTabsWidget needs onTabChanged");
    tabBar = std::make_unique<TabBar>(eqTabPageIndex(fields.selectedIndex));
    // Through a copy: the caller's update replaces it while it runs.
    tabBar->onTap = [this](int i) {
        const auto call = onTabChanged;
        call(i);
    };
    addAndMakeVisible(*tabBar);
    // The tab bar must exist before this call, which moves and lays it out. The call also builds
    // the first page and sets the onTabChanged that the tap handler uses.
    update(std::move(fields));
}

EqParametricTabsWidget::~EqParametricTabsWidget() = default;

void EqParametricTabsWidget::update(Fields fields, bool keepExtraControls)
{
    if (! fields.onTabChanged)
        throw std::invalid_argument("EqParametricTabsWidget needs onTabChanged");
    onTabChanged = std::move(fields.onTabChanged);
    selectedIndex = fields.selectedIndex;
    const auto index = eqTabPageIndex(selectedIndex);
    tabBar->moveTo(index);
    const auto& faders = eqFadersOfTab(fields, index);
    // Tested from left to right, so updateInPlace runs once the page is known to exist and to be
    // that of the tab. When it succeeds, hasFilterRows keeps its value, as it must: the caller
    // passes no filter rows then.
    if (! (keepExtraControls && page != nullptr && pageIndex == index && page->getRow().updateInPlace(eqFaderRowFields(faders))))
        buildPage(fields);
    // A fresh page has no bounds yet, and the page box may change between 216 and 380 high while
    // the widget's own size stays.
    resized();
}

// Worth asking before passing keepExtraControls: if update has to build the page after all, it
// takes the filter rows from the fields, and with none given the new page would have none.
bool EqParametricTabsWidget::keepsPageFor(const Fields& fields) const
{
    const auto index = eqTabPageIndex(fields.selectedIndex);
    const auto& faders = eqFadersOfTab(fields, index);
    return page != nullptr && pageIndex == index && page->getRow().takes(eqFaderRowFields(faders));
}

bool EqParametricTabsWidget::showsPageOf(int index) const noexcept
{
    return page != nullptr && pageIndex == eqTabPageIndex(index);
}

void EqParametricTabsWidget::buildPage(Fields& fields)
{
    eqFreeLater(std::move(page));
    // Read before the rows are moved into the Frequency page, after which the list would be empty.
    hasFilterRows = ! fields.filterRows.empty();
    pageIndex = eqTabPageIndex(selectedIndex);
    switch (pageIndex)
    {
        case 0: page = buildEqTabPage(fields.gainFaders); break;
        case 1: page = buildEqTabPage(fields.frequencyFaders, std::move(fields.filterRows)); break;
        default: page = buildEqTabPage(fields.qFaders); break;
    }
    addAndMakeVisible(*page);
}

// Differs from getSelectedIndex between a tap on another tab and the caller's next update, and
// also when the selected index is negative or above 2.
int EqParametricTabsWidget::getTabBarIndex() const noexcept
{
    return tabBar->getSelected();
}

juce::Component& EqParametricTabsWidget::getTabBar() noexcept
{
    return *tabBar;
}

int EqParametricTabsWidget::getPageBoxHeight() const noexcept
{
    // hasFilterRows can be true on another tab, so the index is tested too. With the rows the box
    // is 216 + 164 = 380 high.
    return selectedIndex == 1 && hasFilterRows ? pageHeight + filterRowsHeight : pageHeight;
}

float EqParametricTabsWidget::getPreferredHeight(float) const
{
    return static_cast<float>(tabHeight + tabsToPage + getPageBoxHeight());
}

void EqParametricTabsWidget::resized()
{
    tabBar->setBounds(0, 0, getWidth(), tabHeight);
    page->setBounds(0, tabHeight + tabsToPage, getWidth(), getPageBoxHeight());
}

std::unique_ptr<EqParametricTabsWidget> buildEqParametricTabs(EqParametricTabsWidget::Fields fields)
{
    return std::make_unique<EqParametricTabsWidget>(std::move(fields));
}

} // namespace tramelo::widgets
