/*
 * Nests three value and caption pairs in a toolbar button and that button in a halo, each layer
 * owning the one inside it. The pill keeps plain pointers to the pairs and the button, so later
 * text changes go straight to the pair concerned without building anything again. Tempo, key and
 * metre arrive through one call, the playhead and duration through another.
 */
#include "app/screens/audio_editor/tempo/tempo_pill.h"

#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/halo.h"

namespace tramelo
{
namespace
{

// The three pairs with a thin divider between them, centred in the pill.
class TempoPillRow : public juce::Component
{
public:
    TempoPillRow(bool compact, const TempoPillTexts& texts, const juce::String& playhead, const juce::String& duration)
    {
        // Clicks pass through the row and its pairs to the button that holds them.
        setInterceptsMouseClicks(false, false);
        // With the two 1 px dividers these add up to 220 in compact form, exactly the pill's
        // width, and to 282 otherwise, which leaves 10 of its 292. Change them together with
        // TempoPill::width.
        const float widths[] = { compact ? 56.0f : 78.0f, compact ? 94.0f : 118.0f, compact ? 68.0f : 84.0f };
        const float valueSize = compact ? 15.0f : 18.0f;
        const juce::String values[] = { texts.tempo, playhead, texts.key };
        const juce::String captions[] = { texts.bpmCaption, duration, texts.metre };
        for (int i = 0; i < 3; ++i)
        {
            widgets::EditorToolbarValue::Options o;
            o.value = values[i];
            o.caption = captions[i];
            o.width = widths[i];
            o.valueSize = i == 1 ? valueSize - 2.0f : valueSize;
            pairs[i] = std::make_unique<widgets::EditorToolbarValue>(o);
            addAndMakeVisible(*pairs[i]);
            if (i < 2)
            {
                dividers[i] = std::make_unique<widgets::EditorToolbarDivider>();
                addAndMakeVisible(*dividers[i]);
            }
        }
    }

    void resized() override
    {
        float used = 0.0f;
        for (const auto& pair : pairs)
            used += static_cast<float>(pair->getWidth());
        // The 2 stands for the two dividers. At 292 px the row starts at (292 - 280 - 2) / 2 = 5,
        // putting the pairs at 5, 84 and 203 and the dividers at 83 and 202. A row too narrow for
        // its content starts at 0 rather than left of the edge.
        float x = juce::jmax(0.0f, (static_cast<float>(getWidth()) - used - 2.0f) / 2.0f);
        const auto centreY = static_cast<float>(getHeight()) / 2.0f;
        for (int i = 0; i < 3; ++i)
        {
            pairs[i]->setBounds(juce::roundToInt(x), 0, pairs[i]->getWidth(), getHeight());
            x += static_cast<float>(pairs[i]->getWidth());
            if (i < 2)
            {
                const auto h = widgets::EditorToolbarDivider::height * 0.75f;
                dividers[i]->setBounds(juce::roundToInt(x), juce::roundToInt(centreY - h / 2.0f), 1, juce::roundToInt(h));
                x += 1.0f;
            }
        }
    }

    std::unique_ptr<widgets::EditorToolbarValue> pairs[3];
    std::unique_ptr<widgets::EditorToolbarDivider> dividers[2];
};

} // namespace

TempoPill::TempoPill(Options options, widgets::HaloHighlighter& highlighter) : compact(options.compact)
{
    // The pill itself takes no clicks but its children do, so only the button reacts.
    setInterceptsMouseClicks(false, true);
    auto row = std::make_unique<TempoPillRow>(compact, options.texts, options.playhead, options.duration);
    // Taken before the row is moved into the button; the move hands over ownership and leaves the
    // components where they are.
    left = row->pairs[0].get();
    middle = row->pairs[1].get();
    right = row->pairs[2].get();
    middle->setComponentID("audio_editor_tempo_playhead");

    widgets::EditorToolbarAction::Options a;
    a.tooltip = options.label;
    a.identifier = "daw.tempo_settings";
    a.onTap = std::move(options.onTap);
    a.onLongPress = std::move(options.onLongPress);
    a.width = width(compact);
    a.height = height;
    // Half the height gives fully rounded ends; the halo gets the same radius so that it follows
    // the button's outline.
    a.radius = height / 2.0f;
    auto action = std::make_unique<widgets::EditorToolbarAction>(std::move(row), std::move(a));
    buttonView = action.get();
    options.buttonKey.attach(*buttonView);
    halo = std::make_unique<widgets::Halo>(highlighter, widgets::HaloKey("tutorial:tempo"), std::move(action), height / 2.0f);
    addAndMakeVisible(*halo);
    // Comes last because setting the size calls resized, which uses the halo.
    setSize(juce::roundToInt(width(compact)), juce::roundToInt(height));
}

TempoPill::~TempoPill() = default;

// Leaves the middle pair alone, as the times come through setTimes.
void TempoPill::setTexts(const TempoPillTexts& texts)
{
    left->setTexts(texts.tempo, texts.bpmCaption);
    right->setTexts(texts.key, texts.metre);
}

void TempoPill::setTimes(const juce::String& playhead, const juce::String& duration)
{
    middle->setTexts(playhead, duration);
}

void TempoPill::resized()
{
    halo->setBounds(getLocalBounds());
}

} // namespace tramelo
