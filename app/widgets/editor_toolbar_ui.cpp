/*
 * Builds the pieces of the editor's top toolbar: glass surfaces, round and pill buttons, panel
 * tabs, a value readout, a monitor group, the project header and a wrapping grid of time signature
 * choices. Containers own their children through unique pointers and keep plain pointers to those
 * they place again in resized(). Constructors create the children first and call setSize last,
 * because JUCE runs resized() from inside it. State comes in through Options structs, and paint
 * and accessibility code read it from there, so a change of state has to be followed by a repaint.
 * Taps leave through the callbacks held in those structs.
 */
#include "app/widgets/editor_toolbar_ui.h"

#include "app/ui/corner_path.h"
#include "app/ui/glass_painter.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/media_settings.h"
#include "app/ui/owning_row.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/ui/window_drag_exclusion.h"
#include "app/widgets/asset_image.h"
#include "app/widgets/halo.h"
#include "embedding/common/required_services.h"

#include <cmath>

namespace tramelo::widgets
{
namespace
{
using EditorChromeColours::editorBlue;
using EditorChromeColours::offWhite;

// The leading 0x33 is the alpha, 51 of 255 or 0.2, so whatever lies behind the glass stays mostly
// visible.
const juce::Colour toolbarTint(0x33F4F4F4);

using ui::OwningRow;

// Buttons of the top bar show no tooltip on hover: the text reaches
// accessibility only.
void describe(juce::Component& c, const juce::String& tooltip, const juce::String& identifier)
{
    c.setDescription(tooltip);
    c.setTitle(tooltip);
    // An empty identifier leaves the present component ID alone instead of clearing it. The tab
    // segments rely on this and pass none.
    if (identifier.isNotEmpty())
        c.setComponentID(identifier);
}
} // namespace

float EditorToolbarStyle::surfaceHeight(float textScale) noexcept
{
    // Two text lines that grow with the text scale plus 11 fixed units, but not below 48. At scale
    // 1 the sum is 18 + 14 + 11 = 43, so 48 is returned; at 1.5 it is 27 + 21 + 11 = 59.
    return juce::jmax(48.0f, 18.0f * textScale + 14.0f * textScale + 11.0f);
}

// ---------------------------------------------------------------- surfaces

EditorToolbarSurface::EditorToolbarSurface(std::unique_ptr<juce::Component> c, float alpha, float r) : child(std::move(c)), fillAlpha(alpha), radius(r)
{
    // Marked so that a press on the surface is kept out of window dragging.
    ui::WindowDragExclusion::mark(*this);
    addAndMakeVisible(*child);
}

void EditorToolbarSurface::paint(juce::Graphics& g)
{
    ui::GlassPainter::paint(g, getLocalBounds().toFloat(), ui::GlassStyle::editor(offWhite.withAlpha(fillAlpha), radius));
}

void EditorToolbarSurface::resized() { child->setBounds(getLocalBounds()); }

void EditorVisualizerSurface::paint(juce::Graphics& g)
{
    // An empty area would ask for an image without pixels, so nothing is drawn until the component
    // has a size.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // Kept in the screen's own pixels, so a denser screen gets a glass as sharp as one drawn there.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Rounded outwards so that a part-covered pixel still gets image under it: 101 x 48 at scale
    // 1.5 is 151.5 x 72, which becomes 152 x 72.
    const auto pixels = (getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    const auto& shown = glass.of(scale, pixels, [&](juce::Graphics& drawn) {
        // The base class paints in component units, so the context is scaled first and the drawing
        // then fills the pixel-sized image.
        drawn.addTransform(juce::AffineTransform::scale(scale));
        // The qualified name calls the base version. A plain paint(drawn) would be virtual, land
        // back in this override and recurse.
        EditorToolbarSurface::paint(drawn);
    });
    // Its buffered slot clears under it, so the copy is the glass itself.
    g.setOpacity(1.0f);
    // Undoes the scale so that one image pixel falls on one screen pixel and the glass keeps its
    // component size.
    g.drawImageTransformed(shown, juce::AffineTransform::scale(1.0f / scale));
}

EditorToolbarDivider::EditorToolbarDivider()
{
    // The line takes no clicks, so a press on it goes to whatever lies beneath.
    setInterceptsMouseClicks(false, false);
    setSize(1, juce::roundToInt(height));
}

void EditorToolbarDivider::paint(juce::Graphics& g) { g.fillAll(juce::Colours::white.withAlpha(0.16f)); }

EditorEditingToolsDivider::EditorEditingToolsDivider() { setSize(1, juce::roundToInt(std::ceil(height))); }

EditorEditingToolsSurface::EditorEditingToolsSurface(std::unique_ptr<juce::Component> c) : child(std::move(c))
{
    // Children never paint outside their parent's box: the clip is JUCE's own.
    addAndMakeVisible(*child);
}

void EditorEditingToolsSurface::resized() { child->setBounds(getLocalBounds()); }

// ---------------------------------------------------------------- buttons

EditorToolbarAction::EditorToolbarAction(std::unique_ptr<juce::Component> child, Options o)
    : EditorGlassButton(std::move(child), {}, o.onTap), options(std::move(o))
{
    // The base class received a copy of onTap before o was moved into options. Bases are
    // initialised before members, so that order holds however the initialiser list is written.
    Look look;
    // A transparent button gets no tint at all, which lets it sit on a bar that already paints its
    // own glass, as the settings button does.
    look.glassTint = options.transparent ? std::nullopt : std::optional<juce::Colour>(toolbarTint);
    look.radius = options.radius;
    // Its icon views centre themselves in the whole button.
    look.centreContent = false;
    setLook(look);
    setOnLongPress(options.onLongPress);
    describe(*this, options.tooltip, options.identifier);
    ui::WindowDragExclusion::mark(*this);
    setSize(juce::roundToInt(options.width), juce::roundToInt(options.height));
}

EditorToolbarCircle::EditorToolbarCircle(std::unique_ptr<juce::Component> i, Options o) : icon(std::move(i))
{
    // The icon covers the whole circle, so it must let clicks through or mouseUp here would not
    // see them.
    icon->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*icon);
    if (auto* kit = dynamic_cast<ui::KitIconView*>(icon.get()))
        ownColour = kit->getColour();
    highlight.onValue = [this](float) { repaint(); };
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    setAccessible(true);
    ui::WindowDragExclusion::mark(*this);
    // Runs last because it sizes the circle and recolours the icon, both of which need the icon to
    // be in place.
    update(std::move(o));
}

EditorToolbarCircle::~EditorToolbarCircle() = default;

void EditorToolbarCircle::update(Options o)
{
    // A circle is always shown, so one without an action would be a dead button.
    requireServices("A toolbar circle", { { static_cast<bool>(o.onTap), "onTap" } });
    // Read before the new options overwrite the old ones; afterwards there would be nothing to
    // compare the new state with.
    const bool wasActive = options.active;
    // The width is still zero only before the first sizing, so this tells the constructor's call
    // from later ones. The first call jumps straight to its highlight, and later calls animate
    // only when the active flag changes.
    const bool first = getWidth() == 0;
    options = std::move(o);
    describe(*this, options.tooltip, options.identifier);
    // The component may be larger than the circle it draws. With a size of 40 and an extent of 48,
    // paint leaves 4 units free on each side that still take taps. Without an extent both are
    // equal.
    const auto extent = options.extent.value_or(options.size);
    setSize(juce::roundToInt(extent), juce::roundToInt(extent));
    if (first)
        highlight.setValue(options.active ? 1.0f : 0.0f);
    else if (wasActive != options.active)
        highlight.animateTo(options.active ? 1.0f : 0.0f, editorAnimationMs(highlightMs), ui::Curves::easeOut);
    recolourIcon();
    repaint();
}

void EditorToolbarCircle::recolourIcon()
{
    // The two icon kinds go back to normal differently: an asset icon drops its tint and shows its
    // own colours, while a kit icon needs its remembered colour set again.
    if (auto* asset = dynamic_cast<EditorAssetIcon*>(icon.get()))
        asset->setTint(options.active ? std::optional<juce::Colour>(editorBlue) : std::nullopt);
    else if (auto* kit = dynamic_cast<ui::KitIconView*>(icon.get()))
        kit->setColour(options.active ? editorBlue : ownColour.value_or(offWhite));
}

void EditorToolbarCircle::paint(juce::Graphics& g)
{
    // Uses size, not the component's bounds, so a larger extent does not enlarge the glass.
    const auto circle = getLocalBounds().toFloat().withSizeKeepingCentre(options.size, options.size);
    ui::GlassPainter::paint(g, circle, ui::GlassStyle::editor(toolbarTint, options.size * 0.5f));
    if (const auto v = highlight.value(); v > 0.0f)
    {
        // The animation value scales the opacity: halfway through, the disc has alpha 0.4, and at
        // the end 0.8. The disc is inset by 3 units, so a ring of glass stays visible around it.
        g.setColour(offWhite.withAlpha(0.8f * v));
        g.fillEllipse(circle.reduced(3.0f));
    }
}

void EditorToolbarCircle::resized() { icon->setBounds(getLocalBounds()); }

void EditorToolbarCircle::mouseUp(const juce::MouseEvent& e)
{
    if (ui::isPrimaryTapOn(*this, e))
        options.onTap();
}

std::unique_ptr<juce::AccessibilityHandler> EditorToolbarCircle::createAccessibilityHandler()
{
    struct Handler : juce::AccessibilityHandler
    {
        explicit Handler(EditorToolbarCircle& c)
            : AccessibilityHandler(c, juce::AccessibilityRole::button, juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, [&c] {
                                       // Reads the callback through the circle at the moment of
                                       // the press, so an action replaced by update() takes effect
                                       // without a new handler.
                                       c.options.onTap();
                                   })),
              circle(c)
        {
        }
        juce::AccessibleState getCurrentState() const override
        {
            // Selectable is reported in both states, so a screen reader can tell an inactive
            // toggle from a plain button.
            auto state = AccessibilityHandler::getCurrentState().withSelectable();
            return circle.options.active ? state.withSelected() : state;
        }
        juce::String getHelp() const override { return circle.options.tooltip; }
        EditorToolbarCircle& circle;
    };
    return std::make_unique<Handler>(*this);
}

EditorToolbarSegment::EditorToolbarSegment(std::unique_ptr<juce::Component> child, Options o)
    : EditorGlassButton(std::move(child), {}, o.onTap), options(std::move(o))
{
    Look look;
    look.radius = options.radius;
    // The inactive fill is fully transparent, and paint() then returns early, so an unselected tab
    // shows just the surface behind it.
    look.fill = options.active ? offWhite.withAlpha(0.8f) : juce::Colours::transparentBlack;
    look.fillChangeMs = editorAnimationMs(EditorToolbarCircle::highlightMs);
    look.padding = options.margin.value_or(ui::EdgeInsets::all(options.inset));
    look.selected = options.active;
    setLook(look);
    describe(*this, options.tooltip, {});
    setSize(juce::roundToInt(options.width), juce::roundToInt(options.height));
}

void EditorToolbarSegment::paint(juce::Graphics& g)
{
    // Transparent glass: only the highlight box, with its own corners.
    const auto fill = currentFill();
    if (fill.isTransparent())
        return;
    // The box comes from the segment's own options and not from the padding in its look. The panel
    // tabs can therefore replace that padding to move the label without moving the highlight.
    const auto box = options.margin.value_or(ui::EdgeInsets::all(options.inset)).deflate(getLocalBounds().toFloat());
    g.setColour(fill);
    g.fillPath(ui::cornerPath(box, options.borderRadius));
}

// ---------------------------------------------------------------- panel tabs

juce::String EditorToolbarPanelTabs::tooltipFor(const juce::String& label, bool selected)
{
    // The placeholder is filled in after translation, so the lookup key stays the same for every
    // label and a translation may put the label anywhere in the sentence.
    return (selected ? ui::tr("Hide {label} panel") : ui::tr("Show {label} panel")).replace("{label}", label);
}

EditorToolbarPanelTabs::EditorToolbarPanelTabs(float width, std::array<juce::String, 3> labels, std::optional<int> selectedIndex,
                                               std::function<void(int)> onSelected)
{
    // The tabs are always shown, so without an action each would be a dead button.
    requireServices("The panel tabs", { { static_cast<bool>(onSelected), "onSelected" } });
    auto row = std::make_unique<OwningRow>();
    for (int i = 0; i < 3; ++i)
    {
        // An empty optional equals no index, so without a selection all three tabs are drawn
        // inactive.
        const bool selected = selectedIndex == i;
        if (i > 0)
        {
            dividers[static_cast<std::size_t>(i - 1)] = &row->add(std::make_unique<EditorToolbarDivider>());
        }
        ui::KitText::Style text;
        text.size = 12.0f;
        text.semibold = true;
        text.lineHeight = 1.0f;
        text.colour = selected ? editorBlue : offWhite.withAlpha(0.78f);
        text.justification = juce::Justification::centred;
        text.singleLineShrinkToFit = true;
        EditorToolbarSegment::Options o;
        o.tooltip = tooltipFor(labels[static_cast<std::size_t>(i)], selected);
        // Each tab holds its own copy of the callback and its index. The selected tab reports its
        // index too, which leaves it to the receiver to close the panel, as its tooltip announces.
        o.onTap = [onSelected, i] { onSelected(i); };
        o.width = (width - 2.0f) / 3.0f;
        o.height = height;
        o.active = selected;
        o.radius = 12.0f;
        // Only the outer ends of the group are rounded: the first tab gets 22 on its left corners,
        // the last on its right ones, and the middle tab none.
        const float left = i == 0 ? 22.0f : 0.0f, right = i == 2 ? 22.0f : 0.0f;
        o.borderRadius = { left, right, right, left };
        auto segment = std::make_unique<EditorToolbarSegment>(std::make_unique<ui::KitText>(labels[static_cast<std::size_t>(i)], text), o);
        // Starts from the look the segment built for itself, so fill, radius and selected state
        // survive while label colour, centring and padding are replaced.
        segment->setLook([&] {
            auto look = segment->getLook();
            look.contentColour = text.colour;
            look.centreContent = false;
            look.padding = ui::EdgeInsets::symmetric(6.0f, 0.0f);
            return look;
        }());
        segments[static_cast<std::size_t>(i)] = &row->add(std::move(segment));
    }
    // Ownership of the row passes to the surface here. The pointers in segments and dividers stay
    // valid because the components themselves do not move, and they last as long as the surface.
    surface = std::make_unique<EditorToolbarSurface>(std::move(row), 0.2f, 24.0f);
    addAndMakeVisible(*surface);
    setSize(juce::roundToInt(width), juce::roundToInt(height));
}

void EditorToolbarPanelTabs::resized()
{
    surface->setBounds(getLocalBounds());
    // Two dividers of one unit are taken off before the split. A width of 302 gives tabs of 100 at
    // x = 0, 101 and 202, with dividers at 100 and 201.
    const auto segmentWidth = (static_cast<float>(getWidth()) - 2.0f) / 3.0f;
    float x = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        if (i > 0)
        {
            auto* d = dividers[static_cast<std::size_t>(i - 1)];
            d->setBounds(juce::Rectangle<float>(x, (height - EditorToolbarDivider::height) * 0.5f, 1.0f, EditorToolbarDivider::height).toNearestInt());
            x += 1.0f;
        }
        segments[static_cast<std::size_t>(i)]->setBounds(juce::Rectangle<float>(x, 0.0f, segmentWidth, height).toNearestInt());
        x += segmentWidth;
    }
}

// ---------------------------------------------------------------- value

EditorToolbarValue::EditorToolbarValue(Options o) : options(std::move(o))
{
    setBufferedToImage(true); // its own repaint layer
    setInterceptsMouseClicks(false, false);
    setSize(juce::roundToInt(options.width), 48);
    updateTitle();
}

// What a screen reader reads: the value, then its caption ("120 BPM").
void EditorToolbarValue::updateTitle()
{
    // The trim removes the space that would be left over when the value or the caption is empty.
    setTitle((options.value + " " + options.caption).trim());
}

void EditorToolbarValue::setTexts(const juce::String& value, const juce::String& caption)
{
    // Unchanged texts return early, so a caller may send the same value repeatedly without causing
    // repaints of the buffered image.
    if (value == options.value && caption == options.caption)
        return;
    options.value = value;
    options.caption = caption;
    updateTitle();
    repaint();
}

void EditorToolbarValue::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced(5.0f, 0.0f);
    const juce::Font valueFont(options.valueSize, juce::Font::bold);
    const juce::Font captionFont(options.captionSize, juce::Font::bold);
    const bool withCaption = options.caption.isNotEmpty();
    const auto columnHeight = options.valueSize + (withCaption ? 3.0f + options.captionSize : 0.0f);
    // Shrunk to fit: the column scales down when it is wider or taller than the box.
    const auto widest = juce::jmax(valueFont.getStringWidthFloat(options.value), withCaption ? captionFont.getStringWidthFloat(options.caption) : 0.0f);
    // The smallest of three limits wins, and 1 stops short text from being enlarged. With 50 units
    // of width and text 100 wide the scale is 0.5. The guards avoid dividing by zero when the text
    // is empty or the column has no height.
    const auto scale = juce::jmin(1.0f, widest > 0.0f ? area.getWidth() / widest : 1.0f, area.getHeight() / juce::jmax(1.0f, columnHeight));
    auto column = area.withSizeKeepingCentre(area.getWidth(), columnHeight * scale);
    g.setColour(offWhite);
    g.setFont(valueFont.withHeight(options.valueSize * scale));
    g.drawText(options.value, column.removeFromTop(options.valueSize * scale), juce::Justification::centred, false);
    if (withCaption)
    {
        // The gap shrinks with the text, so value, gap and caption add up exactly to the scaled
        // column and the caption takes what remains.
        column.removeFromTop(3.0f * scale);
        g.setColour(offWhite.withAlpha(0.58f));
        g.setFont(captionFont.withHeight(options.captionSize * scale));
        g.drawText(options.caption, column, juce::Justification::centred, false);
    }
}

// ---------------------------------------------------------------- monitor group

bool EditorToolbarMonitorGroup::showsVisualizer(bool c, float width) noexcept
{
    // The visualizer needs at least 24 units after the slot and the gap. If those were 80 and 8,
    // it would appear from a width of 112.
    const bool compactNow = isCompact(c, width);
    return width >= slotWidth(compactNow) + gap(compactNow) + 24.0f;
}

EditorToolbarMonitorGroup::EditorToolbarMonitorGroup(bool c, SlotBuilder b, std::unique_ptr<juce::Component> v, float height)
    : compact(c), slotBuilder(std::move(b)), visualizer(std::move(v))
{
    visualizer->setComponentID("editor_top_analyzer_slot");
    visualizer->setBufferedToImage(true);
    // Added hidden, since only resized() knows whether there is room for it.
    addChildComponent(*visualizer);
    // The width is normally still zero here, so resized() returns early and the slot is not built
    // until a parent gives a real width.
    setSize(getWidth(), juce::roundToInt(height));
}

void EditorToolbarMonitorGroup::resized()
{
    if (getWidth() <= 0)
        return; // not laid out yet: the slot is built for a real width
    const auto w = static_cast<float>(getWidth());
    const bool compactNow = isCompact(compact, w);
    // The slot is rebuilt only when the compact state flips. Other resizes keep the existing slot
    // along with anything it holds.
    if (builtCompact != compactNow)
    {
        builtCompact = compactNow;
        slot = slotBuilder(compactNow, slotWidth(compactNow));
        slot->setComponentID("editor_top_tempo_slot");
        addAndMakeVisible(*slot);
    }
    const auto s = slotWidth(compactNow);
    const auto h = static_cast<float>(getHeight());
    // The slot's own width, shrunk to fit and aligned left.
    const auto box = juce::jmin(s, w);
    // Clears the scale of an earlier, narrower layout; otherwise the slot would stay shrunk after
    // the group grows again.
    slot->setTransform({});
    slot->setBounds(0, 0, juce::roundToInt(s), getHeight());
    // Scales both axes alike and centres the result vertically. A slot of 100 in a width of 80 and
    // a height of 48 is scaled by 0.8 to 38.4 high and moved down by 4.8.
    if (box < s)
        slot->setTransform(juce::AffineTransform::scale(box / s, box / s).translated(0.0f, h * (1.0f - box / s) * 0.5f));
    // Passes the original flag, since showsVisualizer works out the compact state from the width
    // itself.
    const bool show = showsVisualizer(compact, w);
    visualizer->setVisible(show);
    if (show)
    {
        const auto x = s + gap(compactNow);
        visualizer->setBounds(juce::Rectangle<float>(x, 0.0f, w - x, h).toNearestInt());
    }
}

// ---------------------------------------------------------------- headers

EditorLeadingHeader::EditorLeadingHeader(float width, float height, std::function<std::unique_ptr<juce::Component>(float)> builder)
    : content(builder(width))
{
    // The builder ran once, for the width given at construction. A later resize stretches this
    // content but does not build it again.
    addAndMakeVisible(*content);
    setSize(juce::roundToInt(width), juce::roundToInt(height));
}

void EditorLeadingHeader::resized() { content->setBounds(getLocalBounds()); }

EditorAssetIcon::EditorAssetIcon(const juce::String& path, float w, float h, juce::Point<float> o)
    : original(AssetImage::loadDrawable(path)), width(w), height(h), offset(o)
{
    setInterceptsMouseClicks(false, false);
    setAccessible(false);
}

void EditorAssetIcon::setTint(std::optional<juce::Colour> t)
{
    if (t == tint)
        return;
    tint = t;
    shown.reset();
    if (tint.has_value() && original != nullptr)
    {
        // Every tint starts from a fresh copy of the original. Recolouring an already tinted copy
        // would find no white left to replace, and clearing the tint could not restore the first
        // colours.
        shown = original->createCopy();
        shown->replaceColour(juce::Colours::white, *tint);
        shown->replaceColour(offWhite, *tint);
    }
    repaint();
}

void EditorAssetIcon::paint(juce::Graphics& g)
{
    auto* image = shown != nullptr ? shown.get() : original.get();
    // A drawing that could not be loaded leaves the icon blank.
    if (image == nullptr)
        return;
    const auto box = getLocalBounds().toFloat().withSizeKeepingCentre(width, height) + offset;
    AssetImage::drawWithin(g, *image, box);
}

namespace
{
// The project's name, centred, cut with an ellipsis after its lines.
class ProjectTitle : public juce::Component
{
public:
    ProjectTitle(juce::String n, int lines) : name(std::move(n)), maxLines(lines)
    {
        setInterceptsMouseClicks(false, false);
        setComponentID("editor_project_title_section");
        setDescription(name);
        setTitle(name);
    }
    void setName(const juce::String& n)
    {
        if (n == name)
            return;
        name = n;
        setDescription(name);
        setTitle(name);
        repaint();
    }
    void paint(juce::Graphics& g) override
    {
        g.setColour(offWhite);
        g.setFont(juce::Font(12.0f, juce::Font::bold));
        // The last argument is the smallest horizontal scale; at 1 the letters are not squeezed,
        // and a long name is wrapped and then cut instead.
        g.drawFittedText(name, getLocalBounds().reduced(8, 0), juce::Justification::centred, maxLines, 1.0f);
    }

private:
    juce::String name;
    int maxLines;
};

// The title, a divider and the settings button in one row.
class TitleRow : public OwningRow
{
public:
    void resized() override
    {
        auto b = getLocalBounds();
        // Without a settings button the title has the whole bar.
        if (getNumChildComponents() == 3)
        {
            // Relies on the order in which the header adds the children: title, divider, settings.
            // Taking from the right in a bar of 300 puts settings at 252 and the divider at 251,
            // and the title keeps the first 251.
            getChildComponent(2)->setBounds(b.removeFromRight(48));
            getChildComponent(1)->setBounds(b.removeFromRight(1).withSizeKeepingCentre(1, juce::roundToInt(EditorToolbarDivider::height)));
        }
        getChildComponent(0)->setBounds(b);
    }
};
} // namespace

void EditorProjectHeader::setProjectName(const juce::String& name)
{
    options.projectName = name;
    // The cast is unchecked. It holds because the constructor points title at a ProjectTitle and
    // nothing here assigns it again.
    static_cast<ProjectTitle*>(title)->setName(name);
}

EditorProjectHeader::EditorProjectHeader(Options o, MixChangeHighlighter& highlighter) : options(std::move(o))
{
    // The Back circle is always shown.
    requireServices("The project header", { { static_cast<bool>(options.onBack), "onBack" } });
    // Decided once from the width in the options, so a later resize does not change how many lines
    // the title may use.
    const bool compactNow = isCompact(options.compact, options.width);
    EditorToolbarCircle::Options b;
    b.tooltip = options.backTooltip;
    b.identifier = "daw.navigation.back";
    b.onTap = options.onBack;
    b.size = options.height;
    back = std::make_unique<EditorToolbarCircle>(std::make_unique<EditorAssetIcon>("assets/daw/editor_back.svg", 10.0f, 18.0f, juce::Point<float>(-1.0f, 0.0f)), b);
    // The key names the button for the screen's tests and tools; a component
    // has one id, so the key takes the identifier's place.
    if (options.backKey.isNotEmpty())
        back->setComponentID(options.backKey);
    addAndMakeVisible(*back);

    auto row = std::make_unique<TitleRow>();
    title = &row->add(std::make_unique<ProjectTitle>(options.projectName, titleMaxLines(compactNow)));
    if (! options.onSettings)
    {
        // A settings button with nothing to open stays out of the bar.
        bar = std::make_unique<EditorToolbarSurface>(std::move(row), 0.2f, 24.0f);
        addAndMakeVisible(*bar);
        setSize(juce::roundToInt(options.width), juce::roundToInt(options.height));
        return;
    }
    row->add(std::make_unique<EditorToolbarDivider>());

    EditorToolbarAction::Options s;
    s.tooltip = options.settingsTooltip;
    s.identifier = "daw.project_settings";
    s.onTap = options.onSettings;
    s.width = 48.0f;
    s.height = options.height;
    s.radius = 24.0f;
    s.transparent = true;
    auto settingsButton = std::make_unique<EditorToolbarAction>(std::make_unique<EditorAssetIcon>("assets/daw/editor_settings.svg", 18.0f, 18.0f), s);
    // Taken before the button is moved into its halo, because the unique pointer is empty
    // afterwards. The row owns the halo, and the halo the button.
    settings = settingsButton.get();
    options.settingsKey.attach(*settings);
    row->add(std::make_unique<Halo>(highlighter, HaloKey("tutorial:project_settings"), std::move(settingsButton), 24.0f));

    bar = std::make_unique<EditorToolbarSurface>(std::move(row), 0.2f, 24.0f);
    addAndMakeVisible(*bar);
    setSize(juce::roundToInt(options.width), juce::roundToInt(options.height));
}

void EditorProjectHeader::resized()
{
    auto b = getLocalBounds().toFloat();
    back->setTopLeftPosition(0, 0);
    // The Back circle is as wide as the header is high, followed by a gap of 10. At 300 x 48 the
    // bar starts at 58 and is 242 wide; when there is no room its width stops at zero.
    b.removeFromLeft(options.height + 10.0f);
    bar->setBounds(b.withWidth(juce::jmax(0.0f, static_cast<float>(getWidth()) - options.height - 10.0f)).toNearestInt());
}

// ---------------------------------------------------------------- time signatures

int EditorTimeSignatureChoices::columns(float width, int count) noexcept
{
    if (! std::isfinite(width))
        return count;
    // Counts whole cells without gaps, so the gaps shrink before a column is dropped. With a cell
    // of 50, a width of 220 gives 4 columns. At least one column remains even if it does not fit,
    // and the inner maximum keeps the limits in order when there are no children.
    return juce::jlimit(1, juce::jmax(count, 1), static_cast<int>(std::floor(width / cell)));
}

float EditorTimeSignatureChoices::spacing(float width, int cols) noexcept
{
    if (cols <= 1 || ! std::isfinite(width))
        return cols <= 1 ? 0.0f : 6.0f;
    // Shares the leftover width among the gaps, up to 6 each. With 4 cells of 50, a width of 210
    // gives 10 / 3, about 3.3, while 220 would give 6.7 and is held at 6. One column returned
    // earlier, so the divisor is not zero.
    return juce::jlimit(0.0f, 6.0f, (width - cell * static_cast<float>(cols)) / static_cast<float>(cols - 1));
}

EditorTimeSignatureChoices::EditorTimeSignatureChoices(std::vector<std::unique_ptr<juce::Component>> c) : children(std::move(c))
{
    for (auto& child : children)
        addAndMakeVisible(*child);
}

void EditorTimeSignatureChoices::resized()
{
    const auto w = static_cast<float>(getWidth());
    const auto n = static_cast<int>(children.size());
    const auto cols = columns(w, n);
    const auto gapX = spacing(w, cols);
    float x = 0.0f, y = 0.0f, runHeight = 0.0f;
    int inRun = 0;
    for (auto& child : children)
    {
        // Wraps before placing a child, so a full last row opens no empty one after it. Five
        // children in three columns form rows of three and two.
        if (inRun == cols)
        {
            x = 0.0f;
            y += runHeight + runSpacing;
            runHeight = 0.0f;
            inRun = 0;
        }
        child->setTopLeftPosition(juce::roundToInt(x), juce::roundToInt(y));
        // Advances by the child's own width, not by the cell, so children must have their size
        // before this layout runs. It positions them but does not resize them.
        x += static_cast<float>(child->getWidth()) + gapX;
        runHeight = juce::jmax(runHeight, static_cast<float>(child->getHeight()));
        ++inRun;
    }
}

EditorTimeSignatureChoice::EditorTimeSignatureChoice(const juce::String& label, const juce::String& semanticsLabel, bool selected, std::function<void()> onTap)
    : EditorPopupButton(std::make_unique<ui::KitText>(label,
                                                      ui::KitText::Style { 12.0f, true, selected ? editorBlue : offWhite.withAlpha(0.74f), 1.0f,
                                                                           juce::Justification::centred, true }),
                        [&] {
                            // This lambda runs at once, while the constructor's parameters are
                            // still alive, so capturing them by reference and moving onTap out is
                            // fine.
                            Options o;
                            o.onPressed = std::move(onTap);
                            o.selected = selected;
                            o.color = selected ? juce::Colour(0xCCF4F4F4) : offWhite.withAlpha(0.12f);
                            o.width = 48.0f;
                            o.height = 44.0f;
                            return o;
                        }())
{
    if (! selected)
        applyEditorContentColour(getContent(), offWhite.withAlpha(0.74f));
    // Accessibility gets the separate wording here, while the button itself shows the short label.
    setTitle(semanticsLabel);
    setSize(48, 44);
}

} // namespace tramelo::widgets
