/*
 * Builds the right panel's body for one clip: a name card, a tone card and a tempo card stacked in
 * a scrolling viewport. The controls don't write to the clip themselves. Taps, drags and typing go
 * to EditorClipInspector, or to the tempo detection for "Set BPM", and updateValues then reads the
 * clip and the panel state back into the widgets. The constructor builds the three cards before
 * its first updateValues, which relies on the control pointers they set. The clip's kind and the
 * right to edit are fixed at construction, so a change in either needs a new view.
 */
#include "app/screens/audio_editor/panel/tablet_clip_options_view.h"

#include "app/core/start_without_waiting.h"
#include "app/core/text_units.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/frame/editor_control_wrappers.h"
#include "app/screens/audio_editor/panel/editor_clip_inspector.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/primary_presses_only.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_icon_caption.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/editor_numeric_input_dialog.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/pretty_sliders.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tramelo
{
namespace
{

const juce::Colour offWhite { 0xFFF4F4F4 };
const juce::Colour accentBlue { 0xFF1194FF };

// Project strings are UTF-8. juce::String's plain char constructor expects ASCII, so names with
// accents have to come through here.
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// toggleOn and toggleOff are two states of one switch drawing, swapped through setGlyph. The
// others are picked once, when their view is built.
enum class Glyph
{
    piano,
    audioFile,
    pencil,
    toggleOn,
    toggleOff,
    minus,
    plus,
};

// The inspector's own small glyphs, drawn in the content colour.
class GlyphView : public juce::Component, public ui::PreferredWidth, public ui::PreferredHeight
{
public:
    // The glyph lets clicks through, so a press on it reaches the button it sits in.
    GlyphView(Glyph g, float s) : glyph(g), size(s) { setInterceptsMouseClicks(false, false); }
    float getPreferredWidth() const override { return size; }
    float getPreferredHeight(float) const override { return size; }
    void setGlyph(Glyph g)
    {
        // updateValues calls this on each refresh, so an unchanged glyph costs no repaint.
        if (g != glyph)
        {
            glyph = g;
            repaint();
        }
    }
    Glyph getGlyph() const noexcept { return glyph; }

    void paint(juce::Graphics& g) override
    {
        // The drawing is a square of the glyph's own size, centred in whatever bounds the layout
        // gives. In the 22 by 34 header slot, the 18 px glyph keeps its size and gets margins.
        const auto box = getLocalBounds().toFloat().withSizeKeepingCentre(size, size);
        g.setColour(offWhite);
        // The stroke is a tenth of the size but never under 1.5 px: 26 gives 2.6, while 14 would
        // give 1.4 and is drawn at 1.5.
        const float t = std::max(1.5f, size / 10.0f);
        switch (glyph)
        {
            case Glyph::piano:
            {
                const auto body = box.reduced(size * 0.1f);
                g.drawRoundedRectangle(body, 2.0f, t);
                // Three lines at a quarter, half and three quarters of the width split the body
                // into four white keys.
                for (int k = 1; k < 4; ++k)
                {
                    const float x = body.getX() + body.getWidth() * static_cast<float>(k) / 4.0f;
                    g.drawLine(x, body.getY(), x, body.getBottom(), t * 0.7f);
                }
                for (int k = 0; k < 3; ++k)
                {
                    // Each black key straddles a divider. For k = 0 it starts at 0.7 / 4 = 0.175
                    // of the width and ends at 0.315, around the line at 0.25.
                    const float x = body.getX() + body.getWidth() * (static_cast<float>(k) + 0.7f) / 4.0f;
                    g.fillRect(juce::Rectangle<float>(x, body.getY(), body.getWidth() * 0.14f, body.getHeight() * 0.55f));
                }
                break;
            }
            case Glyph::audioFile:
            {
                const auto page = box.reduced(size * 0.18f, size * 0.08f);
                g.drawRoundedRectangle(page, 2.0f, t);
                juce::Path wave;
                const float cy = page.getCentreY(), w = page.getWidth() * 0.6f, x0 = page.getCentreX() - w * 0.5f;
                wave.startNewSubPath(x0, cy);
                // The wave zigzags around the page's centre line: odd points go up and even ones
                // down, since y grows downwards, by 18% of the page height.
                for (int k = 1; k <= 4; ++k)
                    wave.lineTo(x0 + w * static_cast<float>(k) / 4.0f, cy + ((k % 2) != 0 ? -1.0f : 1.0f) * page.getHeight() * 0.18f);
                g.strokePath(wave, juce::PathStrokeType(t * 0.8f));
                break;
            }
            case Glyph::pencil:
            {
                juce::Path pencil;
                pencil.startNewSubPath(box.getX() + size * 0.2f, box.getBottom() - size * 0.2f);
                pencil.lineTo(box.getRight() - size * 0.25f, box.getY() + size * 0.25f);
                g.strokePath(pencil, juce::PathStrokeType(t * 1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
                break;
            }
            case Glyph::toggleOn:
            case Glyph::toggleOff:
            {
                // Both states share this branch, so the track and the knob keep the same size and
                // only the colour and the knob's side change.
                const bool on = glyph == Glyph::toggleOn;
                const auto track = box.withSizeKeepingCentre(size, size * 0.56f);
                g.setColour(on ? accentBlue : offWhite.withAlpha(0.28f));
                g.fillRoundedRectangle(track, track.getHeight() * 0.5f);
                // The knob leaves 2 px to the track on each side. At size 26 the track is 14.56
                // high, so the knob is 10.56 wide.
                const float d = track.getHeight() - 4.0f;
                g.setColour(offWhite);
                g.fillEllipse(on ? track.getRight() - d - 2.0f : track.getX() + 2.0f, track.getY() + 2.0f, d, d);
                break;
            }
            case Glyph::minus:
            case Glyph::plus:
            {
                const auto c = box.getCentre();
                const float r = size * 0.3f;
                g.drawLine(c.x - r, c.y, c.x + r, c.y, t);
                if (glyph == Glyph::plus)
                    g.drawLine(c.x, c.y - r, c.x, c.y + r, t);
                break;
            }
        }
    }

private:
    Glyph glyph;
    float size;
};

// The style of the card texts: one left-aligned line that shrinks to fit its slot, so a longer
// translation doesn't wrap into the fixed-height row below.
ui::KitText::Style textStyle(float size, bool semibold, juce::Colour colour)
{
    ui::KitText::Style style;
    style.size = size;
    style.semibold = semibold;
    style.colour = colour;
    style.lineHeight = 1.0f;
    style.justification = juce::Justification::centredLeft;
    style.singleLineShrinkToFit = true;
    return style;
}

// Cuts what is typed to the name's length as the design counts characters.
class NameLengthFilter final : public juce::TextEditor::InputFilter
{
public:
    juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override
    {
        // The selected text is about to be replaced by the input, so it doesn't count as kept.
        // With the name 2 units below the limit and 3 units selected, there is room for 5.
        const auto kept = utf16Length(editor.getText().toStdString()) - utf16Length(editor.getHighlightedText().toStdString());
        // A name already at or over the limit gives no room instead of a negative count. Typing
        // then adds nothing, while deleting still works.
        const auto room = kept >= EditorClipInspector::maxNameLength ? 0 : EditorClipInspector::maxNameLength - kept;
        return utf8(std::string(utf16Prefix(newInput.toStdString(), room)));
    }
};

// Fixed-height rows stacked inside a card's padding.
class Card : public juce::Component
{
public:
    static constexpr float padding = 12.0f, gap = 8.0f;

    // A press on the card's padding falls through to what lies behind it, while the rows still get
    // theirs.
    Card() { setInterceptsMouseClicks(false, true); }

    // Takes ownership of the row and returns a reference that holds as long as the card does. Rows
    // appear in the order they are added, and a view must not be null.
    juce::Component& add(std::unique_ptr<juce::Component> view, float height)
    {
        auto& added = *view;
        addAndMakeVisible(added);
        rows.push_back({ std::move(view), height });
        return added;
    }
    // The padding at both ends, the rows and a gap between neighbours. The name card's rows of 34,
    // 14 and 36 give 24 + 84 + 16 = 124. It doesn't depend on the width, so the view can ask for
    // it before it places the card.
    float height() const
    {
        float h = 2.0f * padding;
        for (std::size_t i = 0; i < rows.size(); ++i)
            h += rows[i].height + (i > 0 ? gap : 0.0f);
        return h;
    }
    void paint(juce::Graphics& g) override
    {
        const auto decoration = panelCardDecoration(std::nullopt);
        g.setColour(decoration.fill);
        g.fillRoundedRectangle(getLocalBounds().toFloat(), decoration.radius);
    }
    void resized() override
    {
        float y = padding;
        for (const auto& row : rows)
        {
            // y stays a float and only the final bounds are rounded, so rounding doesn't add up
            // from row to row. A card narrower than its padding gives rows of width zero, not a
            // negative one.
            row.view->setBounds(juce::Rectangle<float>(padding, y, std::max(0.0f, getWidth() - 2.0f * padding), row.height).toNearestInt());
            y += row.height + gap;
        }
    }

private:
    struct Row
    {
        std::unique_ptr<juce::Component> view;
        float height;
    };
    std::vector<Row> rows;
};

// Children laid out left to right: fixed widths, and the flexible ones share what is left.
class Line : public juce::Component
{
public:
    // A marker, not a size: resized treats a negative width as flexible.
    static constexpr float flexible = -1.0f;

    // Gaps between the items don't catch clicks; the items do.
    Line() { setInterceptsMouseClicks(false, true); }
    template <typename T>
    T& add(std::unique_ptr<T> view, float width)
    {
        auto& added = *view;
        addAndMakeVisible(added);
        items.push_back({ std::move(view), width });
        return added;
    }
    void resized() override
    {
        float fixed = 0.0f;
        int flex = 0;
        for (const auto& item : items)
            if (item.width < 0.0f)
                ++flex;
            else
                fixed += item.width;
        // The max keeps the unsigned size from wrapping round when the line is empty. One item has
        // no gap, three have two.
        const float gaps = 8.0f * static_cast<float>(std::max<std::size_t>(items.size(), 1) - 1);
        // The flexible items split what the fixed ones and the gaps leave. The pitch row has two
        // 28 px buttons around its slider, so a 300 px line leaves 300 - 56 - 16 = 228 for it.
        // When nothing is left, the share is zero.
        const float share = flex > 0 ? std::max(0.0f, (static_cast<float>(getWidth()) - fixed - gaps) / static_cast<float>(flex)) : 0.0f;
        float x = 0.0f;
        for (const auto& item : items)
        {
            const float w = item.width < 0.0f ? share : item.width;
            item.view->setBounds(juce::Rectangle<float>(x, 0.0f, w, static_cast<float>(getHeight())).toNearestInt());
            x += w + 8.0f;
        }
    }

private:
    struct Item
    {
        std::unique_ptr<juce::Component> view;
        float width;
    };
    std::vector<Item> items;
};

// The wheel-stepped slider: a notch moves one step of its scale, as the held
// modifiers scale it, and makes one gesture of its own.
std::unique_ptr<widgets::DesktopScrollableSlider> clipSlider(const juce::String& id, const juce::String& title,
                                                             widgets::DesktopScrollableSlider::Parameters p)
{
    auto slider = std::make_unique<widgets::DesktopScrollableSlider>(std::move(p));
    slider->setComponentID(id);
    // The id goes on the outer component, while the colours, the title and the focus setting
    // belong to the juce::Slider inside it.
    auto& inner = slider->slider();
    inner.setColour(juce::Slider::trackColourId, accentBlue);
    inner.setColour(juce::Slider::backgroundColourId, offWhite.withAlpha(0.18f));
    inner.setColour(juce::Slider::thumbColourId, offWhite);
    inner.setTitle(title);
    // The slider takes no keyboard focus, so dragging it doesn't make it the target of key
    // presses.
    inner.setWantsKeyboardFocus(false);
    return slider;
}

// The cards own the controls; this class keeps plain pointers to those that updateValues has to
// change. For a MIDI clip the normalise, tempo mode and reverse controls aren't built, and their
// pointers stay null or the list empty.
class ClipOptionsView final : public RightPanelLiveBody
{
public:
    ClipOptionsView(AudioEditorScreenState2& s, EditorClipInspector& i, std::int64_t clipIndex)
        : state(s), inspector(i), clip(s.project().clips[static_cast<std::size_t>(clipIndex)]), clipId(clip->clipId),
          canMutate(s.allowProjectMutation())
    {
        setComponentID("tablet_clip_options_" + utf8(clipId));
        viewport.setScrollBarsShown(true, false);
        // The false leaves ownership of content with this class, where it is a member. The
        // viewport must not delete it.
        viewport.setViewedComponent(&content, false);
        addAndMakeVisible(viewport);
        buildNameCard();
        buildToneCard();
        buildTempoCard();
        updateValues();
    }

    // A drag still held as the view goes (rebuilt when the rights or the
    // panel change) never gets its release: it ends as the release would,
    // or its live value would stay in the clip with no step.
    ~ClipOptionsView() override
    {
        // Each flag is passed on and cleared in the same step. The call is made even when neither
        // slider is held; both arguments are then false.
        inspector.endDragsOfGoneView(clipId, std::exchange(gainHeld, false), std::exchange(pitchHeld, false));
    }

    // Brings the widgets in line with the clip and the panel state without raising their change
    // callbacks. It runs at the end of construction and again on each refresh, so it must stay
    // harmless to repeat, even in the middle of typing or a drag.
    void updateValues() override
    {
        const auto& f = state.fields().rightPanel;
        const bool renaming = f.tabletAudioClipRenaming;
        const auto name = utf8(state.clips().tabletAudioClipNameField().text);
        // Setting the text only when it differs keeps the caret and the selection in place while
        // the user types. No notification is sent, or the text would come back as a new draft.
        if (nameField->getText() != name)
            nameField->setText(name, juce::dontSendNotification);
        nameField->setReadOnly(! renaming);
        renameCheck->setVisible(renaming);
        renameGlyph->setVisible(! renaming);
        const auto tooltip = ui::tr(renaming ? "Finish rename" : "Rename clip");
        renameButton->setTooltip(tooltip);
        renameButton->setTitle(tooltip);

        // While the slider is pressed, the pointer decides its position and a refresh must not
        // pull the thumb away.
        if (! gainSlider->slider().isMouseButtonDown())
            gainSlider->showValue(std::clamp(clip->gain, 0.0, EditorClipInspector::maxGain), std::nullopt);
        // A pitch outside the slider's range is shown at its nearest end. Only the display is
        // limited; the clip keeps its number.
        const auto pitch = std::clamp(clip->pitchSemitones, -EditorClipInspector::maxPitch, EditorClipInspector::maxPitch);
        if (! pitchSlider->slider().isMouseButtonDown())
            pitchSlider->showValue(pitch, std::nullopt);
        // The text is outside the check above, so it follows the clip's pitch even during a drag.
        pitchValue->setText(utf8(clipPitchValueText(pitch)));
        // The glyph is null for a MIDI clip, which has no normalise toggle. buildToneCard sets the
        // glyph and the button together, so one check covers both.
        if (normalizeGlyph != nullptr)
        {
            normalizeGlyph->setGlyph(clip->normalizeVolume ? Glyph::toggleOn : Glyph::toggleOff);
            // The button paints nothing of its own. The glyph shows the state on screen, and the
            // toggle state is what assistive technology reads, so the two must change together.
            normalizeButton->setToggleState(clip->normalizeVolume, juce::dontSendNotification);
        }
        if (! clip->isMidi())
        {
            const bool follows = clip->stretchToProjectTempo, keeps = clip->tempoStretchPreservePitch;
            // One entry per mode button, in the order Off, Resample, Stretch, with exactly one
            // true. A clip that follows the tempo without keeping its pitch gives false, true,
            // false. When it doesn't follow, the pitch flag is ignored.
            const bool selected[] = { ! follows, follows && ! keeps, follows && keeps };
            for (std::size_t m = 0; m < modeButtons.size(); ++m)
                setSelected(*modeButtons[m], selected[m]);
            auto options = reverseButton->getOptions();
            const auto label = ui::tr(clip->isReversed ? "Reversed" : "Reverse");
            // The button is updated only when its label or its selected state really changes.
            if (options.label != label || options.selected != clip->isReversed)
            {
                options.label = label;
                options.selected = clip->isReversed;
                reverseButton->update(options);
                // The drawn caption is a component of its own inside the button, so the new label
                // has to be set there as well as in the options.
                if (auto* caption = dynamic_cast<widgets::EditorIconCaption*>(&reverseButton->getContent()))
                    caption->setCaption(label);
            }
        }
        // No value leaves the focus alone, true asks for it and false gives it up. The field gives
        // it away only if it holds it, so another component's focus isn't disturbed. This comes
        // after setReadOnly, so the field is already editable when a rename takes the focus.
        if (const auto focus = inspector.takeNameFieldFocusRequest())
        {
            if (*focus && nameField->isShowing())
                nameField->grabKeyboardFocus();
            else if (! *focus && nameField->hasKeyboardFocus(true))
                nameField->giveAwayKeyboardFocus();
        }
    }

    void resized() override
    {
        viewport.setBounds(getLocalBounds());
        // The cards stop 12 px short of the right edge, on the side where the vertical scroll bar
        // appears.
        const float w = static_cast<float>(getWidth()) - 12.0f;
        float y = 10.0f;
        for (auto* card : cards)
        {
            card->setBounds(juce::Rectangle<float>(0.0f, y, std::max(0.0f, w), card->height()).toNearestInt());
            y += card->height() + 10.0f;
        }
        // y already includes the margin under the last card. An audio clip's cards of 124, 146 and
        // 126 with four margins of 10 make the content 436 high, and the viewport scrolls when it
        // is shorter.
        content.setSize(getWidth(), juce::roundToInt(y));
    }

private:
    static void setSelected(widgets::EditorPanelAction& button, bool selected)
    {
        // An unchanged state returns early, so a refresh updates only the mode buttons that
        // switch.
        auto options = button.getOptions();
        if (options.selected == selected)
            return;
        options.selected = selected;
        button.update(options);
    }

    // No action while the project cannot change.
    std::function<void()> acting(std::function<void()> action) const
    {
        // Without the right to edit, the button is given an empty function. The right is looked at
        // once, while the cards are built, not on each tap.
        return canMutate ? std::move(action) : std::function<void()> {};
    }

    // Asked anew at each tap, because a clip's place in the list can change while the view is up.
    // The constructor's index isn't kept, and a tap does nothing when there is no index.
    std::optional<std::int64_t> shownIndex() const { return inspector.tabletAudioClipOptionsIndex(); }

    // Cards are laid out in the order they are added. The raw pointers in cards stay valid when
    // ownedCards grows, since each card has its own allocation.
    Card& addCard()
    {
        auto card = std::make_unique<Card>();
        auto& added = *card;
        content.addAndMakeVisible(added);
        cards.push_back(&added);
        ownedCards.push_back(std::move(card));
        return added;
    }

    void buildNameCard()
    {
        auto& card = addCard();
        auto header = std::make_unique<Line>();
        header->add(std::make_unique<GlyphView>(clip->isMidi() ? Glyph::piano : Glyph::audioFile, 18.0f), 22.0f);
        header->add(std::make_unique<ui::KitText>(ui::tr(clip->isMidi() ? "MIDI Clip Options" : "Audio Clip Options"),
                                                  textStyle(14.0f, true, offWhite)),
                    Line::flexible);
        // Closing changes nothing in the project, so it doesn't go through acting and still works
        // when the clip is read-only.
        auto close = compactPillButton("Close", std::nullopt, [this] { inspector.closeTabletAudioClipOptions(); });
        // The pill is as wide as its translated label needs, but at least 64 px.
        const float closeWidth = std::max(64.0f, close->getPreferredWidth());
        header->add(std::move(close), closeWidth);
        card.add(std::move(header), 34.0f);

        card.add(std::make_unique<ui::KitText>(ui::tr("Clip name"), textStyle(11.0f, false, offWhite.withAlpha(0.62f))), 14.0f);
        auto field = std::make_unique<Line>();
        auto editor = std::make_unique<juce::TextEditor>();
        nameField = editor.get();
        editor->setComponentID("tablet_audio_clip_name_" + utf8(clipId));
        editor->setTitle(ui::tr("Clip name"));
        // The true hands the filter to the editor, which deletes it.
        editor->setInputFilter(new NameLengthFilter(), true);
        // Two separate gates: editing rights enable the field here, and updateValues keeps it
        // read-only until a rename is under way.
        editor->setEnabled(canMutate);
        editor->setFont(juce::Font(14.0f));
        editor->setIndents(10, 0);
        editor->setJustification(juce::Justification::centredLeft);
        editor->setColour(juce::TextEditor::backgroundColourId, offWhite.withAlpha(0.08f));
        editor->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor->setColour(juce::TextEditor::focusedOutlineColourId, accentBlue);
        editor->setColour(juce::TextEditor::textColourId, offWhite);
        // The view listens to the editor's mouse events so that its own mouseDown can start the
        // rename from a press on the field.
        editor->addMouseListener(this, false);
        // Each edit is stored as the draft in the panel state. The check button finishes the
        // rename from that draft, while Return takes the field's text directly.
        editor->onTextChange = [this] { inspector.clipNameDraftChanged(nameField->getText().toStdString()); };
        editor->onReturnKey = [this] {
            startWithoutWaiting(inspector.finishTabletAudioClipRename(clipId, nameField->getText().toStdString()), "clip rename");
        };
        field->add(std::move(editor), Line::flexible);
        auto suffix = std::make_unique<juce::Component>();
        suffix->setInterceptsMouseClicks(false, true);
        auto glyph = std::make_unique<GlyphView>(Glyph::pencil, 15.0f);
        renameGlyph = glyph.get();
        auto check = std::make_unique<ui::KitIconView>(ui::KitIcon::check, 16.0f, offWhite);
        renameCheck = check.get();
        auto both = std::make_unique<StackedPair>(std::move(glyph), std::move(check));
        widgets::EditorParameterAction::Options o;
        o.onTap = acting([this] {
            // The state is read at the tap, so one button both starts and finishes a rename,
            // matching the pencil or check it shows.
            const auto& f = state.fields().rightPanel;
            if (f.tabletAudioClipRenaming)
                startWithoutWaiting(inspector.finishTabletAudioClipRename(clipId, f.tabletAudioClipNameDraft), "clip rename");
            else
                inspector.beginTabletAudioClipRename();
        });
        o.width = o.height = 34.0f;
        auto button = std::make_unique<widgets::EditorParameterAction>(std::move(both), o);
        renameButton = button.get();
        field->add(std::move(button), 34.0f);
        card.add(std::move(field), 36.0f);
    }

    void buildToneCard()
    {
        auto& card = addCard();
        auto header = std::make_unique<Line>();
        header->add(panelSectionTitle(ui::tr("Tone")), Line::flexible);
        if (! clip->isMidi())
        {
            auto glyph = std::make_unique<GlyphView>(Glyph::toggleOff, 26.0f);
            normalizeGlyph = glyph.get();
            auto label = std::make_unique<ui::KitText>(ui::tr("Normalize"), textStyle(11.0f, true, offWhite));
            auto toggle = std::make_unique<ToggleRow>(std::move(label), std::move(glyph), [this] {
                // The new value is worked out when the tap arrives, from the clip as it is then.
                if (const auto index = shownIndex())
                    startWithoutWaiting(inspector.handleToggleClipNormalize(*index, ! clip->normalizeVolume), "clip normalize");
            });
            normalizeButton = toggle.get();
            // The toggle and the sliders get the editing right through readOnlyEditingControl; the
            // plain buttons get it through acting.
            header->add(readOnlyEditingControl(std::move(toggle), canMutate), 104.0f);
        }
        card.add(std::move(header), 26.0f);

        auto gainParameters = gestureSlider(0.0, EditorClipInspector::maxGain, std::nullopt, &EditorClipInspector::clipGainDragStarted,
                                            &EditorClipInspector::clipGainDragged, &EditorClipInspector::clipGainDragEnded, gainHeld);
        // A reader hears and gives the gain in decibels, as every other gain
        // slider's readout shows it, not as the bare 0..3 of the gain scale.
        gainParameters.semanticFormatterCallback = [](double gain) { return widgets::pretty_slider::gainReadoutText(gain).toStdString(); };
        gainParameters.semanticParser = [](const std::string& text) {
            return widgets::pretty_slider::parseGainReadout(juce::String::fromUTF8(text.c_str()));
        };
        auto gain = clipSlider("tablet_clip_gain_" + utf8(clipId), ui::tr("Gain"), std::move(gainParameters));
        gainSlider = gain.get();
        card.add(readOnlyEditingControl(std::move(gain), canMutate), 28.0f);

        auto pitchLine = std::make_unique<Line>();
        pitchLine->add(std::make_unique<ui::KitText>(ui::tr("Pitch"), textStyle(12.0f, false, offWhite.withAlpha(0.72f))), Line::flexible);
        auto value = std::make_unique<ui::KitText>(juce::String(), textStyle(12.0f, true, offWhite));
        pitchValue = value.get();
        pitchLine->add(std::move(value), 60.0f);
        card.add(std::move(pitchLine), 16.0f);

        auto row = std::make_unique<Line>();
        row->add(stepButton(Glyph::minus, "Decrease pitch", -1), 28.0f);
        // Half-semitone divisions.
        const auto pitchDivisions = static_cast<int>(std::lround(2.0 * EditorClipInspector::maxPitch / EditorClipInspector::pitchStep));
        // The division count is the whole range over the step. The range runs both ways from zero,
        // so with half-semitone steps each semitone of maxPitch adds four divisions. Rounding
        // keeps a quotient just under a whole number from losing one.
        auto pitchParameters = gestureSlider(-EditorClipInspector::maxPitch, EditorClipInspector::maxPitch, pitchDivisions,
                                             &EditorClipInspector::clipPitchDragStarted, &EditorClipInspector::clipPitchDragged,
                                             &EditorClipInspector::clipPitchDragEnded, pitchHeld);
        // A reader hears and gives the pitch as painted above the track ("+3.5st").
        pitchParameters.semanticFormatterCallback = [](double semitones) { return clipPitchValueText(semitones); };
        pitchParameters.semanticParser = [](const std::string& text) {
            return widgets::EditorNumericInputDialog::readValueInUnit(juce::String::fromUTF8(text.c_str()), "st", -EditorClipInspector::maxPitch,
                                                                      EditorClipInspector::maxPitch);
        };
        auto pitch = clipSlider("tablet_clip_pitch_" + utf8(clipId), ui::tr("Pitch"), std::move(pitchParameters));
        pitchSlider = pitch.get();
        row->add(readOnlyEditingControl(std::move(pitch), canMutate), Line::flexible);
        row->add(stepButton(Glyph::plus, "Increase pitch", 1), 28.0f);
        card.add(std::move(row), 28.0f);
    }

    using Gesture = void (EditorClipInspector::*)(const std::string&);
    using Move = void (EditorClipInspector::*)(const std::string&, double);

    // A drag and a wheel notch alike open the inspector's gesture, move the clip live and commit it.
    widgets::DesktopScrollableSlider::Parameters gestureSlider(double minimum, double maximum, std::optional<int> divisions,
                                                               Gesture start, Move moved, Gesture end, bool& held)
    {
        // The inspector's methods come in as member pointers, so gain and pitch share one wiring.
        // held is captured by reference and must be one of this view's flags, never a local of the
        // caller.
        widgets::DesktopScrollableSlider::Parameters p;
        p.min = minimum;
        p.max = maximum;
        p.divisions = divisions;
        // The flag goes up before the inspector opens the gesture and down before it commits. It
        // is therefore true exactly while a gesture lacks its end, which is what the destructor
        // asks about.
        p.onChangeStart = [this, start, &held](double) {
            held = true;
            (inspector.*start)(clipId);
        };
        p.onChanged = [this, moved](double value) { (inspector.*moved)(clipId, value); };
        p.onChangeEnd = [this, end, &held](double) {
            held = false;
            (inspector.*end)(clipId);
        };
        return p;
    }

    std::unique_ptr<juce::Component> stepButton(Glyph glyph, const char* tooltip, int direction)
    {
        widgets::EditorParameterAction::Options o;
        o.tooltip = ui::tr(tooltip);
        // direction is -1 or 1. The inspector works out the new pitch, and the slider and its text
        // follow at the next updateValues.
        o.onTap = acting([this, direction] { inspector.stepClipPitch(clipId, direction); });
        o.filled = true;
        auto button = std::make_unique<widgets::EditorParameterAction>(std::make_unique<GlyphView>(glyph, 14.0f), o);
        button->setComponentID(direction < 0 ? "tablet_clip_pitch_down" : "tablet_clip_pitch_up");
        return button;
    }

    void buildTempoCard()
    {
        auto& card = addCard();
        card.add(panelSectionTitle(ui::tr("Tempo")), 18.0f);
        // A MIDI clip gets two lines of explanation and no buttons. updateValues leaves the
        // missing buttons alone by making the same isMidi check.
        if (clip->isMidi())
        {
            for (const char* text : { "MIDI clips follow project BPM automatically.", "No extra tempo mode is needed here." })
                card.add(std::make_unique<ui::KitText>(ui::tr(text), textStyle(12.0f, false, offWhite.withAlpha(0.72f))), 16.0f);
            return;
        }
        auto modes = std::make_unique<Line>();
        // The order must match the labels below and the selected array in updateValues, since all
        // three are used with the same index.
        const std::function<async::Task<>(std::int64_t)> entries[] = {
            [this](std::int64_t at) { return inspector.handleDisableClipTempoFollow(at); },
            [this](std::int64_t at) { return inspector.handleAdjustClipToTempo(at); },
            [this](std::int64_t at) { return inspector.handleStretchClipToTempoPreservePitch(at); },
        };
        const char* labels[] = { "Off", "Resample", "Stretch" };
        for (std::size_t m = 0; m < 3; ++m)
        {
            // The entry is copied into the handler because the array is local and gone by the time
            // of a tap.
            auto button = compactPillButton(labels[m], std::nullopt, acting([this, entry = entries[m]] {
                                                if (const auto index = shownIndex())
                                                    startWithoutWaiting(entry(*index), "clip tempo mode");
                                            }));
            // The pointer is taken before the button moves into the line, which owns it from then
            // on.
            modeButtons.push_back(button.get());
            modes->add(std::move(button), Line::flexible);
        }
        card.add(std::move(modes), 34.0f);

        auto pills = std::make_unique<Line>();
        auto reverse = compactPillButton("Reverse", std::nullopt, acting([this] {
                                             if (const auto index = shownIndex())
                                                 startWithoutWaiting(inspector.setAudioClipReversedFromPanel(*index, ! clip->isReversed),
                                                                     "clip reverse");
                                         }));
        reverseButton = reverse.get();
        pills->add(std::move(reverse), Line::flexible);
        pills->add(compactPillButton("Set BPM", std::nullopt, acting([this] {
                                         if (const auto index = shownIndex())
                                             startWithoutWaiting(state.tempoDetection().handleDetectClipTempoAndSetProjectTempo(*index),
                                                                 "set BPM from clip");
                                     })),
                   Line::flexible);
        card.add(std::move(pills), 34.0f);
    }

    // Called for presses on the view itself as well as on the name field, so the source has to be
    // checked. A secondary click is left out, and a press during a rename only places the caret
    // and doesn't start it again.
    void mouseDown(const juce::MouseEvent& e) override
    {
        // A tap on the field starts the rename.
        if (e.eventComponent == nameField && canMutate && ! ui::isSecondaryClick(e) && ! state.fields().rightPanel.tabletAudioClipRenaming)
            inspector.beginTabletAudioClipRename();
    }

    // Two contents in one place, one of them shown.
    class StackedPair : public juce::Component, public ui::PreferredWidth, public ui::PreferredHeight
    {
    public:
        float getPreferredWidth() const override { return 16.0f; }
        float getPreferredHeight(float) const override { return 16.0f; }
        StackedPair(std::unique_ptr<juce::Component> a, std::unique_ptr<juce::Component> b) : first(std::move(a)), second(std::move(b))
        {
            setInterceptsMouseClicks(false, false);
            addAndMakeVisible(*first);
            // The second component starts hidden. updateValues then shows exactly one of the two
            // by the renaming state.
            addChildComponent(*second);
        }
        void resized() override
        {
            first->setBounds(getLocalBounds());
            second->setBounds(getLocalBounds());
        }

    private:
        std::unique_ptr<juce::Component> first, second;
    };

    // The normalise toggle: its label and switch, announced as a toggled button.
    class ToggleRow : public ui::PrimaryClickButton
    {
    public:
        ToggleRow(std::unique_ptr<juce::Component> l, std::unique_ptr<juce::Component> g, std::function<void()> tap)
            : ui::PrimaryClickButton(ui::tr("Normalize")), label(std::move(l)), glyph(std::move(g))
        {
            setComponentID("tablet_clip_normalize");
            // Announced as a toggle with its state; the tap asks for the opposite state, which the clip then holds.
            setToggleable(true);
            setClickingTogglesState(false);
            // A press leaves the keys with the timeline (Tab still reaches it):
            // holding them, it stopped the timeline's keys and Enter toggled it again.
            setMouseClickGrabsKeyboardFocus(false);
            setTitle(ui::tr("Normalize"));
            label->setInterceptsMouseClicks(false, false);
            addAndMakeVisible(*label);
            addAndMakeVisible(*glyph);
            onClick = std::move(tap);
        }
        void resized() override
        {
            auto area = getLocalBounds();
            // The switch gets 30 px at the right end, 2 px more on each side than its 26 px glyph,
            // and the label takes the rest.
            glyph->setBounds(area.removeFromRight(30));
            label->setBounds(area);
        }
        // Nothing is painted here because the label and the glyph are child components that draw
        // themselves.
        void paintButton(juce::Graphics&, bool, bool) override {}

    private:
        std::unique_ptr<juce::Component> label, glyph;
    };

    // Both references are used by the handlers, and the destructor still calls the inspector, so
    // the two objects must outlive the view.
    AudioEditorScreenState2& state;
    EditorClipInspector& inspector;
    // Declared before clipId because the constructor reads the id from it, and members are
    // initialised in the order of their declaration.
    EditorClip clip;
    // Gain, pitch and rename calls name the clip by this id; normalise, tempo, reverse and BPM
    // calls use the index from shownIndex.
    std::string clipId;
    bool canMutate;
    juce::Viewport viewport;
    juce::Component content;
    // The cards from top to bottom, for the layout only; ownedCards keeps them alive.
    std::vector<Card*> cards;
    std::vector<std::unique_ptr<Card>> ownedCards;
    juce::TextEditor* nameField = nullptr;
    GlyphView* renameGlyph = nullptr;
    juce::Component* renameCheck = nullptr;
    widgets::EditorParameterAction* renameButton = nullptr;
    widgets::DesktopScrollableSlider* gainSlider = nullptr;
    widgets::DesktopScrollableSlider* pitchSlider = nullptr;
    // True from the start of a slider's gesture to its end.
    bool gainHeld = false, pitchHeld = false;
    ui::KitText* pitchValue = nullptr;
    GlyphView* normalizeGlyph = nullptr;
    juce::Button* normalizeButton = nullptr;
    // Off, Resample, Stretch, in that order; empty for a MIDI clip.
    std::vector<widgets::EditorPanelAction*> modeButtons;
    widgets::EditorPanelAction* reverseButton = nullptr;
};

} // namespace

// clipIndex must be a valid place in the project's clip list, as the constructor reads that entry
// straight away.
std::unique_ptr<RightPanelLiveBody> tabletClipOptionsView(AudioEditorScreenState2& state, EditorClipInspector& inspector,
                                                          std::int64_t clipIndex)
{
    return std::make_unique<ClipOptionsView>(state, inspector, clipIndex);
}

} // namespace tramelo
