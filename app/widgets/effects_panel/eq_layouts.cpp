/*
 * Builds the editing pages for a parametric EQ and a three-band EQ, each a response card above
 * controls made from the same parameter list. A layout reads that list through its shared edits
 * object, copies the values into a preview painter and into control fields, and hands both to its
 * child components. Changes travel back through callbacks made by the edits object, and the page
 * answers with update, which replaces the stored inputs. Since such an answer can arrive while a
 * callback is still running, callbacks are called through copies, and controls take new values in
 * place when the set on show stays the same.
 */
#include "app/widgets/effects_panel/eq_layouts.h"

#include "app/core/text_units.h"
#include "app/ui/kit_text.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/effects_panel/choice_controls.h"
#include "app/widgets/effects_panel/eq_response_math.h"
#include "app/widgets/effects_panel/numeric_param_entry_dialog.h"
#include "embedding/release_on_later_turn.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace tramelo::widgets
{
namespace
{
using EditorChromeColours::offWhite;
using Value = embedding::EncodableValue;

// Preview frequencies by zero-based band index, used when a band's Frequency parameter is missing
// or has no readable number.
constexpr std::array<double, 4> eqBandFreqDefaults { 60.0, 400.0, 2000.0, 8000.0 };

// Turns a zero-based index into the one-based name prefix used for lookup: eqBand(0) + " Gain"
// gives "Band 1 Gain". The result is a key, so it must stay untranslated.
std::string eqBand(int i)
{
    return "Band " + std::to_string(i + 1);
}

// A missing parameter and one without a numeric value both end in the fallback, so callers need no
// null check.
double eqNumberOr(const ParameterDescription* p, double fallback)
{
    return p != nullptr ? parameterNumber(*p, "value").value_or(fallback) : fallback;
}

// A missing parameter hands the parser an empty value, which leaves the choice of slope for that
// case to the parser.
double eqSlopeOf(const ParameterDescription* p)
{
    return eq::parseSlopeDbPerOct(p != nullptr ? parameterEntry(*p, "value") : Value());
}

// A fixed gap in a column of controls.
std::unique_ptr<juce::Component> eqGap(int height)
{
    auto c = std::make_unique<juce::Component>();
    c->setSize(0, height);
    return c;
}

// Filled for a parameter of type "choice" with at least one choice. Otherwise the list is empty
// and current is unset, and the row then shows no slope field.
struct EqSlopeChoice
{
    std::vector<std::string> choices;
    std::optional<std::string> current;
};

EqSlopeChoice eqSlopeChoice(const ParameterDescription* p)
{
    EqSlopeChoice s;
    if (p == nullptr || parameterEntry(*p, "type") != Value("choice"))
        return s;
    s.choices = extractChoiceValues(*p);
    // Must come before the fallback below, which calls front() and needs at least one choice.
    if (s.choices.empty())
        return s;
    const auto& value = parameterEntry(*p, "value");
    // Points into value, so value has to stay in scope until the text has been compared and
    // copied.
    const auto* text = value.getIf<std::string>();
    // A value that is not among the choices shows the first; nothing is sent.
    s.current = text != nullptr && std::find(s.choices.begin(), s.choices.end(), *text) != s.choices.end() ? *text : s.choices.front();
    return s;
}

// The row itself or the row inside its wrapper.
EqFilterControlRow* eqFilterRowIn(juce::Component& c)
{
    if (auto* r = dynamic_cast<EqFilterControlRow*>(&c))
        return r;
    // Searches depth first and stops at the first row found, so the nesting depth of a wrapper
    // does not matter.
    for (auto* child : c.getChildren())
        if (auto* r = eqFilterRowIn(*child))
            return r;
    return nullptr;
}

} // namespace

// --- EqFilterControlRow ---

class EqFilterControlRow::Clicks : public juce::MouseListener
{
public:
    explicit Clicks(EqFilterControlRow& r) : row(r) {}

    // A popup-menu press anywhere in the row asks for automation at the pointer's screen position.
    // The callback is copied first because its handler may lead to update, which replaces the
    // row's fields.
    void mouseDown(const juce::MouseEvent& e) override
    {
        if (const auto call = row.f.callbacks.onAutomate; e.mods.isPopupMenu() && call)
            call(e.getScreenPosition());
    }

    void mouseDoubleClick(const juce::MouseEvent& e) override
    {
        // The listener also hears nested components, so the event may come from the slider or from
        // a part inside it. Double clicks on the caption or the slope field do nothing here.
        const bool onSlider = e.eventComponent == row.slider.get() || row.slider->isParentOf(e.eventComponent);
        if (onSlider && ! ui::isSecondaryClick(e))
            row.slider->doubleClicked();
    }

private:
    // The row owns this listener, so the reference stays valid for the listener's whole life.
    EqFilterControlRow& row;
};

EqFilterControlRow::EqFilterControlRow(Fields fields) : f(std::move(fields))
{
    // The caption and the slider both use this limited value, while f.value keeps what the
    // parameter reported. It must be set before the caption text is made.
    shown = clampToParamRange(f.value, f.min, f.max);
    ui::KitText::Style style;
    style.size = 13.0f;
    style.semibold = true;
    style.justification = juce::Justification::centredLeft;
    style.singleLineShrinkToFit = true;
    caption = std::make_unique<ui::KitText>(getCaptionText(), style);
    addAndMakeVisible(*caption);

    showSlope();

    // The slider works in positions from 0 to 1 and the callbacks in Hz. With 220 divisions one
    // step is 1/220 of the track, about 0.0045, so a step covers more Hz at the top of the range
    // than at the bottom.
    DesktopScrollableSlider::Parameters sp;
    sp.min = 0.0;
    sp.max = 1.0;
    sp.divisions = divisions;
    sp.value = eq::toLogPos(shown, f.min, f.max);
    sp.label = fmtHz(shown) + " Hz";
    // Reads the range when called, not when built, so positions are converted with the limits of
    // the latest update.
    const auto hz = [this](double position) { return eq::fromLogPos(position, f.min, f.max); };
    // Called through copies: the update a change causes replaces them meanwhile.
    sp.onChangeStart = [this, hz](double position) {
        if (const auto call = f.callbacks.onChangeStart)
            call(hz(position));
    };
    sp.onChanged = [this, hz](double position) {
        if (const auto call = f.callbacks.onChanged)
            call(hz(position));
    };
    sp.onChangeEnd = [this, hz](double position) {
        if (const auto call = f.callbacks.onChangeEnd)
            call(hz(position));
    };
    // A reader gives the frequency back as the caption writes it ("2.5k Hz"), not as a position.
    sp.semanticParser = [this](const std::string& text) -> std::optional<double> {
        const auto value = parseNumericInputInUnit(utf8Text(text), "Hz");
        if (! value.has_value())
            return std::nullopt;
        // A typed frequency is limited to the range before conversion, so an entry beyond max
        // lands on the end of the track.
        return eq::toLogPos(clampToParamRange(*value, f.min, f.max), f.min, f.max);
    };
    // Double clicks reach this slider through Clicks, which calls doubleClicked itself.
    slider = std::make_unique<ParamRowSlider>(std::move(sp), eqSliderReset(f.callbacks), ParamRowSlider::DoubleClicks::routed);
    slider->slider().setTitle(utf8Text(f.label));
    addAndMakeVisible(*slider);
    clicks = std::make_unique<Clicks>(*this);
    // The true flag includes events of nested children, without which presses on the caption or
    // slider would not arrive. Clicks uses the slider, so the slider has to exist by now.
    addMouseListener(clicks.get(), true);
}

EqFilterControlRow::~EqFilterControlRow()
{
    // Members are destroyed before the Component base, so the base would otherwise still hold a
    // pointer to a deleted listener.
    removeMouseListener(clicks.get());
}

// Drops the old field and builds a new one if there are both choices and a current value. The new
// field has no bounds yet, so update follows with resized.
void EqFilterControlRow::showSlope()
{
    if (slope != nullptr)
        removeChildComponent(slope.get());
    slope.reset();
    if (! f.slopeChoices.empty() && f.slopeValue)
    {
        slope = buildTrameloInlineChoiceField([this] { openSlopeMenu(); }, *f.slopeValue);
        addAndMakeVisible(*slope);
    }
}

void EqFilterControlRow::update(Fields next)
{
    // Compared before the fields are overwritten. The slope field is rebuilt just for a real
    // difference, so frequency changes during a drag leave it alone.
    const bool slopeChanged = next.slopeChoices != f.slopeChoices || next.slopeValue != f.slopeValue;
    f = std::move(next);
    shown = clampToParamRange(f.value, f.min, f.max);
    slider->slider().setTitle(utf8Text(f.label));
    if (auto* text = dynamic_cast<ui::KitText*>(caption.get()))
        text->setText(getCaptionText());
    if (slopeChanged)
        showSlope();
    slider->showValue(eq::toLogPos(shown, f.min, f.max), fmtHz(shown) + " Hz");
    // The caption's width follows its text, so a change from "80 Hz" to "2.5k Hz" moves the slope
    // field beside it.
    resized();
}

juce::String EqFilterControlRow::getCaptionText() const
{
    return utf8Text(f.label + "  " + fmtHz(shown) + " Hz");
}

// Null when the row has no slope choices or no current slope.
juce::Component* EqFilterControlRow::getSlopeField() noexcept
{
    return slope.get();
}

juce::MouseListener& EqFilterControlRow::getClicks() noexcept
{
    return *clicks;
}

void EqFilterControlRow::openSlopeMenu()
{
    if (slope == nullptr || ! f.onSlopeChanged)
        return;
    // The menu can outlast the current fields, so its handler holds its own copy and does not
    // refer to the row.
    auto picked = f.onSlopeChanged;
    showTrameloAnchoredChoiceMenu(slope.get(), f.slopeChoices, *this, f.slopeValue, [picked](const std::string& t) { picked(t); });
}

void EqFilterControlRow::paint(juce::Graphics& g)
{
    g.setColour(offWhite.withAlpha(0.05f));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 12.0f);
}

void EqFilterControlRow::resized()
{
    // The 6 px above and below are the 12 in getPreferredHeight: 28 + 2 + 30 + 12 = 72. Change
    // both together.
    auto area = getLocalBounds().reduced(10, 6);
    auto top = area.removeFromTop(captionHeight);
    if (slope != nullptr)
    {
        // The caption, a gap of 8 and the field right after it.
        const auto fieldWidth = juce::roundToInt(slope->getOptions().width.value_or(76.0f));
        // The caption gets its text width plus 2, but no more than the field and gap leave over.
        // In a row 300 wide the inner width is 280, so with a 76 wide field the limit is 280 - 76
        // - 8 = 196. The outer max keeps a very narrow row from giving a negative width.
        const auto captionWidth = std::min(juce::roundToInt(juce::Font(13.0f, juce::Font::bold).getStringWidthFloat(getCaptionText())) + 2,
                                           std::max(0, top.getWidth() - fieldWidth - 8));
        caption->setBounds(top.removeFromLeft(captionWidth));
        top.removeFromLeft(8);
        slope->setBounds(top.removeFromLeft(fieldWidth));
    }
    else
        caption->setBounds(top);
    area.removeFromTop(captionToSlider);
    // 16 high inside the 30 px row, which gives the thumb its radius of 8.
    slider->setBounds(area.removeFromTop(sliderHeight).withSizeKeepingCentre(area.getWidth(), 16));
}

// --- EQ Parametric ---

EqPreviewFullPainter eqParametricPreview(const std::vector<ParameterDescription>& params, const EqVisualInputs& visuals)
{
    EqPreviewFullPainter p;
    // The fallbacks here shape the picture alone; nothing is written back to the parameters.
    p.hpfHz = eqNumberOr(paramByName(params, "HPF Frequency"), 80.0);
    p.lpfHz = eqNumberOr(paramByName(params, "LPF Frequency"), 12000.0);
    p.hpfSlopeDbPerOct = eqSlopeOf(paramByName(params, "HPF Slope"));
    p.lpfSlopeDbPerOct = eqSlopeOf(paramByName(params, "LPF Slope"));
    // Index i means the same band in all three lists. Each gets four entries even when parameters
    // are missing, so the indices stay aligned.
    std::vector<double> gains, freqs, qs;
    for (int i = 0; i < 4; ++i)
    {
        gains.push_back(eqNumberOr(paramByName(params, eqBand(i) + " Gain"), 0.0));
        freqs.push_back(eqNumberOr(paramByName(params, eqBand(i) + " Frequency"), eqBandFreqDefaults[static_cast<std::size_t>(i)]));
        qs.push_back(eqNumberOr(paramByName(params, eqBand(i) + " Q"), 1.0));
    }
    // Shared and const, so copies of the painter refer to the same numbers instead of duplicating
    // them.
    p.bandGainsDb = std::make_shared<const std::vector<double>>(std::move(gains));
    p.bandFreqsHz = std::make_shared<const std::vector<double>>(std::move(freqs));
    p.bandQs = std::make_shared<const std::vector<double>>(std::move(qs));
    p.waveform = visuals.waveform;
    p.spectrumDb = visuals.spectrumDb;
    p.sampleRate = visuals.sampleRate;
    return p;
}

EqParametricLayout::EqParametricLayout(EqParametricInputs inputs) : in(std::move(inputs))
{
    // Checked before anything else because the lines below dereference edits. The layout cannot
    // exist half built: it throws instead.
    if (! in.edits || ! in.onTabChanged)
        throw std::invalid_argument("The EQ Parametric layout needs its edits and onTabChanged");
    preview = std::make_unique<EqPreviewFull>(eqParametricPreview(in.edits->bindings().params(), in.visuals));
    addAndMakeVisible(*preview);
    tabs = buildEqParametricTabs(tabFields(in.tabIndex == 1));
    addAndMakeVisible(*tabs);
}

EqParametricLayout::~EqParametricLayout() = default;

// Runs for each new set of inputs, which must again carry edits. The stored inputs are replaced
// first, since the helpers below read them.
void EqParametricLayout::update(EqParametricInputs inputs)
{
    in = std::move(inputs);
    preview->setPainter(eqParametricPreview(in.edits->bindings().params(), in.visuals));
    // The rows shown take their new values in place when the same rows stay.
    auto rows = getFilterRows();
    auto next = filterRowFields();
    // In place needs the Frequency tab to be both wanted and on show, with equal row counts. If
    // the LPF loses its range, two rows meet one new set of fields and the page is built afresh.
    bool inPlace = in.tabIndex == 1 && tabs->showsPageOf(1) && rows.size() == next.size();
    // Labels are compared as well as counts, because a lone HPF row replaced by a lone LPF row
    // would otherwise pass.
    for (std::size_t i = 0; inPlace && i < rows.size(); ++i)
        inPlace = rows[i]->fields().label == next[i].label;
    // Rows are made only for a Frequency page built afresh: every frame of a
    // playing EQ comes here. Faders of another shape build the page afresh,
    // and that page needs its rows made too.
    auto fields = tabFields(false);
    if (inPlace && ! tabs->keepsPageFor(fields))
        inPlace = false;
    // This moves the entries out of next. The rebuild path does not use next; tabFields(true)
    // collects the row fields again.
    if (inPlace)
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i]->update(std::move(next[i]));
    if (in.tabIndex == 1 && ! inPlace)
        fields = tabFields(true);
    // The flag is true exactly when fields was made without filter rows, so an empty row list
    // there does not mean that the rows are gone.
    tabs->update(std::move(fields), inPlace || in.tabIndex != 1);
    resized();
}

// Collects the faders of all three tabs, whichever is selected. A band whose parameter is missing,
// or for which bandFader returns nothing, is skipped, so a list may hold fewer than four.
EqParametricTabsWidget::Fields EqParametricLayout::tabFields(bool withFilterRows)
{
    auto& edits = *in.edits;
    const auto& params = edits.bindings().params();
    EqParametricTabsWidget::Fields f;
    for (int i = 0; i < 4; ++i)
    {
        // The caption in the reader's language; the parameter keeps its engine name.
        const auto caption = ui::tr("Band {n}").replace("{n}", juce::String(i + 1)).toStdString();
        const auto add = [&](std::vector<EqFaderSpec>& list, const std::string& name, const char* unit, bool logarithmic) {
            if (const auto* p = paramByName(params, name))
                if (auto fader = edits.bandFader(*p, caption, unit, logarithmic))
                    list.push_back(std::move(*fader));
        };
        add(f.gainFaders, eqBand(i) + " Gain", "dB", false);
        add(f.frequencyFaders, eqBand(i) + " Frequency", "Hz", true);
        add(f.qFaders, eqBand(i) + " Q", "Q", false);
    }

    const auto wanted = withFilterRows ? filterRowFields() : std::vector<EqFilterControlRow::Fields>();
    const auto* hpfParam = paramByName(params, "HPF Frequency");
    for (std::size_t r = 0; r < wanted.size(); ++r)
    {
        // The gap goes between rows, giving HPF, gap, LPF. getFilterRows therefore has to pick the
        // rows out of the extra controls.
        if (r > 0)
            f.filterRows.push_back(eqGap(filterRowsGap));
        // Not null here: filterRowFields leaves out a row whose frequency parameter is missing,
        // and it reads the same list.
        const auto* p = wanted[r].label == "HPF" ? hpfParam : paramByName(params, "LPF Frequency");
        // The page's automation wrapper gives the row its secondary click.
        f.filterRows.push_back(edits.wrapFor(*p)(std::make_unique<EqFilterControlRow>(wanted[r])));
    }

    f.selectedIndex = in.tabIndex;
    // Compares with the tab index at the time of the tap, so choosing the current tab again does
    // nothing. The handler is copied because it may lead to update, which replaces the stored
    // inputs.
    f.onTabChanged = [this](int i) {
        if (i == in.tabIndex)
            return;
        const auto call = in.onTabChanged;
        call(i);
    };
    return f;
}

// Gives up to two entries, HPF before LPF. A missing slope parameter costs a row just its slope
// field, not the row itself.
std::vector<EqFilterControlRow::Fields> EqParametricLayout::filterRowFields()
{
    auto& edits = *in.edits;
    const auto& params = edits.bindings().params();
    std::vector<EqFilterControlRow::Fields> rows;
    for (const auto& [label, frequencyName, slopeName] :
         { std::tuple { "HPF", "HPF Frequency", "HPF Slope" }, std::tuple { "LPF", "LPF Frequency", "LPF Slope" } })
    {
        const auto* p = paramByName(params, frequencyName);
        if (p == nullptr)
            continue;
        const auto value = parameterNumber(*p, "value");
        const auto min = parameterNumber(*p, "min");
        const auto max = parameterNumber(*p, "max");
        // Written as a negated comparison so that a NaN limit is rejected too; equal limits pass.
        if (! value || ! min || ! max || ! (*min <= *max))
            continue;
        EqFilterControlRow::Fields r;
        r.label = label;
        r.value = *value;
        r.min = *min;
        r.max = *max;
        r.callbacks = edits.faderCallbacks(parameterName(*p), paramDefaultAsDouble(*p).has_value(), false);
        auto slope = eqSlopeChoice(paramByName(params, slopeName));
        r.slopeChoices = std::move(slope.choices);
        r.slopeValue = std::move(slope.current);
        // A weak pointer, so a row or an open menu does not keep the edits alive, and a pick after
        // they are gone has no effect.
        r.onSlopeChanged = [weak = std::weak_ptr<EqPageEdits>(in.edits), slopeName = std::string(slopeName)](const std::string& t) {
            if (const auto e = weak.lock())
                e->pickText(slopeName, t);
        };
        rows.push_back(std::move(r));
    }
    return rows;
}

// The pointers are borrowed from the current page and must not be kept across an update, which may
// rebuild it.
std::vector<EqFilterControlRow*> EqParametricLayout::getFilterRows() const
{
    std::vector<EqFilterControlRow*> rows;
    for (const auto& c : tabs->getPage().getExtraControls())
        if (auto* r = eqFilterRowIn(*c))
            rows.push_back(r);
    return rows;
}

float EqParametricLayout::getPreferredHeight(float width) const
{
    return EqPreviewFull::cardHeight + previewToTabs + tabs->getPreferredHeight(width);
}

void EqParametricLayout::resized()
{
    preview->setBounds(0, 0, getWidth(), EqPreviewFull::cardHeight);
    const auto y = EqPreviewFull::cardHeight + previewToTabs;
    // Asks for the height at the same width that getPreferredHeight would be given, so the two
    // agree.
    tabs->setBounds(0, y, getWidth(), juce::roundToInt(tabs->getPreferredHeight(static_cast<float>(getWidth()))));
}

// --- EQ 3-Band ---

Eq3PreviewPainter eq3BandPreview(const std::vector<ParameterDescription>& params, const EqVisualInputs& visuals)
{
    Eq3PreviewInputs p;
    // The order must match the frequencies below, as they pair by index: Mid Gain belongs to 1200
    // Hz. Those frequencies are fixed and not read from parameters.
    for (const auto* name : { "Low Gain", "Mid Gain", "High Gain" })
        p.gainsDb.push_back(eqNumberOr(paramByName(params, name), 0.0));
    p.freqsHz = { 140.0, 1200.0, 8000.0 };
    p.waveform = visuals.waveform;
    p.spectrumDb = visuals.spectrumDb;
    p.sampleRate = visuals.sampleRate;
    return eq3PreviewPainter(p);
}

Eq3BandLayout::Eq3BandLayout(Eq3BandInputs inputs) : in(std::move(inputs))
{
    if (! in.edits)
        throw std::invalid_argument("The EQ 3-Band layout needs its edits");
    preview = std::make_unique<Eq3Preview>(eq3BandPreview(in.edits->bindings().params(), in.visuals));
    addAndMakeVisible(*preview);
    buildFaders();
}

void Eq3BandLayout::update(Eq3BandInputs inputs)
{
    in = std::move(inputs);
    preview->setPainter(eq3BandPreview(in.edits->bindings().params(), in.visuals));
    buildFaders();
    // A newly built fader row has no bounds until this call.
    resized();
}

void Eq3BandLayout::buildFaders()
{
    auto& edits = *in.edits;
    const auto& params = edits.bindings().params();
    std::vector<EqVerticalFader::Fields> fields;
    // Runs parallel to fields: both are filled after the same checks, so described[i] is the
    // parameter of fields[i] even when a band was skipped.
    std::vector<const ParameterDescription*> described;
    for (const auto& [word, name] : { std::pair { "Low", "Low Gain" }, { "Mid", "Mid Gain" }, { "High", "High Gain" } })
    {
        const auto* p = paramByName(params, name);
        if (p == nullptr)
            continue;
        const auto value = parameterNumber(*p, "value");
        const auto min = parameterNumber(*p, "min");
        const auto max = parameterNumber(*p, "max");
        if (! value || ! min || ! max || ! (*min <= *max))
            continue;
        const auto d = paramDefaultAsDouble(*p);
        fields.push_back(eqVerticalFaderFields(ui::tr(word).toStdString(), *value, *min, *max, d, "dB", edits.faderCallbacks(parameterName(*p), d.has_value(), true),
                                               { .interval = parameterNumber(*p, "interval") }));
        described.push_back(p);
    }
    // The faders shown take new values in place; a new set is built afresh
    // and the old one freed on a later turn (a fader may be in its callback).
    if (faders != nullptr && faders->updateInPlace(fields))
        return;
    std::vector<std::unique_ptr<juce::Component>> list;
    for (std::size_t i = 0; i < fields.size(); ++i)
        list.push_back(edits.wrapFor(*described[i])(std::make_unique<EqVerticalFader>(std::move(fields[i]))));
    if (faders != nullptr)
    {
        removeChildComponent(faders.get());
        releaseOnLaterTurn(std::move(faders));
    }
    // Built even from an empty list, so after the constructor faders is not null and the size
    // methods can use it unchecked.
    faders = std::make_unique<EqFaderRow>(std::move(list));
    addAndMakeVisible(*faders);
}

async::Task<> Eq3BandLayout::typeEq3BandValue(const std::string& parameterName)
{
    return in.edits->typeValue(parameterName);
}

float Eq3BandLayout::getPreferredHeight(float) const
{
    // Without faders the page is just the card; otherwise the gap and the strip add 16 + 216 =
    // 232.
    return faders->isEmpty() ? static_cast<float>(Eq3Preview::cardHeight)
                             : static_cast<float>(Eq3Preview::cardHeight + previewToFaders + stripHeight);
}

void Eq3BandLayout::resized()
{
    preview->setBounds(0, 0, getWidth(), Eq3Preview::cardHeight);
    faders->setBounds(0, Eq3Preview::cardHeight + previewToFaders, getWidth(), stripHeight);
    // An empty row still gets its bounds but is hidden, as the preferred height leaves no space
    // for it.
    faders->setVisible(! faders->isEmpty());
}

} // namespace tramelo::widgets
