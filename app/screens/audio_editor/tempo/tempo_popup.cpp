/*
 * Builds, draws and lays out the body of the tempo popup, and turns taps on its parts into
 * callbacks of a model read from a source function. The constructor makes the parts from one
 * model. stateChanged then reads another, moves the mode highlight at once and, when the metre,
 * key, rights or detection availability differ, has the matching parts rebuilt on the next turn.
 * The wheel survives those rebuilds and stays attached to its first picker until the destructor
 * detaches it. paint, resized and contentHeight walk down the same row heights, so a row changed
 * in one must change in all three.
 */
#include "app/screens/audio_editor/tempo/tempo_popup.h"

#include "app/screens/audio_editor/tempo/project_tempo_rules.h"
#include "app/screens/audio_editor/tempo/tempo_picker_controller.h"
#include "app/ui/kit_text.h"
#include "app/ui/next_turn.h"
#include "app/ui/tap.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/editor_toolbar_ui.h"

#include <stdexcept>

namespace tramelo
{
namespace
{

using widgets::EditorChromeColours::offWhite;
using widgets::EditorChromeColours::editorBlue;

constexpr float padding = 12.0f, titleHeight = 40.0f, tempoPopupRowHeight = 44.0f, captionHeight = 28.0f, modeHeight = 48.0f, tempoPopupGap = 8.0f;

// Small painted glyphs for the buttons: a dial pad, an "i", a chevron.
class Glyph : public juce::Component
{
public:
    enum class Kind
    {
        dialPad,
        info,
    };
    explicit Glyph(Kind k) : kind(k)
    {
        // Clicks pass through the glyph to the button that holds it, which would otherwise miss
        // taps landing on the drawing.
        setInterceptsMouseClicks(false, false);
        setSize(20, 20);
    }
    void paint(juce::Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat().withSizeKeepingCentre(16.0f, 16.0f);
        // isEnabled also looks at the parents, so disabling the surrounding button is enough to
        // dim the glyph.
        g.setColour(offWhite.withAlpha(isEnabled() ? 0.9f : 0.35f));
        if (kind == Kind::dialPad)
        {
            // Dots 3 px wide at a pitch of 5 px start at 1.5, 6.5 and 11.5. The last one ends at
            // 14.5, which leaves the same 1.5 px margin on both sides of the 16 px square.
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    g.fillEllipse(area.getX() + 1.5f + static_cast<float>(column) * 5.0f, area.getY() + 1.5f + static_cast<float>(row) * 5.0f, 3.0f, 3.0f);
            return;
        }
        g.drawEllipse(area.reduced(0.75f), 1.5f);
        g.fillRect(area.getCentreX() - 0.75f, area.getCentreY() - 1.0f, 1.5f, 5.0f);
        g.fillEllipse(area.getCentreX() - 1.0f, area.getY() + 3.5f, 2.0f, 2.0f);
    }

private:
    Kind kind;
};

// The tap callback is fixed when the button is made. The two buttons built here are made once, in
// the popup's constructor, so they keep the callbacks of the first model.
std::unique_ptr<juce::Component> glyphButton(Glyph::Kind kind, const juce::String& label, const juce::String& id, std::function<void()> onTap)
{
    widgets::EditorToolbarAction::Options o;
    o.tooltip = label;
    o.identifier = id;
    o.onTap = std::move(onTap);
    o.width = 36.0f;
    o.height = 36.0f;
    o.radius = 18.0f;
    o.transparent = true;
    return std::make_unique<widgets::EditorToolbarAction>(std::make_unique<Glyph>(kind), o);
}

// The auto-detect button's content: the wand, then the caption, at their own size.
class WandCaption : public juce::Component, public ui::PreferredWidth, public ui::PreferredHeight
{
public:
    explicit WandCaption(const juce::String& caption)
        : icon("assets/daw/tempo_auto_detect.svg", 18.0f, 18.0f), text(caption, widgets::EditorPopupButton::textStyle())
    {
        setInterceptsMouseClicks(false, false);
        icon.setTint(offWhite);
        addAndMakeVisible(icon);
        addAndMakeVisible(text);
        const auto style = widgets::EditorPopupButton::textStyle();
        // The width is rounded up so that a fraction of a pixel can't cut the caption: a text of
        // 150.3 px counts as 151, and the whole content as 18 + 8 + 151 = 177.
        const auto textWidth = std::ceil(juce::Font(style.size, juce::Font::bold).getStringWidthFloat(caption));
        naturalWidth = 18.0f + 8.0f + textWidth;
        setTitle(caption);
    }
    float getPreferredWidth() const override { return naturalWidth; }
    float getPreferredHeight(float) const override { return 20.0f; }
    void resized() override
    {
        // These steps take the same 18 px icon and 8 px gap that went into naturalWidth; at the
        // preferred width the text gets exactly its measured room.
        auto area = getLocalBounds();
        icon.setBounds(area.removeFromLeft(18).withSizeKeepingCentre(18, 18));
        area.removeFromLeft(8);
        text.setBounds(area);
    }

private:
    widgets::EditorAssetIcon icon;
    ui::KitText text;
    float naturalWidth = 0.0f;
};

// The key row: the caption left, the key and a chevron right; a tap opens the picker.
class KeyRow : public juce::Component
{
public:
    KeyRow(juce::String c, juce::String v, std::function<void()> tap) : caption(std::move(c)), value(std::move(v)), onTap(std::move(tap))
    {
        // The members are read here because the parameters have already been moved from. Both
        // texts stay fixed for the life of the row, and a new key is shown by building a new row.
        setTitle(caption);
        setDescription(value);
    }
    void paint(juce::Graphics& g) override
    {
        auto area = getLocalBounds().toFloat();
        g.setColour(juce::Colours::white.withAlpha(isMouseOver() ? 0.16f : 0.12f));
        g.fillRoundedRectangle(area, 12.0f);
        area = area.reduced(12.0f, 0.0f);
        g.setColour(offWhite.withAlpha(0.74f));
        g.setFont(juce::Font(13.0f, juce::Font::bold));
        g.drawText(caption, area, juce::Justification::centredLeft, true);
        // The chevron takes its 12 px from the right before the value is drawn, so the
        // right-aligned value ends 6 px short of it.
        auto chevron = area.removeFromRight(12.0f).withSizeKeepingCentre(10.0f, 6.0f);
        juce::Path path;
        path.startNewSubPath(chevron.getX(), chevron.getY());
        path.lineTo(chevron.getCentreX(), chevron.getBottom());
        path.lineTo(chevron.getRight(), chevron.getY());
        g.strokePath(path, juce::PathStrokeType(1.6f));
        area.removeFromRight(6.0f);
        g.setColour(offWhite);
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        g.drawText(value, area, juce::Justification::centredRight, true);
    }
    // paint picks the fill by isMouseOver, so entering and leaving must each ask for a repaint.
    void mouseEnter(const juce::MouseEvent&) override { repaint(); }
    void mouseExit(const juce::MouseEvent&) override { repaint(); }
    void mouseUp(const juce::MouseEvent& e) override
    {
        if (onTap && ui::isPrimaryTapOn(*this, e))
            onTap();
    }
    void tap()
    {
        if (onTap)
            onTap();
    }

private:
    juce::String caption, value;
    std::function<void()> onTap;
};

} // namespace

// ---- The mode selector

TempoModeSelector::TempoModeSelector(std::array<juce::String, 3> l, int s, std::function<void(int)> callback)
    : labels(std::move(l)), selected(juce::jlimit(0, 2, s)), highlight(static_cast<float>(selected)), onMode(std::move(callback))
{
    setComponentID("audio_editor_tempo_mode_selector");
    // The animation runs t from 0 to 1, and the highlight goes from highlightFrom to the selected
    // option in step with it. From option 0 to 2, t = 0.25 puts it at 0.5, halfway between the
    // first two segments.
    animation.onValue = [this](float t) {
        highlight = highlightFrom + (static_cast<float>(selected) - highlightFrom) * t;
        repaint();
    };
}

// Moves the selection without calling onMode, so following the project can't set off another mode
// change. Asking for the current mode returns early and leaves a running slide alone.
void TempoModeSelector::setSelected(int mode)
{
    mode = juce::jlimit(0, 2, mode);
    if (mode == selected)
        return;
    // The slide starts where the highlight is drawn now, not at the old option. Turned back to 0
    // while at 1.2, it returns from 1.2 without a jump. This and selected must be set before the
    // animation starts, since onValue reads both.
    highlightFrom = highlight;
    selected = mode;
    animation.setValue(0.0f);
    animation.animateTo(1.0f, highlightMs);
}

void TempoModeSelector::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.fillRoundedRectangle(bounds, 14.0f);
    const auto segment = bounds.getWidth() / 3.0f;
    g.setColour(juce::Colours::white.withAlpha(0.22f));
    g.fillRoundedRectangle(juce::Rectangle<float>(bounds.getX() + segment * highlight, bounds.getY(), segment, bounds.getHeight()).reduced(4.0f), 10.0f);
    for (int i = 0; i < 3; ++i)
    {
        // The label's weight and colour switch at once with selected, while the highlight behind
        // it is still sliding.
        const bool current = i == selected;
        g.setColour(current ? offWhite : offWhite.withAlpha(0.62f));
        g.setFont(juce::Font(13.0f, current ? juce::Font::bold : juce::Font::plain));
        g.drawText(labels[static_cast<std::size_t>(i)], juce::Rectangle<float>(bounds.getX() + segment * static_cast<float>(i), bounds.getY(), segment, bounds.getHeight()),
                   juce::Justification::centred, true);
    }
}

// Only reports the wish. The highlight moves when the owner's state changes and setSelected is
// called, so a refused change leaves the old option marked.
void TempoModeSelector::choose(int mode)
{
    // Disabled on a project that may not change: a tap then changes nothing.
    if (isEnabled())
        onMode(juce::jlimit(0, 2, mode));
}

void TempoModeSelector::mouseUp(const juce::MouseEvent& e)
{
    // The width test keeps the division from a zero divisor. At 208 px a segment is 69.33 px, so a
    // tap at x = 140 gives 2.02 and picks option 2; choose clamps whatever falls outside 0 to 2.
    if (getWidth() > 0 && ui::isPrimaryTapOn(*this, e))
        choose(static_cast<int>(static_cast<float>(e.x) / (static_cast<float>(getWidth()) / 3.0f)));
}

// ---- The popup

TempoPopupContent::TempoPopupContent(ModelSource modelSource) : source(std::move(modelSource))
{
    // Tests the member, as the parameter has been moved from, and does so before the first read of
    // the model.
    if (! source)
        throw std::invalid_argument("The tempo popup needs the source of its model.");
    model = source();
    setComponentID("audio_editor_tempo_popup");
    typedEntry = glyphButton(Glyph::Kind::dialPad, model.typedEntryLabel, "audio_editor_tempo_typed_entry", model.onTypedEntry);
    addAndMakeVisible(*typedEntry);

    PickerWheel::Options wheelOptions;
    wheelOptions.itemCount = project_tempo::pickerItemCount;
    // A model without a picker is allowed: the wheel then starts at item 0 and is attached to
    // nothing.
    wheelOptions.selectedItem = model.picker != nullptr ? model.picker->selectedItem() : 0;
    wheelOptions.itemHeight = 28.0f;
    wheelOptions.label = [](int item) { return juce::String(static_cast<int>(tempoPickerBpmForItem(item))); };
    // The picker learns of the new item before the model's callback runs, so code called from
    // there already finds the selection in step. The model is read at the time of the pick, so the
    // newest callback is used.
    wheelOptions.onSelected = [this](int item) {
        if (model.picker != nullptr)
            model.picker->noteSelectedByView(item);
        if (model.onWheelSelected)
            model.onWheelSelected(item);
    };
    wheelOptions.onScroll = model.onWheelScroll;
    wheelView = std::make_unique<PickerWheel>(wheelOptions);
    wheelView->setComponentID("audio_editor_tempo_wheel");
    addAndMakeVisible(*wheelView);
    // The picker is shared and can outlive this popup's wheel, hence the SafePointer: a move that
    // arrives after the wheel is gone does nothing.
    if (model.picker != nullptr)
        pickerAttachment = model.picker->attach([wheel = juce::Component::SafePointer<PickerWheel>(wheelView.get())](int item, std::chrono::milliseconds duration) {
            if (wheel != nullptr)
                wheel->moveTo(item, duration);
        });

    buildProjectParts();

    helpButton = glyphButton(Glyph::Kind::info, model.modeHelpLabel, "audio_editor_tempo_mode_help", model.onModeHelp);
    addAndMakeVisible(*helpButton);

    modes = std::make_unique<TempoModeSelector>(model.modeLabels, model.modeIndex, [this](int mode) { model.onMode(mode); });
    addAndMakeVisible(*modes);
    followMutability();
    // contentHeight depends on the current width, so the width is set first with a provisional
    // height. Both calls can run resized, which uses every part, so they must stay after the last
    // part is made.
    setSize(juce::roundToInt(preferredWidth), 10);
    setSize(juce::roundToInt(preferredWidth), juce::roundToInt(contentHeight()));
}

void TempoPopupContent::buildProjectParts()
{
    // These are plain pointers to chips owned by the grid. They are dropped before the old grid is
    // replaced, so none is left pointing at a deleted chip.
    choices.clear();
    widgets::EditorPopupButton::Options detectOptions;
    detectOptions.onPressed = model.onAutoDetect;
    detectOptions.height = tempoPopupRowHeight;
    autoDetect = std::make_unique<widgets::EditorPopupButton>(std::make_unique<WandCaption>(model.autoDetectLabel), detectOptions);
    autoDetect->setComponentID("audio_editor_tempo_auto_detect");
    autoDetect->setTitle(model.autoDetectLabel);
    addAndMakeVisible(*autoDetect);

    keyButton = std::make_unique<KeyRow>(model.keyCaption, model.keyLabel, model.onKeyPicker);
    keyButton->setComponentID("audio_editor_tempo_key_row");
    addAndMakeVisible(*keyButton);

    std::vector<std::unique_ptr<juce::Component>> chips;
    for (const auto& choice : timeSignatureChoices)
    {
        const auto label = juce::String(timeSignatureLabel(choice.numerator, choice.denominator));
        // A metre outside the list, such as 9/8, marks no chip, though paint still shows it beside
        // the caption.
        const bool selected = choice.numerator == model.numerator && choice.denominator == model.denominator;
        std::function<void()> onTap;
        if (model.canMutate && model.onTimeSignature)
            onTap = [callback = model.onTimeSignature, choice] { callback(choice.numerator, choice.denominator); };
        else
            onTap = [] {};
        auto chip = std::make_unique<widgets::EditorTimeSignatureChoice>(label, model.metreCaption + " " + label, selected, std::move(onTap));
        // The address is noted before ownership moves on; moving a unique_ptr leaves the chip
        // itself where it is.
        choices.push_back(chip.get());
        chips.push_back(std::move(chip));
    }
    choiceGrid = std::make_unique<widgets::EditorTimeSignatureChoices>(std::move(chips));
    addAndMakeVisible(*choiceGrid);
}

void TempoPopupContent::stateChanged()
{
    // The wheel keeps its controller and its drag; what follows the project is made again.
    auto next = source();
    // The wheel is attached to the old picker, and the destructor detaches from model.picker.
    // Taking the new one here would send that detach to the wrong controller.
    next.picker = model.picker;
    // Functions can't be compared, so only the presence of onAutoDetect counts. A change of mode
    // alone needs no rebuild, as the selector follows by itself.
    const bool rebuild = next.numerator != model.numerator || next.denominator != model.denominator || next.keyLabel != model.keyLabel
                         || static_cast<bool>(next.onAutoDetect) != static_cast<bool>(model.onAutoDetect) || next.canMutate != model.canMutate;
    model = std::move(next);
    modes->setSelected(model.modeIndex);
    repaint();
    if (! rebuild)
        return;
    // The change may come from a press on one of these parts: they are made
    // again once that press has returned, never under it.
    ui::onNextTurnWhileAlive(*this, [this] {
        // Reads the model when it runs, so several changes within one turn all end in the latest
        // state.
        followMutability();
        buildProjectParts();
        // The popup's own size hasn't changed, so nothing else would lay out the new parts, which
        // start with empty bounds.
        resized();
        repaint();
    });
}

// Covers the parts that outlive a rebuild; the metre chips take the rights into account when
// buildProjectParts makes them.
void TempoPopupContent::followMutability()
{
    typedEntry->setEnabled(model.canMutate);
    wheelView->setInteractive(model.canMutate);
    modes->setEnabled(model.canMutate);
}

TempoPopupContent::~TempoPopupContent()
{
    // Detaching is also what lets tempoPopupModel see a free picker and make a new one for the
    // next popup.
    if (model.picker != nullptr)
        model.picker->detach(pickerAttachment);
}

float TempoPopupContent::contentHeight() const
{
    const auto width = static_cast<float>(juce::jmax(getWidth(), 1)) - 2.0f * padding;
    const auto columns = widgets::EditorTimeSignatureChoices::columns(width, static_cast<int>(timeSignatureChoices.size()));
    // Division rounded up: six choices in four columns give (6 + 3) / 4 = 2 rows, with one gap
    // between them.
    const auto rows = (static_cast<int>(timeSignatureChoices.size()) + columns - 1) / juce::jmax(1, columns);
    const auto grid = static_cast<float>(rows) * 44.0f + static_cast<float>(juce::jmax(0, rows - 1)) * widgets::EditorTimeSignatureChoices::runSpacing;
    return padding + titleHeight + wheelHeight + tempoPopupGap + tempoPopupRowHeight + tempoPopupGap + tempoPopupRowHeight + captionHeight + grid + tempoPopupGap + captionHeight + modeHeight
        + padding;
}

void TempoPopupContent::paint(juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat().reduced(padding);
    g.setColour(offWhite);
    g.setFont(juce::Font(16.0f, juce::Font::bold));
    g.drawText(model.title, area.removeFromTop(titleHeight), juce::Justification::centred, true);
    area.removeFromTop(wheelHeight + tempoPopupGap + tempoPopupRowHeight + tempoPopupGap + tempoPopupRowHeight);
    auto metre = area.removeFromTop(captionHeight);
    g.setFont(juce::Font(13.0f, juce::Font::bold));
    g.setColour(offWhite.withAlpha(0.74f));
    g.drawText(model.metreCaption, metre, juce::Justification::centredLeft, true);
    g.setColour(offWhite);
    g.drawText(timeSignatureLabel(model.numerator, model.denominator), metre, juce::Justification::centredRight, true);
    // Uses the height resized gave the grid, so the mode caption stays below the chips as they are
    // really laid out.
    area.removeFromTop(static_cast<float>(choiceGrid->getHeight()) + tempoPopupGap);
    g.setColour(offWhite.withAlpha(0.74f));
    g.drawText(model.modeCaption, area.removeFromTop(captionHeight), juce::Justification::centredLeft, true);
}

void TempoPopupContent::resized()
{
    auto area = getLocalBounds().toFloat().reduced(padding);
    auto title = area.removeFromTop(titleHeight);
    typedEntry->setBounds(title.removeFromRight(36.0f).withSizeKeepingCentre(36.0f, 36.0f).toNearestInt());
    wheelView->setBounds(area.removeFromTop(wheelHeight).toNearestInt());
    area.removeFromTop(tempoPopupGap);
    autoDetect->setBounds(area.removeFromTop(tempoPopupRowHeight).toNearestInt());
    area.removeFromTop(tempoPopupGap);
    keyButton->setBounds(area.removeFromTop(tempoPopupRowHeight).toNearestInt());
    // Leaves free the strip where paint writes the metre caption and the current metre.
    area.removeFromTop(captionHeight);
    const auto width = area.getWidth();
    // choices holds one entry per item of timeSignatureChoices, so this arrives at the same grid
    // height as contentHeight.
    const auto columns = widgets::EditorTimeSignatureChoices::columns(width, static_cast<int>(choices.size()));
    const auto rows = (static_cast<int>(choices.size()) + columns - 1) / juce::jmax(1, columns);
    const auto grid = static_cast<float>(rows) * 44.0f + static_cast<float>(juce::jmax(0, rows - 1)) * widgets::EditorTimeSignatureChoices::runSpacing;
    choiceGrid->setBounds(area.removeFromTop(grid).toNearestInt());
    area.removeFromTop(tempoPopupGap);
    auto caption = area.removeFromTop(captionHeight);
    helpButton->setBounds(caption.removeFromRight(36.0f).withSizeKeepingCentre(28.0f, 28.0f).toNearestInt());
    modes->setBounds(area.removeFromTop(modeHeight).toNearestInt());
}

} // namespace tramelo
