/*
 * Turns the timeline's tool settings into the entries of its two menus, and works out the menus'
 * widths, their position and the tool icons. The item functions read TimelineTools once and give
 * each entry a value, a height and a lambda that builds its row. The lambdas hold copies of label,
 * key and current state, so an open menu shows the settings as they were when its list was made.
 * MenuRow serves both menus; toolMenuItems puts a Divider before the grid toggle.
 */
#include "app/screens/audio_timeline_pro/timeline_tool_menus.h"

#include "app/l10n/l10n.h"
#include "app/ui/glass_painter.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/widgets/editor_toolbar_ui.h"

#include <algorithm>
#include <cmath>

namespace tramelo::timeline_menus
{
namespace
{
constexpr float iconGap = 12.0f;
constexpr float checkSize = 18.0f;

juce::String translated(const L10nContext& l10n, const char* english)
{
    // The translation is UTF-8, and juce::String's plain char constructor expects ASCII, so
    // accented labels need this explicit decoding.
    return juce::String::fromUTF8(L10n::translate(l10n, english).c_str());
}

// One row: an optional icon, the label (bold on the current entry) and a check mark on it.
class MenuRow : public juce::Component
{
public:
    // Takes ownership of the leading component, which may be null: quantize rows and the grid
    // toggle pass none. The key becomes the component ID and the label also the title.
    MenuRow(const std::string& key, std::unique_ptr<juce::Component> leading, const juce::String& label, bool current)
        : icon(std::move(leading)), text(label, textStyle(current))
    {
        setComponentID(key);
        setTitle(label);
        if (icon != nullptr)
            addAndMakeVisible(*icon);
        addAndMakeVisible(text);
        // The check exists only on the current row, and resized() tells the two cases apart by the
        // null pointer. addAndMakeVisible does not take ownership, so the member has to keep the
        // view alive.
        if (current)
            addAndMakeVisible(*(check = std::make_unique<ui::KitIconView>(ui::KitIcon::check, checkSize, ui::KitColours::offWhite)));
    }

    void resized() override
    {
        // The icon is cut from the left and the check from the right, and the label gets what
        // remains. A 176 px row with both leaves 176 - 16 - 12 - 18 = 130 px for the label;
        // without either it has the full width.
        auto b = getLocalBounds().toFloat();
        if (icon != nullptr)
        {
            const auto box = b.removeFromLeft(toolIconSize).withSizeKeepingCentre(toolIconSize, toolIconSize);
            icon->setBounds(box.toNearestInt());
            b.removeFromLeft(iconGap);
        }
        if (check != nullptr)
            check->setBounds(b.removeFromRight(checkSize).toNearestInt());
        // Measured only now because the label's height depends on the width left over. It is
        // capped at the row's height so that the centred box cannot stick out.
        const auto h = text.getPreferredHeight(b.getWidth());
        text.setBounds(b.withSizeKeepingCentre(b.getWidth(), std::min(h, b.getHeight())).toNearestInt());
    }

private:
    static ui::KitText::Style textStyle(bool current)
    {
        ui::KitText::Style s;
        s.size = 14.0f;
        s.semibold = current;
        s.singleLineShrinkToFit = true;
        return s;
    }

    std::unique_ptr<juce::Component> icon;
    ui::KitText text;
    std::unique_ptr<ui::KitIconView> check;
};

class Divider : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        g.setColour(ui::KitColours::offWhite.withAlpha(0.12f));
        g.fillRect(getLocalBounds().toFloat().withSizeKeepingCentre(static_cast<float>(getWidth()), 1.0f));
    }
};

// Select draws its pointer mirrored in the menu.
class MirroredIcon : public widgets::EditorAssetIcon
{
public:
    using widgets::EditorAssetIcon::EditorAssetIcon;
    void paint(juce::Graphics& g) override
    {
        // Flips around the vertical centre line, so x becomes width - x: at 16 px wide, 2 lands on
        // 14. The transform has to be added before the base class paints, as it affects only later
        // drawing.
        g.addTransform(juce::AffineTransform::scale(-1.0f, 1.0f, static_cast<float>(getWidth()) * 0.5f, 0.0f));
        widgets::EditorAssetIcon::paint(g);
    }
};
} // namespace

float toolMenuWidth(std::optional<float> anchorWidth) noexcept
{
    // The finite check matters because std::max would hand back a NaN given as its first argument.
    // An anchor of 200 gives 200; one of 120 gives 176.
    return anchorWidth.has_value() && std::isfinite(*anchorWidth) ? std::max(*anchorWidth, toolMenuMinWidth) : toolMenuMinWidth;
}

float quantizeMenuWidth(const juce::String& autoLabel)
{
    // A label 30 px wide gives 86 and so the minimum of 96; one of 50 px gives 106.
    return std::max(juce::Font(14.0f).getStringWidthFloat(autoLabel) + 56.0f, quantizeMenuMinWidth);
}

widgets::EditorMenuPosition positionBelow(juce::Rectangle<float> a, juce::Point<float> overlay) noexcept
{
    // The last two values are distances from the anchor's right and bottom edges to the overlay's,
    // not coordinates. An anchor at (100, 10) sized 80 by 30 in an 800 by 600 overlay gives 100,
    // 40, 620, 560.
    return { a.getX(), a.getBottom(), overlay.x - a.getRight(), overlay.y - a.getBottom() };
}

// The ids compared here have to stay equal to the strings TimelineTools::iconId returns; a tool
// whose id has no branch gets an empty path.
juce::String assetForIconId(const std::string& iconId)
{
    if (iconId == "near_me_outlined")
        return "assets/daw/tool_select.svg";
    if (iconId == "swap_horiz_rounded")
        return "assets/daw/tool_stretch.svg";
    if (iconId == "format_paint_outlined")
        return "assets/daw/tool_paint.svg";
    if (iconId == "content_cut")
        return "assets/daw/tool_cut.svg";
    if (iconId == "delete_outline")
        return "assets/daw/tool_delete.svg";
    if (iconId == "chat_bubble_outline")
        return "assets/daw/tool_comment.svg";
    return {};
}

// Comment uses an asset of its own instead of the one assetForIconId maps to its id, and pencil
// gets the mirrored class. The base class pointer lets the tint be set in one place for the three
// cases.
std::unique_ptr<juce::Component> buildToolIcon(TimelineTool tool, juce::Colour colour)
{
    std::unique_ptr<widgets::EditorAssetIcon> icon;
    if (tool == TimelineTool::comment)
        icon = std::make_unique<widgets::EditorAssetIcon>("assets/app_shell/comment-tool.svg", toolIconSize, toolIconSize);
    else if (tool == TimelineTool::pencil)
        icon = std::make_unique<MirroredIcon>(assetForIconId(TimelineTools::iconId(tool)), toolIconSize, toolIconSize);
    else
        icon = std::make_unique<widgets::EditorAssetIcon>(assetForIconId(TimelineTools::iconId(tool)), toolIconSize, toolIconSize);
    icon->setTint(colour);
    return icon;
}

std::vector<widgets::EditorGlassMenuItem<std::string>> toolMenuItems(const TimelineTools& tools, bool projectMutable, bool commentsAvailable, bool paintAvailable,
                                                                     const L10nContext& l10n)
{
    std::vector<widgets::EditorGlassMenuItem<std::string>> items;
    for (const auto tool : TimelineTools::allTools)
    {
        // Select and Comment pass this test while the project may not change. The checks below
        // still apply, so without comments Select is the only tool left.
        if (! projectMutable && tool != TimelineTool::pencil && tool != TimelineTool::comment)
            continue;
        // Without a comments controller the comment tool cannot be chosen: no dead entry.
        if (tool == TimelineTool::comment && ! commentsAvailable)
            continue;
        if (tool == TimelineTool::paint && ! paintAvailable)
            continue;
        const bool current = tool == tools.tool;
        const std::string value = TimelineTools::valueName(tool);
        const auto label = translated(l10n, TimelineTools::englishLabel(tool));
        // Captured by value because the builder can run after this function has returned, when
        // references to the loop's locals would dangle.
        items.push_back({ value, true, itemHeight, [value, label, tool, current] {
                             const auto colour = current ? juce::Colours::white : juce::Colours::white.withAlpha(0.7f);
                             return std::make_unique<MenuRow>("timeline_tool_menu_" + value, buildToolIcon(tool, colour), label, current);
                         } });
    }
    // The divider carries an empty value and false where the other entries have true.
    items.push_back({ std::string(), false, dividerHeight, [] { return std::make_unique<Divider>(); } });
    const auto grid = translated(l10n, "Foreground grid");
    const bool on = tools.foregroundGridEnabled;
    // Its value differs from the names valueName returns, so one string tells the toggle from a
    // tool. The bold label and check mark here mean that the grid is on.
    items.push_back({ toggleForegroundGrid, true, itemHeight,
                      [grid, on] { return std::make_unique<MenuRow>("timeline_foreground_grid_toggle", nullptr, grid, on); } });
    return items;
}

std::vector<widgets::EditorGlassMenuItem<std::int64_t>> quantizeMenuItems(const TimelineTools& tools, const L10nContext& l10n)
{
    std::vector<widgets::EditorGlassMenuItem<std::int64_t>> items;
    const auto autoLabel = translated(l10n, "Auto");
    const bool adaptive = tools.gridMode == TimelineGridMode::adaptive;
    // quantizeAuto is 0 and the presets start at 1, so the values cannot collide.
    items.push_back({ quantizeAuto, true, itemHeight,
                      [autoLabel, adaptive] { return std::make_unique<MenuRow>("timeline_quantize_menu_auto", nullptr, autoLabel, adaptive); } });
    for (const auto& preset : TimelineTools::quantizePresets)
    {
        // In adaptive mode the stored divisions are ignored and only "Auto" is marked. A fixed
        // grid whose divisions match no preset, such as 9, leaves the menu without a mark.
        const bool current = ! adaptive && tools.quantizeDivisionsPerBar == preset.divisions;
        const auto key = "timeline_quantize_menu_" + std::to_string(preset.divisions);
        const juce::String label(preset.label);
        items.push_back({ preset.divisions, true, itemHeight, [key, label, current] { return std::make_unique<MenuRow>(key, nullptr, label, current); } });
    }
    return items;
}

} // namespace tramelo::timeline_menus
