/*
 * Builds the add menu as a glass card stacking its rows from top to bottom, together with the
 * tappable row and the count badge a row can carry. Ownership runs downwards: the menu holds the
 * row views, a row is a glass button around one content component, and that content holds the
 * icon, the texts and the count. Height, layout and separator lines are all derived from the same
 * row margins, so a change to one of the three sums has to be made in the others.
 */
#include "app/screens/audio_editor/dock/editor_add_menu_standin.h"

#include "app/ui/glass_painter.h"
#include "app/ui/kit_text.h"
#include "app/widgets/editor_panel_ui.h"

#include <algorithm>

namespace tramelo::widgets
{
inline namespace add_menu_standin
{
namespace
{
// Icon, title over subtitle, and the count at the right end.
class AddMenuRowContent final : public juce::Component
{
public:
    AddMenuRowContent(std::unique_ptr<juce::Component> i, const juce::String& t, const juce::String& s, std::unique_ptr<EditorAddMenuCount> c)
        : icon(std::move(i)), title(t, { 14.0f, true }), subtitle(s, { 11.5f, false, EditorChromeColours::offWhite.withAlpha(0.7f) }), count(std::move(c))
    {
        // The content covers the button it sits in, so it lets clicks fall through; otherwise the
        // row's onTap would not be reached.
        setInterceptsMouseClicks(false, false);
        for (auto* part : std::initializer_list<juce::Component*> { icon.get(), &title, &subtitle, count.get() })
            if (part != nullptr)
                addAndMakeVisible(*part);
    }
    EditorAddMenuCount* countView() noexcept { return count.get(); }
    void resized() override
    {
        auto box = getLocalBounds().reduced(12, 0);
        if (icon != nullptr)
            icon->setBounds(box.removeFromLeft(22).withSizeKeepingCentre(22, 22));
        // This gap is taken even without an icon, so the text of such a row starts 12 px in from
        // the content's padding.
        box.removeFromLeft(12);
        if (count != nullptr)
            count->setBounds(box.removeFromRight(juce::roundToInt(count->getPreferredWidth())).withSizeKeepingCentre(
                juce::roundToInt(count->getPreferredWidth()), 24));
        // With a subtitle the two 18 px lines are centred as one 36 px block; without one the
        // title is centred alone and the subtitle is left with no height.
        const bool two = subtitle.getText().isNotEmpty();
        auto lines = box.withSizeKeepingCentre(box.getWidth(), two ? 36 : 18);
        title.setBounds(lines.removeFromTop(18));
        subtitle.setBounds(lines);
    }

private:
    std::unique_ptr<juce::Component> icon;
    ui::KitText title, subtitle;
    std::unique_ptr<EditorAddMenuCount> count;
};

EditorGlassButton::Look rowLook(bool selected)
{
    EditorGlassButton::Look look;
    look.radius = 14.0f;
    look.fill = selected ? juce::Colour(0x33F4F4F4) : juce::Colours::transparentBlack;
    look.fillChangeMs = 120;
    look.selected = selected;
    look.centreContent = false;
    return look;
}
} // namespace

EditorAddMenuCount::EditorAddMenuCount(std::int64_t count, bool h) : label(juce::String(count)), highlighted(h)
{
    EditorGroupingCountBadge::Options options;
    options.label = label;
    options.highlighted = highlighted;
    badge = std::make_unique<EditorGroupingCountBadge>(options);
    addAndMakeVisible(*badge);
    setInterceptsMouseClicks(false, false);
    setTitle(label);
}

// Defined here because the header only forward-declares the badge's type, and unique_ptr needs the
// complete type to delete it.
EditorAddMenuCount::~EditorAddMenuCount() = default;
float EditorAddMenuCount::getPreferredWidth() const { return badge->getPreferredWidth(); }
void EditorAddMenuCount::resized() { badge->setBounds(getLocalBounds()); }

EditorAddMenuAction::EditorAddMenuAction(Options o)
    : EditorGlassButton(std::make_unique<AddMenuRowContent>(std::move(o.icon), o.title, o.subtitle, std::move(o.count)), rowLook(o.selected),
                        std::move(o.onTap)),
      title(o.title), subtitle(o.subtitle)
{
    // The cast holds because the constructor passes an AddMenuRowContent to the base. The pointer
    // does not own the count and is null for a row without one.
    count = static_cast<AddMenuRowContent&>(getContent()).countView();
    setTitle(title);
    setDescription(subtitle);
}

EditorAddMenu::EditorAddMenu(bool visible, float width, float maxH, std::vector<Row> r) : rows(std::move(r)), maxHeight(maxH)
{
    setComponentID("editor_add_menu");
    for (auto& row : rows)
        addAndMakeVisible(*row.view);
    setVisible(visible);
    // Sizing comes after the rows are added, since it triggers resized(), which places them. The
    // height limit shortens the card but not its rows.
    setSize(juce::roundToInt(width), juce::roundToInt(std::min(maxHeight, getContentHeight())));
}

float EditorAddMenu::getContentHeight() const noexcept
{
    float h = 0.0f;
    // The extra 1 is the separator before each row but the first: two rows with default margins
    // need 58 + 59 = 117.
    for (std::size_t i = 0; i < rows.size(); ++i)
        h += (i > 0 ? 1.0f : 0.0f) + rows[i].topMargin + rowHeight + rows[i].bottomMargin;
    return h;
}

void EditorAddMenu::paint(juce::Graphics& g)
{
    ui::GlassPainter::paint(g, getLocalBounds().toFloat(), ui::GlassStyle::editor(juce::Colour(0x59F4F4F4), 20.0f));
    g.setColour(juce::Colours::white.withAlpha(0.16f));
    for (std::size_t i = 1; i < rows.size(); ++i)
    {
        // Works back from the row's laid-out top to the pixel reserved for the line: a second row
        // at y 65 with a top margin of 6 gets its line at 58, where the first row ends.
        const float y = static_cast<float>(rows[i].view->getY()) - rows[i].topMargin - 1.0f;
        g.fillRect(16.0f, y, static_cast<float>(getWidth()) - 32.0f, 1.0f);
    }
}

void EditorAddMenu::resized()
{
    float y = 0.0f;
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = rows[i];
        y += (i > 0 ? 1.0f : 0.0f) + row.topMargin;
        row.view->setBounds(
            juce::Rectangle<float>(row.sideMargin, y, static_cast<float>(getWidth()) - 2.0f * row.sideMargin, rowHeight).toNearestInt());
        y += rowHeight + row.bottomMargin;
    }
}

} // namespace add_menu_standin
} // namespace tramelo::widgets
