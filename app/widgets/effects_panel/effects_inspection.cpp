/*
 * Draws a read-only view of an effects chain in a scrolling column: a list of effect names, or one
 * effect's parameters as cards with caption and value. The model given to show decides which of
 * the two appears, and the measured height, the painting and the taps all read that same model.
 * The column hands its painting and mouse events back to the inspection. A tap on a row leaves
 * through onOpen and Back through onBack; neither changes the view itself, which waits for the
 * next show.
 */
#include "app/widgets/effects_panel/effects_inspection.h"

#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/effects_panel/effect_params_header.h"
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"
#include "embedding/common/required_services.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo::widgets
{
namespace
{
constexpr float inspHeaderHeight = 44.0f, inspRowHeight = 48.0f, inspCardHeight = 52.0f, inspGap = 6.0f, inspInset = 12.0f;

juce::String inspField(const ParameterDescription& map, const char* key)
{
    // A null entry gives an empty string, so a parameter without a value still gets its card, with
    // the caption alone.
    const auto& value = parameterEntry(map, key);
    return value.isNull() ? juce::String() : juce::String::fromUTF8(reply::textForm(value).c_str());
}
} // namespace

juce::String inspectionCaption(const ParameterDescription& parameter)
{
    const auto name = inspField(parameter, "name");
    return name.isNotEmpty() ? name : inspField(parameter, "id");
}

juce::String inspectionValue(const ParameterDescription& parameter) { return inspField(parameter, "value"); }

class EffectsInspection::Column : public juce::Component
{
public:
    explicit Column(EffectsInspection& o) : owner(o) {}
    void paint(juce::Graphics& g) override { owner.paintColumn(g, static_cast<float>(getWidth()), getLocalBounds()); }
    void mouseUp(const juce::MouseEvent& e) override { owner.pressColumn(e, static_cast<float>(getWidth())); }

private:
    EffectsInspection& owner;
};

namespace
{
// Nothing in the inspection can be changed, and assistive tools are told so.
class ReadOnlyValue final : public juce::AccessibilityTextValueInterface
{
public:
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return {}; }
    void setValueAsString(const juce::String&) override {}
};
} // namespace

EffectsInspection::EffectsInspection(std::function<void()> backFn, std::function<void(std::int64_t)> openFn)
    : onBack(std::move(backFn)), onOpen(std::move(openFn)), column(std::make_unique<Column>(*this)),
      ring(std::make_unique<KitProgressRing>(*column))
{
    // onBack and onOpen are later called without a test for empty, so both are demanded here.
    requireServices("The effects inspection", { { onBack != nullptr, "onBack" }, { onOpen != nullptr, "onOpen" } });
    setComponentID("effects_read_only_inspection");
    viewport.setScrollBarsShown(true, false);
    // The false leaves ownership with the column pointer; with true the viewport would delete the
    // column as well.
    viewport.setViewedComponent(column.get(), false);
    addAndMakeVisible(viewport);
}

std::unique_ptr<juce::AccessibilityHandler> EffectsInspection::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group, juce::AccessibilityActions {},
                                                        juce::AccessibilityHandler::Interfaces { std::make_unique<ReadOnlyValue>() });
}

// Defined here, where Column is a complete type, which its unique_ptr needs to delete it.
EffectsInspection::~EffectsInspection() = default;

bool EffectsInspection::showsPage() const noexcept
{
    // A chosen index outside the names falls back to the list: with three names, 2 opens a page
    // while 3 or -1 does not. Code that indexes names by chosen asks this first.
    return model.chosen.has_value() && *model.chosen >= 0 && *model.chosen < static_cast<std::int64_t>(model.names.size());
}

void EffectsInspection::show(Model next)
{
    // Copied before the model is replaced, since the old names are gone after the move. The header
    // is kept when the same name is shown again, for example when loading ends and the params
    // arrive.
    const auto oldName = showsPage() ? model.names[static_cast<std::size_t>(*model.chosen)] : std::string();
    model = std::move(next);
    const auto name = showsPage() ? model.names[static_cast<std::size_t>(*model.chosen)] : std::string();
    if (! showsPage())
        header.reset();
    else if (header == nullptr || name != oldName)
    {
        header = buildFxParamsHeader([this] { onBack(); }, name);
        header->setComponentID("effects_inspection_header");
        column->addAndMakeVisible(*header);
    }
    ring->setActive(showsPage() && model.loading);
    // The view's own size has not changed, so no resize would come by itself, yet the new model
    // may need a taller column.
    resized();
    column->repaint();
}

std::vector<juce::String> EffectsInspection::shownLines() const
{
    std::vector<juce::String> lines;
    if (showsPage())
    {
        for (const auto& p : model.params)
            lines.push_back(inspectionCaption(p) + ": " + inspectionValue(p));
        return lines;
    }
    if (model.names.empty())
        lines.push_back(ui::tr("No effects"));
    for (const auto& n : model.names)
        lines.push_back(juce::String::fromUTF8(n.c_str()));
    return lines;
}

// Must add up the same pieces that paintColumn stacks, or the last cards would be cut off. A
// loading page with three params and a header 44 high takes 12 + 44 + 40 + 3 * 58 + 12 = 282; a
// list of three names takes 12 + 3 * 54 + 12 = 186.
float EffectsInspection::getPreferredHeight(float width) const
{
    if (showsPage())
        return inspInset + (header != nullptr ? header->getPreferredHeight(width - 2 * inspInset) : inspHeaderHeight) + (model.loading ? 40.0f : 0.0f) + static_cast<float>(model.params.size()) * (inspCardHeight + inspGap) + inspInset;
    if (model.names.empty())
        return 2 * inspInset + inspRowHeight;
    return inspInset + static_cast<float>(model.names.size()) * (inspRowHeight + inspGap) + inspInset;
}

// Painting and hit testing share this rectangle, so a row reacts where it is drawn. Row 2 runs
// from 12 + 2 * 54 = 120 to 168.
juce::Rectangle<float> EffectsInspection::rowBounds(std::size_t i, float width) const
{
    return { inspInset, inspInset + static_cast<float>(i) * (inspRowHeight + inspGap), width - 2 * inspInset, inspRowHeight };
}

float EffectsInspection::headerBottom(float width) const
{
    return inspInset + (header != nullptr ? header->getPreferredHeight(width - 2 * inspInset) : inspHeaderHeight);
}

void EffectsInspection::resized()
{
    viewport.setBounds(getLocalBounds());
    layoutColumn();
}

void EffectsInspection::layoutColumn()
{
    // The column fills the width; it is as tall as its content, at least the room shown.
    const auto roomWidth = viewport.getWidth();
    const auto height = [this](int width) { return juce::roundToInt(getPreferredHeight(static_cast<float>(width))); };
    auto width = roomWidth;
    // Content too tall for the room brings up the scroll bar, whose width is taken off the column
    // so that it covers no row.
    if (height(width) > viewport.getHeight())
        width = std::max(0, roomWidth - viewport.getScrollBarThickness());
    // Measured again because the header may need another height at the narrower width. Filling at
    // least the viewport puts the "No effects" text in the middle of the room.
    column->setSize(width, std::max(height(width), viewport.getHeight()));
    if (header != nullptr)
    {
        const auto w = static_cast<float>(width);
        header->setBounds(juce::Rectangle<float>(inspInset, inspInset, w - 2 * inspInset, headerBottom(w) - inspInset).toNearestInt());
    }
}

void EffectsInspection::paintColumn(juce::Graphics& g, float width, juce::Rectangle<int> bounds)
{
    if (showsPage())
    {
        float y = headerBottom(width);
        if (model.loading)
        {
            ring->paint(g, { width / 2.0f, y + 20.0f }, 24.0f, 3.0f, juce::Colour(0xFFF4F4F4));
            y += 40.0f;
        }
        for (const auto& p : model.params)
        {
            const juce::Rectangle<float> card(inspInset, y, width - 2 * inspInset, inspCardHeight);
            g.setColour(juce::Colours::white.withAlpha(0.06f));
            g.fillRoundedRectangle(card, 12.0f);
            g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.6f));
            g.setFont(juce::Font(11.0f));
            // Each text is cut from a fresh copy of the inner card area, 40 high: the caption
            // takes the top 16 and the value the bottom 22, which leaves 2 between them.
            g.drawFittedText(inspectionCaption(p), card.reduced(12.0f, 6.0f).removeFromTop(16.0f).toNearestInt(), juce::Justification::centredLeft, 1);
            g.setColour(juce::Colour(0xFFF4F4F4));
            g.setFont(juce::Font(14.0f));
            g.drawFittedText(inspectionValue(p), card.reduced(12.0f, 6.0f).removeFromBottom(22.0f).toNearestInt(), juce::Justification::centredLeft, 1);
            y += inspCardHeight + inspGap;
        }
        return;
    }
    if (model.names.empty())
    {
        g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.7f));
        g.setFont(juce::Font(14.0f));
        g.drawFittedText(ui::tr("No effects"), bounds, juce::Justification::centred, 1);
        return;
    }
    for (std::size_t i = 0; i < model.names.size(); ++i)
    {
        const auto row = rowBounds(i, width);
        g.setColour(juce::Colours::white.withAlpha(0.06f));
        g.fillRoundedRectangle(row, 12.0f);
        g.setColour(juce::Colour(0xFFF4F4F4));
        g.setFont(juce::Font(14.0f));
        g.drawFittedText(juce::String::fromUTF8(model.names[i].c_str()), row.reduced(14.0f, 4.0f).withTrimmedRight(24.0f).toNearestInt(),
                         juce::Justification::centredLeft, 2);
        juce::Path chevron;
        const auto c = juce::Point<float>(row.getRight() - 18.0f, row.getCentreY());
        chevron.startNewSubPath(c.x - 3.0f, c.y - 6.0f);
        chevron.lineTo(c.x + 3.0f, c.y);
        chevron.lineTo(c.x - 3.0f, c.y + 6.0f);
        g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.6f));
        g.strokePath(chevron, juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void EffectsInspection::pressColumn(const juce::MouseEvent& e, float width)
{
    // A still press is a tap however long it was held; a right or middle click is none.
    if (showsPage() || ! ui::isPrimaryTapOn(*e.eventComponent, e))
        return;
    // The event position is in the column's coordinates, as the rows are. A tap at y 63 falls in
    // the gap between row 0 (12 to 60) and row 1 (66 to 114) and opens nothing.
    for (std::size_t i = 0; i < model.names.size(); ++i)
        if (rowBounds(i, width).contains(e.position))
        {
            onOpen(static_cast<std::int64_t>(i));
            // Leaves at once: onOpen may have led to a show that replaced the names this loop
            // walks.
            return;
        }
}

} // namespace tramelo::widgets
