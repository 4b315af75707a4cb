// A text field's Paste on a real X server, another program (xclip) owning
// the desktop's selections: the paste keys and the field menu's Paste take
// the CLIPBOARD's text only, never the PRIMARY selection, which holds what
// another program merely selected.
#include "app/screens/audio_editor/shortcuts/editor_key_routing.h"
#include "app/widgets/editor_chat_ui.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/xvfb_window_fixture.h"

#include <memory>
#include <optional>
#include <vector>

namespace tramelo::testing
{
namespace
{

juce::File findXclip()
{
    for (const auto& folder : juce::StringArray::fromTokens(juce::SystemStats::getEnvironmentVariable("PATH", {}), ":", {}))
        if (const auto candidate = juce::File::getCurrentWorkingDirectory().getChildFile(folder).getChildFile("xclip"); candidate.existsAsFile())
            return candidate;
    return {};
}

// What another program offers on one selection: bytes in one format.
struct Offer
{
    const char* selection; // "clipboard" or "primary"
    const char* format;    // "UTF8_STRING", "STRING", "image/png"
    std::string bytes;
};

struct NotComposing final : widgets::EditorTextComposition
{
    bool isComposing(const juce::TextEditor&) const override { return false; }
};

class TextFieldPasteTest : public XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        xclip = findXclip();
        if (! xclip.existsAsFile())
            GTEST_SKIP() << "xclip is not installed (Debian: xclip)";
        window.setSize(300, 100);
        window.addAndMakeVisible(plain);
        plain.setSize(280, 30);
        // The chat's prompt has key handling of its own in front of the toolkit's.
        window.addAndMakeVisible(prompt);
        prompt.setBounds(0, 40, 280, 44);
        ASSERT_TRUE(showWindow(window));
    }

    void TearDown() override
    {
        dropOwners();
        window.removeFromDesktop();
        XvfbWindowTest::TearDown();
    }

    // Each offer served by an xclip of its own until dropOwners.
    ::testing::AssertionResult offer(const std::vector<Offer>& offers)
    {
        for (const auto& o : offers)
        {
            const auto source = juce::File((folder / (std::string(o.selection) + ".bin")).string());
            if (! source.replaceWithData(o.bytes.data(), o.bytes.size()))
                return ::testing::AssertionFailure() << "could not write " << source.getFullPathName();
            auto owner = std::make_unique<juce::ChildProcess>();
            const juce::StringArray command { xclip.getFullPathName(), "-quiet", "-display", xvfb.getDisplayName(), "-selection", o.selection,
                                              "-t", o.format, "-i", source.getFullPathName() };
            if (! owner->start(command, 0))
                return ::testing::AssertionFailure() << "xclip did not start";
            owners.push_back(std::move(owner));
            const auto atom = juce::String(o.selection).toUpperCase();
            if (! pumpUntil([&] { return xvfb.selectionHasOwner(atom.toRawUTF8()); }))
                return ::testing::AssertionFailure() << "xclip never took " << atom;
        }
        return ::testing::AssertionSuccess();
    }

    void dropOwners()
    {
        if (owners.empty())
            return;
        for (auto& owner : owners)
            owner->kill();
        owners.clear();
        EXPECT_TRUE(pumpUntil([&] { return ! xvfb.selectionHasOwner("CLIPBOARD") && ! xvfb.selectionHasOwner("PRIMARY"); }))
            << "a selection outlived its xclip";
    }

    // The key through the window's peer, as X delivers it; whether something took it.
    bool press(juce::TextEditor& field, const juce::KeyPress& key)
    {
        field.grabKeyboardFocus();
        if (! pumpUntil([&] { return field.hasKeyboardFocus(false); }))
        {
            ADD_FAILURE() << "the field never took the keys";
            return false;
        }
        juce::ModifierKeys::currentModifiers = key.getModifiers();
        const bool taken = window.getPeer()->handleKeyPress(key);
        juce::ModifierKeys::currentModifiers = {};
        return taken;
    }

    juce::Component window;
    juce::TextEditor plain;
    NotComposing notComposing;
    widgets::EditorChatPromptField prompt { {}, notComposing };
    juce::File xclip;
    TemporaryFolder folder;
    std::vector<std::unique_ptr<juce::ChildProcess>> owners;
};

const juce::KeyPress controlV('v', juce::ModifierKeys::ctrlModifier, 0);
const juce::KeyPress shiftInsert(juce::KeyPress::insertKey, juce::ModifierKeys::shiftModifier, 0);
const std::string selectedOnly = "selected-in-terminal";

struct PasteCase
{
    const char* name;
    std::vector<Offer> offers;
    juce::String pasted;
};

// What a paste key and the field menu's Paste put in a field, for what the
// selections hold. When the clipboard held no text (an image only, or
// nobody owned it), the field got the text only selected in another program.
TEST_F(TextFieldPasteTest, PasteTakesTheClipboardsTextOnly)
{
    const std::vector<PasteCase> cases {
        { "an image on the clipboard", { { "clipboard", "image/png", "\x89PNG\r\n\x1a\n" }, { "primary", "UTF8_STRING", selectedOnly } }, "" },
        { "nobody owns the clipboard", { { "primary", "UTF8_STRING", selectedOnly } }, "" },
        { "text on the clipboard", { { "clipboard", "UTF8_STRING", "copied \xeb\xb3\xb5\xec\x82\xac" }, { "primary", "UTF8_STRING", selectedOnly } },
          juce::String::fromUTF8("copied \xeb\xb3\xb5\xec\x82\xac") },
        { "Latin-1 text only", { { "clipboard", "STRING", "caf\xe9" }, { "primary", "UTF8_STRING", selectedOnly } }, juce::String::fromUTF8("caf\xc3\xa9") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(offer(c.offers));
        for (auto* field : { &plain, &prompt.getEditor() })
        {
            SCOPED_TRACE(field == &plain ? "plain field" : "chat prompt");
            for (const auto& key : { controlV, shiftInsert })
            {
                SCOPED_TRACE(key.getTextDescription());
                field->clear();
                EXPECT_TRUE(press(*field, key));
                EXPECT_EQ(field->getText(), c.pasted);
            }
            field->clear();
            field->performPopupMenuAction(juce::StandardApplicationCommandIDs::paste);
            EXPECT_EQ(field->getText(), c.pasted) << "the menu's Paste";
        }
        dropOwners();
    }
}

// What the toolkit's own paste did stays: a read-only field leaves the paste
// keys to whoever comes after it (the editor pastes clips then), our own copy
// pastes back, and a paste is an undo step of its own.
TEST_F(TextFieldPasteTest, ThePasteKeysKeepWhatTheToolkitsPasteDid)
{
    plain.setText("kept");
    plain.setReadOnly(true);
    ASSERT_TRUE(offer({ { "clipboard", "UTF8_STRING", "copied" } }));
    EXPECT_FALSE(press(plain, controlV));
    EXPECT_EQ(plain.getText(), "kept");
    dropOwners();

    auto& field = prompt.getEditor();
    juce::SystemClipboard::copyTextToClipboard("ours");
    EXPECT_TRUE(press(field, juce::KeyPress('a', {}, 'a')));
    EXPECT_TRUE(press(field, controlV));
    EXPECT_EQ(field.getText(), "aours");
    EXPECT_TRUE(press(field, juce::KeyPress('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ(field.getText(), "a") << "the paste and the typing before it were one undo step";
}

// The editor's key handler sees every key of its window before the focused
// view, a field's paste keys included: while a plan runs it takes them all,
// and the field must not paste.
TEST_F(TextFieldPasteTest, TheEditorsKeysComeBeforeAFieldsPaste)
{
    int pasteKeysSeen = 0;
    EditorKeyRouting editorKeys(
        window,
        [&](const DesktopKeyEvent& e) {
            if (e.phase == DesktopKeyEvent::Phase::down && e.keyId == 'v')
                ++pasteKeysSeen;
            return true;
        },
        [] { return desktop_keys::HeldModifiers {}; });
    ASSERT_TRUE(offer({ { "clipboard", "UTF8_STRING", "copied" } }));
    plain.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return editorKeys.listeningOn() == &plain; }));
    EXPECT_TRUE(press(plain, controlV));
    EXPECT_EQ(pasteKeysSeen, 1) << "the editor's handler never saw Control+V";
    EXPECT_EQ(plain.getText(), "") << "the field pasted a key the editor's handler took";
}

} // namespace
} // namespace tramelo::testing
