/*
 * Lays out and styles the parts of the editor's browser dialogs: chips, list rows, icon buttons, a
 * search field and a scrolling column. Chips and picker rows pair a content component, which
 * measures and places icon and text, with a shared button base that handles the presses. In these
 * contents the preferred size and resized() use the same paddings and gaps, so a change to one
 * needs the same change in the other. The search field takes its data through update(), which also
 * adds or removes its clear button, and reports back through callbacks that may replace the field
 * while they run.
 */
#include "app/widgets/editor_browser_ui.h"

#include "app/ui/kit_icon.h"
#include "app/ui/media_settings.h"
#include "app/widgets/editor_control_density.h"
#include "embedding/common/required_services.h"

#include <cmath>

namespace tramelo::widgets
{

EditorBoxDecoration EditorBrowserStyle::row(bool playing, bool selected)
{
    const auto white = EditorChromeColours::offWhite;
    EditorBoxDecoration d;
    d.radius = 10.0f;
    // Playing wins over selected for the fill; a row that is both looks like a playing one. The
    // border below is the same for either state.
    d.fill = playing ? juce::Colour(0x33F4F4F4) : selected ? white.withAlpha(0.12f) : juce::Colour(0x33090909);
    if (playing || selected)
        d.border = white.withAlpha(0.32f);
    return d;
}

namespace
{
// Icon, gap and a one-line label, as wide as they are.
class ChoiceContent : public juce::Component, public ui::PreferredWidth, public ui::PreferredHeight
{
public:
    explicit ChoiceContent(const EditorBrowserChoice::Options& o)
        : options(o), glyph(o.icon, o.iconSize, EditorChromeColours::offWhite), label(o.label, style(o))
    {
        // Clicks must pass through to the button that holds this content.
        setInterceptsMouseClicks(false, false);
        addAndMakeVisible(glyph);
        addAndMakeVisible(label);
    }

    static ui::KitText::Style style(const EditorBrowserChoice::Options& o)
    {
        ui::KitText::Style s;
        s.size = o.fontSize;
        s.semibold = true; // bold and semi-bold share the one bold face
        s.lineHeight = o.lineHeight.value_or(1.2f);
        s.justification = juce::Justification::centredLeft;
        return s;
    }

    float getPreferredWidth() const override
    {
        // With the default options this is 8 + 8 + 13 + 6 = 35 plus the text. The text width is
        // rounded up so that the label isn't left a fraction too narrow.
        return options.horizontalPadding * 2.0f + options.iconSize + options.gap
               + std::ceil(juce::Font(options.fontSize, juce::Font::bold).getStringWidthFloat(options.label));
    }
    float getPreferredHeight(float) const override { return juce::jmax(options.iconSize, options.fontSize * options.lineHeight.value_or(1.2f)); }

    void resized() override
    {
        // Takes off the same padding, icon and gap that getPreferredWidth() adds up, which leaves
        // the label its measured width.
        auto b = getLocalBounds().toFloat().reduced(options.horizontalPadding, 0.0f);
        glyph.setBounds(b.removeFromLeft(options.iconSize).toNearestInt());
        b.removeFromLeft(options.gap);
        label.setBounds(b.toNearestInt());
    }

private:
    EditorBrowserChoice::Options options;
    EditorChromeIconView glyph;
    ui::KitText label;
};
} // namespace

// The same options feed both the content and the panel. Both take them by const reference, so it
// doesn't matter which argument is evaluated first; moving them into one could empty them for the
// other.
EditorBrowserChoice::EditorBrowserChoice(Options o) : EditorPanelAction(std::make_unique<ChoiceContent>(o), panelOptions(o)) {}

EditorPanelAction::Options EditorBrowserChoice::panelOptions(const Options& o)
{
    EditorPanelAction::Options p;
    p.label = o.label;
    p.onTap = o.onTap;
    p.height = EditorControlDensity::extent(o.height);
    p.radius = 22.0f;
    p.selected = o.selected;
    p.showTooltip = false;
    return p;
}

EditorBrowserDialogViewport::EditorBrowserDialogViewport(std::unique_ptr<juce::Component> child) : VerticalScrollView(std::move(child)) {}

// The fixed part stays and only the 60 grows with the text: 280 at a scale of 1, 310 at 1.5.
float EditorBrowserDialogViewport::minContentHeight() noexcept { return 220.0f + 60.0f * ui::MediaSettings::current().textScaleFactor; }

void EditorBrowserDialogViewport::resized()
{
    // The base lays out first, so the content size set below is the last one given. At scale 1 a
    // viewport 500 high gives the column 500 and nothing scrolls; one 200 high gives it 280, which
    // scrolls.
    VerticalScrollView::resized();
    // The column gets the room, or its least height when the window is lower.
    getContent().setSize(getWidth(), juce::roundToInt(juce::jmax(static_cast<float>(getHeight()), minContentHeight())));
}

EditorBrowserIconButton::EditorBrowserIconButton(Options o) : options(std::move(o))
{
    EditorGlassButton::Look look;
    look.radius = options.height * 0.5f;
    button = std::make_unique<EditorGlassButton>(std::make_unique<EditorChromeIconView>(options.icon, options.iconSize, EditorChromeColours::offWhite),
                                                 look, options.onTap);
    look.contentColour = EditorChromeColours::offWhite.withAlpha(0.70f);
    button->setLook(look);
    button->setTitle(options.tooltip);
    button->setTooltip(options.tooltip);
    addAndMakeVisible(*button);
}

juce::Point<float> EditorBrowserIconButton::boxSize() const noexcept
{
    return { EditorControlDensity::extent(options.width), EditorControlDensity::extent(options.height) };
}

void EditorBrowserIconButton::resized()
{
    // The button keeps its density-adjusted size, centred, when the parent gives more room, and
    // shrinks to the component when it gives less.
    const auto size = boxSize();
    button->setBounds(getLocalBounds().toFloat().withSizeKeepingCentre(juce::jmin(size.x, static_cast<float>(getWidth())),
                                                                        juce::jmin(size.y, static_cast<float>(getHeight())))
                          .toNearestInt());
}

EditorInstrumentSearchField::EditorInstrumentSearchField(Options o)
    : options(std::move(o)), searchGlyph(EditorChromeIcon::search, 17.0f, EditorChromeColours::offWhite.withAlpha(0.70f))
{
    editor.setMultiLine(false);
    editor.setFont(juce::Font(12.5f, juce::Font::bold));
    editor.setBorder({});
    editor.setIndents(0, 0);
    editor.setColour(juce::TextEditor::textColourId, EditorChromeColours::offWhite);
    editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::CaretComponent::caretColourId, EditorChromeColours::offWhite);
    // Copies: the owner rebuilds this field from inside its callbacks.
    editor.onTextChange = [this] {
        if (auto changed = options.onChanged)
            changed(editor.getText());
    };
    // The focus ring is drawn by this component and not by the editor, so it has to repaint itself
    // for the ring to go away.
    editor.onFocusLost = [this] { repaint(); };
    editor.onReturnKey = [] {};
    editor.addMouseListener(this, false);
    addAndMakeVisible(editor);
    addAndMakeVisible(searchGlyph);
    // The parameter is a by-value copy of the member, so update() can move it back into the same
    // member.
    update(options);
}

// Undoes the registration made in the constructor. The editor is a member and so still exists
// here; it is destroyed after this body.
EditorInstrumentSearchField::~EditorInstrumentSearchField() { editor.removeMouseListener(this); }

void EditorInstrumentSearchField::update(Options o)
{
    // A clear button needs something to call. This is checked before the field takes over the new
    // options, and it is why the button's handler calls onClear without a test.
    requireServices("The instrument search field", { { ! o.showClear || o.onClear != nullptr, "onClear for its clear button" } });
    options = std::move(o);
    editor.setTextToShowWhenEmpty(options.hint, EditorChromeColours::offWhite.withAlpha(0.70f));
    // An existing button is kept across updates, so an owner that updates on each keystroke
    // doesn't replace it each time.
    if (options.showClear && clear == nullptr)
    {
        EditorBrowserIconButton::Options b;
        b.tooltip = options.clearTooltip;
        b.icon = EditorChromeIcon::clear;
        b.onTap = [this] {
            // Read at the click and not when the button is made, so a kept button calls the
            // handler of the latest update. The local copy stays alive if that handler replaces
            // the options or the field.
            auto cleared = options.onClear;
            cleared();
        };
        b.width = slotWidth;
        b.height = slotHeight;
        b.iconSize = 16.0f;
        clear = std::make_unique<EditorBrowserIconButton>(b);
        addAndMakeVisible(*clear);
    }
    else if (! options.showClear)
        clear.reset();
    // The editor's right edge depends on whether the clear button exists, and that can change
    // without a change of size, so the layout is run by hand.
    resized();
}

float EditorInstrumentSearchField::fieldHeight() noexcept
{
    // At a text scale of 1 the line needs 17.5 + 16 = 33.5, so the minimum of 34 applies; at 1.5
    // it is 26.25 + 16 = 42.25.
    return juce::jmax(34.0f, 12.5f * 1.4f * ui::MediaSettings::current().textScaleFactor + 16.0f);
}

float EditorInstrumentSearchField::getPreferredHeight(float) const { return fieldHeight(); }

void EditorInstrumentSearchField::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(0x33090909));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 12.0f);
}

void EditorInstrumentSearchField::paintOverChildren(juce::Graphics& g)
{
    // Passing true also counts focus held by a child of the editor.
    if (! editor.hasKeyboardFocus(true))
        return;
    g.setColour(juce::Colour(0xFF0095FF));
    // Drawn half a pixel inside, with the radius reduced to match, so the one-pixel stroke lies
    // wholly within the bounds and follows the fill's corners.
    g.drawRoundedRectangle(getLocalBounds().toFloat().reduced(0.5f), 11.5f, 1.0f);
}

void EditorInstrumentSearchField::resized()
{
    auto b = getLocalBounds().toFloat();
    const auto leading = b.removeFromLeft(slotWidth);
    searchGlyph.setBounds(leading.withSizeKeepingCentre(slotWidth, juce::jmax(slotHeight, leading.getHeight())).toNearestInt());
    if (clear != nullptr)
        clear->setBounds(b.removeFromRight(slotWidth).withSizeKeepingCentre(slotWidth, slotHeight).toNearestInt());
    // In a field 300 wide the text runs from 48 to 252 with a clear button, and from 48 to 290
    // without one.
    editor.setBounds(b.reduced(0.0f, 8.0f).withTrimmedRight(clear != nullptr ? 0.0f : 10.0f).toNearestInt());
}

namespace
{
class PickerRowContent : public juce::Component, public ui::PreferredHeight
{
public:
    PickerRowContent(const juce::String& t, const juce::String& s, EditorChromeIcon icon)
        : glyph(icon, 17.0f, EditorChromeColours::offWhite), title(t, [] {
              ui::KitText::Style st;
              st.size = 13.6f;
              st.semibold = true;
              return st;
          }()),
          subtitle(s, [] {
              ui::KitText::Style st;
              st.size = 11.0f;
              st.colour = EditorChromeColours::offWhite.withAlpha(0.70f);
              return st;
          }()),
          chevron(ui::KitIcon::chevronRight, 18.0f, EditorChromeColours::offWhite.withAlpha(0.36f))
    {
        setInterceptsMouseClicks(false, false);
        for (auto* c : std::initializer_list<juce::Component*> { &glyph, &title, &subtitle, &chevron })
            addAndMakeVisible(c);
    }

    // What remains beside the badge (32), the two gaps (10 each) and the chevron (18): 230 of a
    // row 300 wide. It stops at zero for narrower rows, so the texts are never measured at a
    // negative width.
    float textWidth(float width) const noexcept { return juce::jmax(0.0f, width - 32.0f - 10.0f - 10.0f - 18.0f); }

    float getPreferredHeight(float width) const override
    {
        const auto w = textWidth(width);
        // The badge sets the least height; beyond that the two texts and the 2 between them
        // decide.
        return juce::jmax(32.0f, title.getPreferredHeight(w) + 2.0f + subtitle.getPreferredHeight(w));
    }

    void paint(juce::Graphics& g) override
    {
        // Paints the badge behind the glyph, in the plain row style. The square must match the
        // glyph's bounds in resized().
        EditorBrowserStyle::row().paint(g, juce::Rectangle<float>(0.0f, (static_cast<float>(getHeight()) - 32.0f) * 0.5f, 32.0f, 32.0f));
    }

    void resized() override
    {
        const auto h = static_cast<float>(getHeight());
        const auto w = textWidth(static_cast<float>(getWidth()));
        glyph.setBounds(juce::Rectangle<float>(0.0f, (h - 32.0f) * 0.5f, 32.0f, 32.0f).toNearestInt());
        // Measured at the same width as in getPreferredHeight(), so the texts wrap the same way in
        // both.
        const auto th = title.getPreferredHeight(w), sh = subtitle.getPreferredHeight(w);
        // Centres the two texts as one block: in a height of 60, texts of 17 and 14 start at 13.5.
        // Their left edge of 42 is the badge plus one gap.
        const auto top = (h - th - 2.0f - sh) * 0.5f;
        title.setBounds(juce::Rectangle<float>(42.0f, top, w, th).toNearestInt());
        subtitle.setBounds(juce::Rectangle<float>(42.0f, top + th + 2.0f, w, sh).toNearestInt());
        chevron.setBounds(juce::Rectangle<float>(static_cast<float>(getWidth()) - 18.0f, (h - 18.0f) * 0.5f, 18.0f, 18.0f).toNearestInt());
    }

private:
    EditorChromeIconView glyph;
    ui::KitText title, subtitle;
    ui::KitIconView chevron;
};

EditorGlassButton::Look pickerRowLook()
{
    EditorGlassButton::Look l;
    l.radius = 10.0f;
    l.padding = ui::EdgeInsets::all(8.0f);
    // The row's 48 less the padding of 8 above and below, which leaves exactly the badge's 32.
    l.minContentHeight = 48.0f - 16.0f;
    l.centreContent = false;
    return l;
}
} // namespace

EditorInstrumentPickerRow::EditorInstrumentPickerRow(const juce::String& title, const juce::String& subtitle, EditorChromeIcon icon, std::function<void()> onTap)
    : EditorGlassButton(std::make_unique<PickerRowContent>(title, subtitle, icon), pickerRowLook(), std::move(onTap))
{
    // Gives assistive technology both texts as one name for the row.
    setTitle(title + ", " + subtitle);
}

} // namespace tramelo::widgets
