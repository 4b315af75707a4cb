/*
 * Builds the editor's help dialogs from fixed English texts. A builder collects its blocks in
 * reading order in a vector of owned components, then hands them with a title, a button label, an
 * icon and the close callback to one helper that fills the dialog's options. Texts are translated
 * while the blocks are built, so a dialog holds finished strings and must be built again to show
 * another language. The chat help takes one more step: its texts are looked up by key first and
 * the English found there is translated. No state is kept between calls.
 */
#include "app/widgets/editor_help_content.h"

#include "app/ui/tr.h"

#include <utility>
#include <vector>

namespace tramelo::widgets
{
namespace
{
using Blocks = std::vector<std::unique_ptr<juce::Component>>;

// For plain ASCII literals that are still English. Text that has already been translated needs an
// EditorHelpParagraph made directly, or it would go through ui::tr twice.
std::unique_ptr<juce::Component> paragraph(const char* english) { return std::make_unique<EditorHelpParagraph>(ui::tr(english)); }

// The divider is drawn under the tip, so callers pass true when another tip follows and false for
// the last tip of a run.
std::unique_ptr<juce::Component> tip(EditorChromeIcon icon, const char* title, const char* description, bool divider)
{
    return std::make_unique<EditorHelpTip>(icon, ui::tr(title), ui::tr(description), divider);
}

// The title must arrive translated, because the chat help gets its title by key, while the button
// label arrives in English and is translated here. The blocks and the callback are taken by value
// and moved on, so the caller's vector is spent after the call.
std::unique_ptr<EditorHelpDialog> dialog(const juce::String& title, const char* button, EditorChromeIcon icon, bool primary, float maxWidth,
                                         Blocks blocks, std::function<void()> onClose)
{
    EditorHelpDialog::Options o;
    o.title = title;
    o.buttonLabel = ui::tr(button);
    o.children = std::move(blocks);
    o.onClose = std::move(onClose);
    o.icon = icon;
    o.primaryButton = primary;
    o.maxWidth = maxWidth;
    // The options hold unique_ptr blocks and can't be copied, so they have to be moved in.
    return std::make_unique<EditorHelpDialog>(std::move(o));
}

// The chat help's texts by their keys.
constexpr std::pair<const char*, const char*> chatHelpTexts[] = {
    { "chat_help_tooltip", "AI help" },
    { "chat_help_title", "What can Tramelo AI do?" },
    { "chat_help_intro", "Tramelo AI is your production assistant." },
    { "chat_help_can", "It can" },
    { "chat_help_can_mix", "Adjust mix settings and match a reference track." },
    { "chat_help_can_edit", "Edit clips, split stems, align tempo, and turn audio into MIDI." },
    { "chat_help_can_tools", "Add starter-pack samples and generate MIDI ideas." },
    { "chat_help_examples", "Try: “Mix my project like this reference track.” “Turn this into MIDI.” “Add house drums 128.”" },
    { "chat_help_cannot", "It will not" },
    { "chat_help_cannot_generate", "Generate brand-new audio, vocals, or instruments from scratch." },
    { "chat_help_cannot_empty", "Generate a finished song from a single prompt." },
};

// Goes from key to English to translation: "chat_help_can" gives "It can", and that sentence, not
// the key, is what ui::tr receives.
juce::String chatText(const char* key) { return ui::tr(editorChatHelpEnglish(key)); }
} // namespace

juce::String editorChatHelpEnglish(const juce::String& key)
{
    // A linear scan of a short table, comparing whole keys, so "chat_help_can" does not match
    // "chat_help_can_mix". The result is decoded as UTF-8 because the examples text has curly
    // quotes, which juce::String's plain char constructor does not accept.
    for (const auto& [k, english] : chatHelpTexts)
        if (key == k)
            return juce::String::fromUTF8(english);
    // A mistyped key therefore shows up as visible text in the dialog rather than as an empty
    // block.
    return key;
}

// The closing paragraph comes after the tips, so the third tip goes without a divider although it
// is not the last block.
std::unique_ptr<EditorHelpDialog> buildCompatibilityHelp(std::function<void()> onClose)
{
    Blocks b;
    b.push_back(paragraph("This project uses third-party plug-ins. Prepare a compatible version so anyone can open it on mobile or another device "
                          "without those plug-ins."));
    b.push_back(tip(EditorChromeIcon::tune, "Your original stays editable", "The editable project and its plug-in settings stay bundled and unchanged.", true));
    b.push_back(tip(EditorChromeIcon::graphicEq, "Rendered audio keeps the sound",
                    "It covers third-party plug-ins and frozen tracks. A rendered Master track is added when needed.", true));
    b.push_back(tip(EditorChromeIcon::callSplit, "Edits stay separate", "Editing the compatible version creates a separate normal project.", false));
    b.push_back(paragraph("Prepare again after changing affected tracks or the master. Saving and cloud sync still work normally."));
    return dialog(ui::tr("Compatible version"), "Close", EditorChromeIcon::offlinePin, false, 420.0f, std::move(b), std::move(onClose));
}

std::unique_ptr<EditorHelpDialog> buildTempoModeHelp(std::function<void()> onClose)
{
    Blocks b;
    // The three modes are one text with line breaks, so they are translated together and a
    // translation has to keep the breaks itself.
    b.push_back(paragraph("Off: Clips ignore project tempo.\nResample: Clips follow tempo and shift pitch.\nStretch: Clips follow tempo and keep pitch."));
    // With a single short paragraph this dialog is limited to 340 wide, where the others use 420.
    return dialog(ui::tr("Tempo Mode"), "Close", EditorChromeIcon::speed, false, 340.0f, std::move(b), std::move(onClose));
}

std::unique_ptr<EditorHelpDialog> buildPianoRollHelp(std::function<void()> onClose)
{
    Blocks b;
    b.push_back(paragraph("A few gestures that make editing faster."));
    b.push_back(tip(EditorChromeIcon::touch, "Create + shape notes", "Tap empty grid to add. Drag to move. Pull right edge to resize.", true));
    b.push_back(tip(EditorChromeIcon::selectAll, "Select groups quickly", "Hold empty space and drag a box to multi-select notes.", true));
    b.push_back(tip(EditorChromeIcon::pinch, "Zoom + edit faster", "Pinch with two fingers or use +/- buttons to zoom in time and pitch.", true));
    b.push_back(tip(EditorChromeIcon::tune, "Use the bottom tray", "Duplicate, delete, and adjust length/velocity for selected notes.", false));
    // This guide and the file browser's ask for the primary button style and the label "Got it";
    // the other dialogs use a plain "Close".
    return dialog(ui::tr("Piano Roll Quick Guide"), "Got it", EditorChromeIcon::helpOutline, true, 420.0f, std::move(b), std::move(onClose));
}

std::unique_ptr<EditorHelpDialog> buildFileBrowserHelp(std::function<void()> onClose)
{
    Blocks b;
    b.push_back(paragraph("A few gestures that make browsing samples faster."));
    b.push_back(tip(EditorChromeIcon::newFolder, "Add folders", "Load a folder into the browser.", true));
    b.push_back(tip(EditorChromeIcon::folderOpen, "Switch folder roots", "Tap a folder button to switch the current folder.", true));
    b.push_back(tip(EditorChromeIcon::playCircle, "Preview samples", "Preview an audio file.", true));
    b.push_back(tip(EditorChromeIcon::pointingHand, "Drag into timeline", "Hold and drag a file into the timeline.", true));
    b.push_back(tip(EditorChromeIcon::deleteOutline, "Remove folder roots", "Hold a folder button to remove it.", true));
    // Last tip of the list, hence no divider; a tip added after it needs this one changed to true.
    b.push_back(tip(EditorChromeIcon::graphicEq, "Scrub preview", "Use the bottom waveform to seek preview playback.", false));
    return dialog(ui::tr("File Browser Help"), "Got it", EditorChromeIcon::helpOutline, true, 420.0f, std::move(b), std::move(onClose));
}

// The provider's name is inserted as given, without translation.
std::unique_ptr<EditorHelpDialog> buildChatCapabilitiesHelp(const juce::String& providerName, std::function<void()> onClose)
{
    Blocks b;
    b.push_back(std::make_unique<EditorHelpParagraph>(chatText("chat_help_intro")));
    // The name goes in after translation, so the text looked up is the same for each provider. A
    // translation must keep "{provider}" exactly as written, or the name is left out of the
    // sentence.
    b.push_back(std::make_unique<EditorHelpParagraph>(
        ui::tr("AI requests send your prompt, recent chat context, and project summary to Tramelo and the active AI provider. Current provider: "
               "{provider}. Raw audio is not sent.")
            .replace("{provider}", providerName)));
    b.push_back(std::make_unique<EditorHelpSection>(chatText("chat_help_can")));
    // The icons differ per ability here, while both limits below share the block icon.
    b.push_back(std::make_unique<EditorHelpBullet>(chatText("chat_help_can_mix"), EditorChromeIcon::tune));
    b.push_back(std::make_unique<EditorHelpBullet>(chatText("chat_help_can_edit"), EditorChromeIcon::cut));
    b.push_back(std::make_unique<EditorHelpBullet>(chatText("chat_help_can_tools"), EditorChromeIcon::school));
    b.push_back(std::make_unique<EditorHelpParagraph>(chatText("chat_help_examples")));
    b.push_back(std::make_unique<EditorHelpSection>(chatText("chat_help_cannot")));
    b.push_back(std::make_unique<EditorHelpBullet>(chatText("chat_help_cannot_generate"), EditorChromeIcon::block));
    b.push_back(std::make_unique<EditorHelpBullet>(chatText("chat_help_cannot_empty"), EditorChromeIcon::block));
    return dialog(chatText("chat_help_title"), "Close", EditorChromeIcon::questionMark, false, 420.0f, std::move(b), std::move(onClose));
}

} // namespace tramelo::widgets
