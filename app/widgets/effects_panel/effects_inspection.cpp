#include "app/widgets/effects_panel/effects_inspection.h"

#include "app/ui/tr.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/effects_panel/effect_params_header.h"
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo::widgets
{
namespace
{
constexpr float inspHeaderHeight = 44.0f, inspRowHeight = 48.0f, inspCardHeight = 52.0f, inspGap = 6.0f, inspInset = 12.0f;

juce::String inspField(const ParameterDescription& map, const char* key)
{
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

EffectsInspection::EffectsInspection(std::function<void()> backFn, std::function<void(std::int64_t)> openFn)
    : onBack(std::move(backFn)), onOpen(std::move(openFn))
{
    setComponentID("effects_read_only_inspection");
}

EffectsInspection::~EffectsInspection() = default;

bool EffectsInspection::showsPage() const noexcept
{
    return model.chosen.has_value() && *model.chosen >= 0 && *model.chosen < static_cast<std::int64_t>(model.names.size());
}

void EffectsInspection::show(Model next)
{
    const auto oldName = showsPage() ? model.names[static_cast<std::size_t>(*model.chosen)] : std::string();
    model = std::move(next);
    const auto name = showsPage() ? model.names[static_cast<std::size_t>(*model.chosen)] : std::string();
    if (! showsPage())
        header.reset();
    else if (header == nullptr || name != oldName)
    {
        header = buildFxParamsHeader([this] {
            if (onBack)
                onBack();
        }, name);
        header->setComponentID("effects_inspection_header");
        addAndMakeVisible(*header);
    }
    ring.setActive(showsPage() && model.loading);
    resized();
    repaint();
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

float EffectsInspection::getPreferredHeight(float width) const
{
    if (showsPage())
        return inspInset + (header != nullptr ? header->getPreferredHeight(width - 2 * inspInset) : inspHeaderHeight) + (model.loading ? 40.0f : 0.0f) + static_cast<float>(model.params.size()) * (inspCardHeight + inspGap) + inspInset;
    if (model.names.empty())
        return 2 * inspInset + inspRowHeight;
    return inspInset + static_cast<float>(model.names.size()) * (inspRowHeight + inspGap) + inspInset;
}

juce::Rectangle<float> EffectsInspection::rowBounds(std::size_t i) const
{
    return { inspInset, inspInset + static_cast<float>(i) * (inspRowHeight + inspGap), static_cast<float>(getWidth()) - 2 * inspInset, inspRowHeight };
}

float EffectsInspection::headerBottom() const
{
    const auto width = static_cast<float>(getWidth()) - 2 * inspInset;
    return inspInset + (header != nullptr ? header->getPreferredHeight(width) : inspHeaderHeight);
}

void EffectsInspection::resized()
{
    if (header != nullptr)
        header->setBounds(juce::Rectangle<float>(inspInset, inspInset, static_cast<float>(getWidth()) - 2 * inspInset, headerBottom() - inspInset).toNearestInt());
}

void EffectsInspection::paint(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    if (showsPage())
    {
        float y = headerBottom();
        if (model.loading)
        {
            ring.paint(g, { width / 2.0f, y + 20.0f }, 24.0f, 3.0f, juce::Colour(0xFFF4F4F4));
            y += 40.0f;
        }
        for (const auto& p : model.params)
        {
            const juce::Rectangle<float> card(inspInset, y, width - 2 * inspInset, inspCardHeight);
            g.setColour(juce::Colours::white.withAlpha(0.06f));
            g.fillRoundedRectangle(card, 12.0f);
            g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.6f));
            g.setFont(juce::Font(11.0f));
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
        g.drawFittedText(ui::tr("No effects"), getLocalBounds(), juce::Justification::centred, 1);
        return;
    }
    for (std::size_t i = 0; i < model.names.size(); ++i)
    {
        const auto row = rowBounds(i);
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

void EffectsInspection::mouseUp(const juce::MouseEvent& e)
{
    if (showsPage() || ! onOpen || e.mouseWasDraggedSinceMouseDown())
        return;
    for (std::size_t i = 0; i < model.names.size(); ++i)
        if (rowBounds(i).contains(e.position))
        {
            onOpen(static_cast<std::int64_t>(i));
            return;
        }
}

} // namespace tramelo::widgets
