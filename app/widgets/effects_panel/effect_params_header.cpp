/*
 * Builds and lays out the top bar of a parameter page, along with the information button that can
 * stand in it and the help dialog behind that button. The constructor makes the child views once;
 * afterwards only their bounds and the shown title text change. Measuring and placing share one
 * set of width rules: getPreferredHeight and resized both go through rowHeight, which takes the
 * buttons off the width, fits the title into the rest and remembers that fit. The information
 * button keeps its own copy of the effect's text and opens the dialog from it, so it needs nothing
 * from the header.
 */
#include "app/widgets/effects_panel/effect_params_header.h"

#include "app/ui/kit_text.h"
#include "app/ui/media_settings.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_chrome_icon.h"
#include "app/widgets/editor_control_density.h"
#include "app/widgets/editor_help_ui.h"
#include "app/widgets/editor_icon_caption.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/editor_chrome_icon.h"

namespace tramelo::widgets
{
namespace
{
using EditorChromeColours::offWhite;

constexpr float headerTitleSize = 15.0f, headerResetFontSize = 12.4f, headerIconSize = 16.0f;

} // namespace

bool FxParamsHeader::isNarrow(float width, float textScale) noexcept
{
    // Either test alone is enough. At a text scale of 1.0 a width of 280 is still wide and 279 is
    // narrow; on a 400 px header a scale of 1.3 gives 15.6 and changes nothing, while 1.4 gives
    // 16.8 and makes it narrow.
    return width < narrowBelow || 12.0f * textScale > 16.0f;
}

FxParamsHeader::FxParamsHeader(std::function<void()> onBack, const std::string& effectName, std::function<void()> onReset,
                               std::unique_ptr<juce::Component> trailingView)
    : trailing(std::move(trailingView))
{
    const auto extent = EditorControlDensity::extent(30.0f);
    EditorPanelAction::Options backOptions;
    backOptions.label = ui::tr("Back");
    backOptions.onTap = std::move(onBack);
    backOptions.width = extent;
    backOptions.height = extent;
    backOptions.radius = 10.0f;
    back = std::make_unique<EditorPanelAction>(std::make_unique<EditorChromeIconView>(EditorChromeIcon::back, headerIconSize, offWhite), backOptions);
    addAndMakeVisible(*back);

    ui::KitText::Style titleStyle;
    titleStyle.size = headerTitleSize;
    titleStyle.semibold = true;
    titleStyle.justification = juce::Justification::centredLeft;
    fullTitle = ui::tr(utf8Text(effectName));
    title = std::make_unique<ui::KitText>(fullTitle, titleStyle);
    // The full name reaches accessibility even when two lines cut it.
    title->setTitle(fullTitle);
    addAndMakeVisible(*title);

    // Whether there is a Reset is settled here for the header's whole life: with an empty callback
    // the pointer stays null, and each layout step below tests it.
    if (onReset)
    {
        // The restart icon and the translated "Reset", as wide as they need.
        auto content = std::make_unique<EditorIconCaption>(EditorChromeIcon::restart, headerIconSize, ui::tr("Reset"),
                                                           EditorControlDensity::fontSize(headerResetFontSize));
        EditorPanelAction::Options resetOptions;
        resetOptions.label = ui::tr("Reset");
        resetOptions.onTap = std::move(onReset);
        resetOptions.height = EditorControlDensity::textHeight(34.0f, headerResetFontSize);
        // Read before the content is moved into the action. The width must be set, because
        // titleWidth and resized dereference it without a check.
        resetOptions.width = content->getPreferredWidth() + 20.0f;
        reset = std::make_unique<EditorPanelAction>(std::move(content), resetOptions);
        addAndMakeVisible(*reset);
    }
    if (trailing)
        addAndMakeVisible(*trailing);
}

bool FxParamsHeader::narrowAt(float width) const noexcept
{
    return isNarrow(width, ui::MediaSettings::current().textScaleFactor);
}

namespace
{
// A view that has no size yet counts as 34, so the row keeps a slot for it instead of collapsing
// to nothing.
float trailingExtent(const juce::Component& c, bool wide) noexcept
{
    return static_cast<float>((wide ? c.getWidth() : c.getHeight()) > 0 ? (wide ? c.getWidth() : c.getHeight()) : 34);
}

// Whether a text lays out in at most two lines at the width, none of them
// wider: a word too long for a line is laid out unbroken and would be clipped.
bool fitsTwoLines(const juce::String& text, const ui::KitText::Style& style, float width)
{
    const ui::KitText probe(text, style);
    // The first height is unlimited and the second is capped at two lines, so the first exceeds
    // the second as soon as a third line is needed.
    return probe.getPreferredHeight(width) <= probe.getPreferredHeight(width, 2) && probe.getWidestLine(width) <= width;
}
} // namespace

// Takes the same pieces off the width as resized does, and the two must stay in step or the title
// is measured for one width and placed in another. With a width of 360, a Back of 30 and a
// trailing view of 34: 360 - 16 - 30 - 8 - 34 - 8 = 264.
float FxParamsHeader::titleWidth(float width) const
{
    auto w = width - 2.0f * padding - back->getOptions().width.value_or(30.0f) - gap;
    if (trailing != nullptr)
        w -= trailingExtent(*trailing, true) + gap;
    if (reset != nullptr && ! narrowAt(width))
        w -= *reset->getOptions().width + gap;
    // Never negative, so the -1 a fresh TitleFit starts with cannot be taken for a real width.
    return std::max(0.0f, w);
}

juce::String FxParamsHeader::titleTextAt(float width) const
{
    const auto& style = title->getStyle();
    if (fitsTwoLines(fullTitle, style, width))
        return fullTitle;
    // The longest head (whole characters) that still fits with the ellipsis.
    const juce::String ellipsis = juce::String::charToString(juce::juce_wchar(0x2026));
    // Binary search between a length taken to fit and one known not to: 0 stands for the bare
    // ellipsis, which is not tested, and the full length has just failed above. With 12 characters
    // of which 7 fit, the middles are 6 (fits), 9 (too long), 7 (fits) and 8 (too long), which
    // leaves 7 and 8 side by side and ends the loop.
    int fits = 0, over = fullTitle.length();
    while (over - fits > 1)
    {
        const auto mid = (fits + over) / 2;
        // Trailing spaces go before the ellipsis is added, and the result below is built the same
        // way, so the text that was tested is the text that is shown.
        if (fitsTwoLines(ui::wholeCharactersHead(fullTitle, mid).trimEnd() + ellipsis, style, width))
            fits = mid;
        else
            over = mid;
    }
    return ui::wholeCharactersHead(fullTitle, fits).trimEnd() + ellipsis;
}

float FxParamsHeader::rowHeight(float width) const
{
    auto height = back->getOptions().height;
    // On a narrow header Reset has a line of its own, which getPreferredHeight adds, so it must
    // not raise this row as well.
    if (reset != nullptr && ! narrowAt(width))
        height = std::max(height, reset->getOptions().height);
    if (trailing != nullptr)
        height = std::max(height, trailingExtent(*trailing, false));
    // Two lines of the title at most, measured at the width the row leaves it.
    return std::max(height, fitAt(titleWidth(width)).height);
}

// Remembers one width only. The returned reference is to the member itself, so a call with another
// width overwrites what an earlier caller still holds.
const FxParamsHeader::TitleFit& FxParamsHeader::fitAt(float width) const
{
    if (width != fit.width)
    {
        fit.width = width;
        fit.text = titleTextAt(width);
        fit.height = ui::KitText(fit.text, title->getStyle()).getPreferredHeight(width);
    }
    return fit;
}

// With a 34 high row the result is 16 + 34 = 50; a narrow header with a 34 high Reset adds 8 + 34
// and comes to 92.
float FxParamsHeader::getPreferredHeight(float width) const
{
    auto height = 2.0f * padding + rowHeight(width);
    if (reset != nullptr && narrowAt(width))
        height += gap + reset->getOptions().height;
    return height;
}

void FxParamsHeader::paint(juce::Graphics& g)
{
    EditorPanelStyle::insetDecoration(18.0f).paint(g, getLocalBounds().toFloat());
}

void FxParamsHeader::resized()
{
    const auto width = static_cast<float>(getWidth());
    const bool narrow = narrowAt(width);
    auto area = getLocalBounds().toFloat().reduced(padding);
    // Takes the full width, not the padded one, because titleWidth subtracts the padding itself.
    auto row = area.removeFromTop(rowHeight(width));
    const auto centred = [&](juce::Rectangle<float> slot, float w, float h) { return slot.withSizeKeepingCentre(w, h).toNearestInt(); };
    back->setBounds(centred(row.removeFromLeft(back->getOptions().width.value_or(30.0f)), back->getOptions().width.value_or(30.0f),
                            back->getOptions().height));
    row.removeFromLeft(gap);
    // The right side is filled from the outside in: the trailing view first, then an inline Reset.
    // What is left of the row is the title's.
    if (trailing != nullptr)
    {
        const auto w = trailingExtent(*trailing, true);
        const auto h = trailingExtent(*trailing, false);
        trailing->setBounds(centred(row.removeFromRight(w), w, h));
        row.removeFromRight(gap);
    }
    if (reset != nullptr)
    {
        const auto w = *reset->getOptions().width;
        const auto h = reset->getOptions().height;
        if (narrow)
        {
            // The first row has already been cut off the area, so this line starts one gap below
            // it.
            area.removeFromTop(gap);
            reset->setBounds(area.removeFromTop(h).removeFromRight(w).toNearestInt());
        }
        else
        {
            reset->setBounds(centred(row.removeFromRight(w), w, h));
            row.removeFromRight(gap);
        }
    }
    // Fitted to the width that is really left. The text is set only when the cut changes, so a
    // resize that shows the same words leaves the title's text alone.
    if (const auto& shown = fitAt(row.getWidth()).text; shown != title->getText())
        title->setText(shown);
    title->setTitle(fullTitle);
    title->setBounds(row.toNearestInt());
}

std::unique_ptr<FxParamsHeader> buildFxParamsHeader(std::function<void()> onBack, const std::string& effectName,
                                                    std::function<void()> onReset, std::unique_ptr<juce::Component> trailing)
{
    return std::make_unique<FxParamsHeader>(std::move(onBack), effectName, std::move(onReset), std::move(trailing));
}

std::unique_ptr<EditorParameterAction> buildEffectInfoButton(const std::string& effectName,
                                                             const std::vector<ParameterDescription>& descriptions)
{
    const auto copy = effectInfoCopyWithVisibleParameterOrder(effectInfoCopy(effectName, descriptions), effectName, descriptions);
    EditorParameterAction::Options o;
    o.tooltip = ui::tr("Plugin info");
    o.width = o.height = 34.0f;
    o.radius = 10.0f;
    auto button = std::make_unique<EditorParameterAction>(std::make_unique<EditorChromeIconView>(EditorChromeIcon::infoOutline, 18.0f, offWhite), o);
    // The header reads the trailing view's own size to reserve its slot, so the button needs one
    // before it is handed over.
    button->setSize(34, 34);
    // The button owns this callback, so the plain pointer to it lasts as long as the callback
    // does; the texts are captured by value.
    button->setOnPressed([self = button.get(), copy, effectName] { showEffectInfoDialog(*self, copy, effectName); });
    return button;
}

void showEffectInfoDialog(const juce::Component& context, const EffectInfoCopy& copy, const std::string& effectName)
{
    showEditorGlassDialog<bool>(
        [&] {
            // onClose has to be in the options before the dialog exists. It therefore shares this
            // holder, which is filled once the dialog is made, and does nothing while it is still
            // null.
            auto shown = std::make_shared<juce::Component*>(nullptr);
            EditorHelpDialog::Options o;
            o.title = ui::tr(utf8Text(effectName));
            o.buttonLabel = ui::tr("Close");
            o.icon = EditorChromeIcon::tune;
            o.primaryButton = false;
            o.maxWidth = 420.0f;
            o.onClose = [shown] {
                if (*shown != nullptr)
                    ui::Route::popFrom(**shown);
            };
            o.children.push_back(std::make_unique<EditorHelpParagraph>(ui::tr(utf8Text(copy.summary))));
            o.children.push_back(std::make_unique<EditorHelpSection>(ui::tr("Parameters")));
            for (const auto& line : copy.parameterLines)
                o.children.push_back(std::make_unique<EditorHelpBullet>(translatedEffectInfoLine(line)));
            auto dialog = std::make_unique<EditorHelpDialog>(std::move(o));
            *shown = dialog.get();
            return std::unique_ptr<juce::Component>(std::move(dialog));
        },
        context);
}

} // namespace tramelo::widgets
