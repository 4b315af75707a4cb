/*
 * Provides the chat's text prompt and header buttons. The prompt wraps a text editor whose key
 * handling decides between a line break, a submit and ordinary input, asking a composition object
 * whether an input method is still at work. Its height follows the text: each change makes the
 * owner lay out again, and both the preferred height and the layout count lines through
 * visibleLines(). Submit and tap handlers are copied before they are called, because they may
 * replace the options that hold them.
 */
#include "app/widgets/editor_chat_ui.h"

#include "app/widgets/editor_control_density.h"

#include <cmath>

namespace tramelo::widgets
{

EditorChatSurface::EditorChatSurface(std::unique_ptr<juce::Component> child) : EditorPopupSurface(std::move(child), ui::EdgeInsets {}, radius) {}

namespace
{
class NoTextComposition final : public EditorTextComposition
{
public:
    // With no knowledge of input methods, Enter is always taken as the chat's own.
    bool isComposing(const juce::TextEditor&) const override { return false; }
};

juce::Font promptFontOf(const ui::KitText::Style& s) { return juce::Font(s.size, s.semibold ? juce::Font::bold : juce::Font::plain); }
} // namespace

const EditorTextComposition& EditorTextComposition::platform()
{
    // One object that lives until the program ends, so callers can keep a reference to it.
    static const NoTextComposition none;
    return none;
}

class EditorChatPromptField::Field : public juce::TextEditor
{
public:
    explicit Field(EditorChatPromptField& o) : owner(o)
    {
        setMultiLine(true, true);
        setReturnKeyStartsNewLine(true);
        setScrollbarsShown(false);
        // The 7 above the text, with as much below, is the 14 in the prompt's height sums; change
        // them together.
        setIndents(0, 7);
        setBorder({});
        setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        setColour(juce::CaretComponent::caretColourId, juce::Colours::white);
        // Typing or deleting can change the line count while the box keeps its size, so the owner
        // places the field again.
        onTextChange = [this] { owner.resized(); };
    }

    bool keyPressed(const juce::KeyPress& key) override
    {
        // The numpad's Enter reaches JUCE as the return key too.
        const bool enter = key.getKeyCode() == juce::KeyPress::returnKey;
        // Tested before the submit, or Shift+Enter would send the message. The key is consumed
        // even in a read-only field, where nothing is inserted.
        if (enter && key.getModifiers().isShiftDown())
        {
            // The framework's field takes only a plain Enter as a line break.
            if (! isReadOnly())
                insertTextAtCaret("\n");
            return true;
        }
        // While a composition is open, Enter falls through to the editor below and doesn't submit
        // half-entered text.
        if (enter && ! owner.composition.isComposing(*this))
        {
            // Enter belongs to the chat: it submits or does nothing, never breaks the line.
            // A copy: the chat rebuilds this field from inside its submit.
            if (auto submit = owner.options.onSubmit; owner.options.canSubmit && submit != nullptr)
                submit();
            // Consumed even when submitting isn't possible, so that the editor doesn't add a line
            // break.
            return true;
        }
        return juce::TextEditor::keyPressed(key);
    }

    void mouseDown(const juce::MouseEvent& e) override
    {
        // The editor handles the click first, so caret and focus are dealt with before the handler
        // runs.
        juce::TextEditor::mouseDown(e);
        if (auto tap = owner.options.onTap)
            tap();
    }

private:
    EditorChatPromptField& owner;
};

EditorChatPromptField::EditorChatPromptField(Options o, const EditorTextComposition& c) : options(std::move(o)), composition(c)
{
    // The field must exist before update(), which sets its font, colours and text state.
    field = std::make_unique<Field>(*this);
    addAndMakeVisible(*field);
    update(options);
}

EditorChatPromptField::~EditorChatPromptField() = default;

void EditorChatPromptField::update(Options o)
{
    options = std::move(o);
    field->setFont(promptFontOf(options.style));
    // setFont() affects only text entered later; this restyles what is already there. The colour
    // needs the same two steps.
    field->applyFontToAllText(promptFontOf(options.style));
    field->setColour(juce::TextEditor::textColourId, options.style.colour);
    field->applyColourToAllText(options.style.colour);
    field->setTextToShowWhenEmpty(options.hint, options.hintStyle.colour);
    field->setReadOnly(options.readOnly);
    // A new font changes the line height without changing the component's size, so the field is
    // placed again here.
    resized();
}

juce::TextEditor& EditorChatPromptField::getEditor() noexcept { return *field; }

float EditorChatPromptField::lineHeight() const noexcept { return promptFontOf(options.style).getHeight(); }

int EditorChatPromptField::visibleLines() const
{
    // Takes off the indents and rounds to whole lines: a text height of 65 at a line height of 17
    // gives 51 / 17 = 3. The lower bound of 1 keeps a tiny font from dividing by zero.
    const auto lines = static_cast<int>(std::lround(static_cast<float>(field->getTextHeight() - 14) / juce::jmax(1.0f, lineHeight())));
    // An empty prompt still counts as one line. Beyond maxLines the box stops growing.
    return juce::jlimit(1, maxLines, lines);
}

float EditorChatPromptField::getPreferredHeight(float) const
{
    // Two lines of 17 ask for 48, unless minBoxHeight is larger.
    return juce::jmax(minBoxHeight, static_cast<float>(visibleLines()) * lineHeight() + 14.0f);
}

void EditorChatPromptField::resized()
{
    // The field sits at the left of its box at the height of its lines, centred.
    const auto h = juce::jmin(static_cast<float>(getHeight()), static_cast<float>(visibleLines()) * lineHeight() + 14.0f);
    field->setBounds(getLocalBounds().toFloat().withSizeKeepingCentre(static_cast<float>(getWidth()), h).toNearestInt());
}

namespace
{
class HeaderActionContent : public juce::Component, public ui::PreferredWidth, public ui::PreferredHeight
{
public:
    HeaderActionContent(EditorChromeIcon icon, const juce::String& label, bool iconOnly)
        : glyph(icon, iconOnly ? 16.0f : 15.0f, EditorChromeColours::offWhite), text(label, [] {
              ui::KitText::Style s;
              s.size = 12.0f;
              s.semibold = true;
              s.lineHeight = 1.0f;
              s.singleLineShrinkToFit = false;
              return s;
          }()),
          only(iconOnly)
    {
        setInterceptsMouseClicks(false, false);
        addAndMakeVisible(glyph);
        // An icon-only action keeps its text for no one to see: it isn't added as a child, and
        // both preferred sizes leave it out.
        if (! only)
            addAndMakeVisible(text);
    }

    float getPreferredWidth() const override
    {
        if (only)
            return 16.0f;
        // Glyph, gap and the text rounded up; resized() cuts the row by the same 15 and 6.
        return 15.0f + 6.0f + std::ceil(juce::Font(12.0f, juce::Font::bold).getStringWidthFloat(text.getText()));
    }
    float getPreferredHeight(float) const override { return only ? 16.0f : 15.0f; }

    void resized() override
    {
        auto b = getLocalBounds().toFloat();
        // An icon on its own gets the full width, which leaves an empty rectangle for the text.
        glyph.setBounds(b.removeFromLeft(only ? b.getWidth() : 15.0f).toNearestInt());
        b.removeFromLeft(6.0f);
        text.setBounds(b.toNearestInt());
    }

private:
    EditorChromeIconView glyph;
    ui::KitText text;
    bool only;
};
} // namespace

EditorChatHeaderAction::EditorChatHeaderAction(const juce::String& label, EditorChromeIcon icon, std::function<void()> onPressed, bool iconOnly)
    : EditorPanelAction(std::make_unique<HeaderActionContent>(icon, label, iconOnly), optionsFor(label, std::move(onPressed), iconOnly))
{
    if (! iconOnly)
    {
        // Starts from the look the base has already set up, so only the padding changes.
        auto l = getLook();
        l.padding = ui::EdgeInsets::symmetric(11.0f, 0.0f);
        setLook(l);
    }
}

EditorPanelAction::Options EditorChatHeaderAction::optionsFor(const juce::String& label, std::function<void()> onPressed, bool iconOnly)
{
    Options o;
    o.label = label;
    o.onTap = std::move(onPressed);
    if (iconOnly)
    {
        // One extent for both sides, with half of it as the radius, makes the button a circle.
        const auto side = EditorControlDensity::extent(34.0f);
        o.width = side;
        o.height = side;
        o.radius = side * 0.5f;
        // With no label on screen, the tooltip is what tells the user the action's name.
        o.showTooltip = true;
    }
    else
    {
        // The height allows for the 12-point label, and the radius follows it, so the ends stay
        // fully round. No width is set here.
        o.height = EditorControlDensity::textHeight(34.0f, 12.0f);
        o.radius = o.height * 0.5f;
    }
    return o;
}

} // namespace tramelo::widgets
