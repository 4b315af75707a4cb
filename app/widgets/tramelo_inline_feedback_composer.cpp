/*
 * Builds a feedback form and carries its message through an asynchronous send. The kind, the
 * consent flag and the editor's text are the form's state; handleSubmit() sanitizes the text,
 * hands all three to the submit function and waits. While it waits, submitting blocks a second
 * send, and refresh() turns submitting and submitted into the button's wording. The form may be
 * destroyed during the wait, so nothing of it is used afterwards until a safe pointer has been
 * checked. getPreferredHeight() and resized() walk the same stack of parts and must change
 * together.
 */
#include "app/widgets/tramelo_inline_feedback_composer.h"

#include "app/helpers/telemetry/feedback_service.h"
#include "app/helpers/telemetry/feedback_text_sanitizer.h"
#include "app/ui/app_haptics.h"
#include "app/ui/button_keys.h"
#include "app/ui/press_accessibility.h"
#include "app/ui/scaffold_messenger.h"
#include "app/ui/tap.h"
#include "app/ui/toggle_accessibility.h"
#include "app/ui/tr.h"
#include "app/widgets/app_snack_bar.h"
#include "app/widgets/asset_image.h"
#include "app/widgets/tramelo_shell_brand_mark.h"
#include "embedding/common/required_services.h"

namespace tramelo::widgets
{
namespace
{
const juce::Colour composerText(0xFFF4F4F4);
constexpr float messageHeight = 6.0f * 20.0f + 28.0f; // six lines of the field and its padding
constexpr float submitHeight = 52.0f, segmentHeight = 40.0f, consentHeight = 44.0f, composerGap = 14.0f;

// The hint is translated at each call, so a change of language shows once the caller sets it on
// the editor again.
juce::String hintFor(FeedbackCategory kind)
{
    return ui::tr(kind == FeedbackCategory::bugReport ? "Describe the bug, what you expected, and what happened."
                                                      : "Tell us what is working, missing, or would make this better.");
}
} // namespace

// A part of the form that is one tap target; its child draws it.
class TrameloInlineFeedbackComposer::Tappable : public juce::Component
{
public:
    Tappable(std::function<void(juce::Graphics&, juce::Rectangle<float>)> painter, std::function<void()> tap)
        : paintIt(std::move(painter)), onTap(std::move(tap))
    {
        // Painting and presses call these functions without a check, so both are required from the
        // start.
        requireServices("A tap target of the feedback form", { { static_cast<bool>(paintIt), "painter" }, { static_cast<bool>(onTap), "tap" } });
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
        setWantsKeyboardFocus(true);
    }

    void paint(juce::Graphics& g) override
    {
        paintIt(g, getLocalBounds().toFloat());
    }
    // The tap counts on release and only inside the bounds, so sliding off the surface before
    // letting go cancels it.
    void mouseUp(const juce::MouseEvent& e) override
    {
        if (! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()))
            onTap();
    }
    bool keyPressed(const juce::KeyPress& key) override
    {
        return keys.takePress(key, true, [this] { onTap(); });
    }
    void focusGained(FocusChangeType) override { keys.focusGained(); }
    // A surface drawn as a button is one to readers too: named by its
    // title and pressed as a tap would be.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return ui::pressAccessibilityHandler(*this, [this] { onTap(); });
    }

    std::function<void(juce::Graphics&, juce::Rectangle<float>)> paintIt;
    std::function<void()> onTap;
    ui::ButtonKeys keys { *this };
};

// A tap target that holds a state, which assistive tools read as a toggle's.
class TrameloInlineFeedbackComposer::TappableToggle final : public Tappable
{
public:
    TappableToggle(std::function<void(juce::Graphics&, juce::Rectangle<float>)> painter, std::function<void()> tap,
                   std::function<bool()> checkedState)
        : Tappable(std::move(painter), std::move(tap)), isChecked(std::move(checkedState))
    {
    }

    // The state is handed over as a function, not a value, so it can be read anew after each
    // toggle.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return ui::toggleAccessibilityHandler(*this, isChecked, [this] { onTap(); });
    }

private:
    std::function<bool()> isChecked;
};

TrameloInlineFeedbackComposer::TrameloInlineFeedbackComposer(Submit submit, bool showBrandMark)
    : onSubmit(std::move(submit)),
      heading(ui::tr("Send Feedback"), { 20.0f, true, composerText }),
      kindControl(FeedbackCategory::feedback, { FeedbackCategory::feedback, FeedbackCategory::bugReport },
                  [](const FeedbackCategory& k) { return ui::tr(k == FeedbackCategory::bugReport ? "Bug Report" : "Feedback"); },
                  [this](const FeedbackCategory& k) { setKind(k); }),
      consentTitle(ui::tr("Allow Tramelo to respond by email."), { 13.0f, true, composerText }),
      consentNote(ui::tr("Optional. We may follow up using your account email about this submission."),
                  { 11.0f, false, composerText.withAlpha(0.6f) }),
      submitLabel({}, { 15.0f, true, juce::Colour(0xFF101010), 1.2f, juce::Justification::centred })
{
    // handleSubmit() calls the submit function without testing it, so a composer cannot do without
    // one.
    requireServices("The feedback composer", { { onSubmit != nullptr, "its submit" } });
    setComponentID("inline-feedback-composer");
    if (showBrandMark)
    {
        brandMark = TrameloShellRasterAsset::brandMark(54.0f);
        addAndMakeVisible(*brandMark);
    }
    addAndMakeVisible(heading);
    addAndMakeVisible(kindControl);

    editor.setMultiLine(true, true);
    editor.setReturnKeyStartsNewLine(true);
    editor.setComponentID("inline_feedback_message");
    editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::textColourId, composerText);
    editor.setFont(juce::Font(15.0f));
    editor.setTextToShowWhenEmpty(hintFor(kind), composerText.withAlpha(0.45f));
    // The editor belongs to this composer; the surface only shows it.
    auto holder = std::make_unique<juce::Component>();
    // The holder goes to the surface, while the editor stays a member. JUCE parents do not delete
    // their children, so putting the editor in the holder does not give up its ownership.
    holder->addAndMakeVisible(editor);
    TrameloShellSurface::Options field;
    field.radius = 24.0f;
    field.tint = composerText.withAlpha(0.10f);
    field.padding = ui::EdgeInsets::symmetric(16.0f, 12.0f);
    messageSurface = std::make_unique<TrameloShellSurface>(std::move(holder), field);
    addAndMakeVisible(*messageSurface);

    // Both the painter and the state function read allowEmailContact through this at the time of
    // the call, so a toggle needs a repaint but no new row.
    consentRow = std::make_unique<TappableToggle>(
        [this](juce::Graphics& g, juce::Rectangle<float> area) {
            // The mark takes the left 20 pixels, centred in height: in a row 44 high it spans 12
            // to 32. The texts beside it are child components placed in resized().
            const auto box = area.removeFromLeft(20.0f).withSizeKeepingCentre(20.0f, 20.0f);
            if (allowEmailContact)
            {
                if (auto tick = AssetImage::loadDrawable("assets/app_shell/checkbox_checked.svg"))
                    AssetImage::drawWithin(g, *tick, box);
            }
            else
            {
                g.setColour(composerText.withAlpha(0.6f));
                g.drawEllipse(box.reduced(1.0f), 1.5f);
            }
        },
        [this] { toggleEmailContact(); }, [this] { return allowEmailContact; });
    consentRow->setComponentID("inline-feedback-consent");
    consentRow->setTitle(consentTitle.getText());
    consentRow->addAndMakeVisible(consentTitle);
    consentRow->addAndMakeVisible(consentNote);
    // Without this the two texts would catch the clicks over them, and the row's mouseUp() would
    // not see a tap there.
    consentTitle.setInterceptsMouseClicks(false, false);
    consentNote.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*consentRow);

    submitSurface = std::make_unique<Tappable>(
        [](juce::Graphics& g, juce::Rectangle<float> area) {
            g.setColour(composerText.withAlpha(0.58f));
            g.fillRoundedRectangle(area, 24.0f);
        },
        [this] { handleSubmit(); });
    submitSurface->setComponentID("inline-feedback-submit");
    submitSurface->addAndMakeVisible(submitLabel);
    submitLabel.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*submitSurface);
    // The submit label was constructed empty; this gives it its first wording and the surface its
    // title.
    refresh();
}

TrameloInlineFeedbackComposer::~TrameloInlineFeedbackComposer() = default;

juce::Component& TrameloInlineFeedbackComposer::getSubmitSurface() noexcept
{
    return *submitSurface;
}

juce::Component& TrameloInlineFeedbackComposer::getConsentRow() noexcept
{
    return *consentRow;
}

// Serves both the control's own callback and calls from elsewhere, so the control is set here too,
// to keep it in step with kind. The message typed so far is kept; just the hint for an empty field
// changes.
void TrameloInlineFeedbackComposer::setKind(FeedbackCategory k)
{
    kind = k;
    kindControl.setValue(k);
    editor.setTextToShowWhenEmpty(hintFor(kind), composerText.withAlpha(0.45f));
    editor.repaint();
}

void TrameloInlineFeedbackComposer::toggleEmailContact()
{
    ui::AppHaptics::selectionClick();
    allowEmailContact = ! allowEmailContact;
    consentRow->repaint();
    // The handler can be null, as when the row is not on screen. When there is one, it is told of
    // the change, since a repaint means nothing to a reader.
    if (auto* handler = consentRow->getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
}

// Translated strings were copied into the parts when they were built, so each has to be set again;
// the consent row's title is a second copy of its text. The layout runs again because the
// heading's preferred height may differ in the new language.
void TrameloInlineFeedbackComposer::retranslate()
{
    heading.setText(ui::tr("Send Feedback"));
    kindControl.relabel();
    editor.setTextToShowWhenEmpty(hintFor(kind), composerText.withAlpha(0.45f));
    consentTitle.setText(ui::tr("Allow Tramelo to respond by email."));
    consentRow->setTitle(consentTitle.getText());
    consentNote.setText(ui::tr("Optional. We may follow up using your account email about this submission."));
    refresh();
    resized();
    repaint();
}

void TrameloInlineFeedbackComposer::refresh()
{
    // The thanks stays once earned, also over a later send and its failure,
    // whose notice tells the user; the text kept says what is still unsent.
    submitLabel.setText(submitted ? ui::tr("Thank you for the feedback!") : submitting ? ui::tr("Sending...") : ui::tr("Submit"));
    // The visible wording doubles as the accessible name, so readers also learn that a send is
    // under way or done.
    submitSurface->setTitle(submitLabel.getText());
}

namespace
{
void showSendFailure(const juce::Component* context, const std::exception_ptr& failure)
{
    // The service's failures carry their sentence; anything else reads as the service being unavailable.
    juce::String message = "Feedback service is unavailable right now.";
    // An exception_ptr cannot be inspected directly; rethrowing it here lets the catch clauses
    // sort it by type. An unknown exception leaves the default message in place.
    try
    {
        std::rethrow_exception(failure);
    }
    catch (const FeedbackStateError& e)
    {
        message = ui::trAccountMessage(juce::String::fromUTF8(e.what()));
    }
    catch (...)
    {
    }
    showAppSnackBar(context, message);
}
} // namespace

// Sends the message once and reports the outcome. Blank text, or a send already running, ends it
// without a notice. A failure is shown to the user and then rethrown, so that it also reaches
// whoever awaits the task.
async::Task<> TrameloInlineFeedbackComposer::handleSubmit()
{
    editor.giveAwayKeyboardFocus();
    // Two versions are kept: text is what gets sent, while typed is the raw content, compared with
    // the editor after the send. Sanitizing may alter the text, so comparing the sent version
    // could miss that the field is unchanged.
    const auto typed = editor.getText();
    const auto text = FeedbackTextSanitizer::sanitize(typed.toStdString());
    if (text.empty() || submitting)
        co_return;

    // Set before the wait, so that a second tap during it stops at the check above.
    submitting = true;
    refresh();
    const juce::Component::SafePointer<TrameloInlineFeedbackComposer> safe(this);
    // A failure's notice still shows once the composer went with its page
    // (its tab was left): the text typed went with it, unsent.
    const juce::Component::SafePointer<juce::Component> messenger(ui::ScaffoldMessenger::of(*this));
    // The failure is stored so that success and failure can go through the same check on the
    // composer's life after the wait.
    std::exception_ptr failure;
    try
    {
        co_await onSubmit(kind, text, allowEmailContact);
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // From here to the end of this block the composer is gone, so no member may be touched; the
    // coroutine's own locals are still valid. A success then has nothing left to update, while a
    // failure is shown through the messenger, if that still exists.
    if (safe == nullptr)
    {
        if (failure == nullptr)
            co_return;
        showSendFailure(messenger.getComponent(), failure);
        std::rethrow_exception(failure);
    }
    if (failure == nullptr)
    {
        // If "Hello" was sent and the field now reads "Hello again", the two differ and the whole
        // text stays; an unchanged "Hello" is cleared.
        submitted = true;
        // The field stays editable while sending: what was written meanwhile was never sent.
        if (editor.getText() == typed)
            editor.clear();
    }
    // Reset after success and failure alike; otherwise the check at the top would turn away every
    // later send.
    submitting = false;
    refresh();
    if (failure == nullptr)
        co_return;
    showSendFailure(this, failure);
    std::rethrow_exception(failure);
}

// Without the brand mark the parts below the heading add up to 340: heights of 40 + 148 + 44 + 52
// = 284 and four gaps of 14. A heading 24 high thus gives 364.
float TrameloInlineFeedbackComposer::getPreferredHeight(float width) const
{
    // The mark is 54 wide, so dividing by its aspect ratio gives its height. The gap belongs to
    // the mark and goes when there is none.
    const auto brand = brandMark != nullptr ? 54.0f / TrameloShellRasterAsset::brandAspectRatio + composerGap : 0.0f;
    return brand + heading.getPreferredHeight(width) + composerGap + segmentHeight + composerGap + messageHeight + composerGap + consentHeight + composerGap + submitHeight;
}

// Cuts the parts off the top of the area in the order in which getPreferredHeight() adds them up.
// With less height than that, the parts at the bottom, the submit button first, are the ones to
// lose room.
void TrameloInlineFeedbackComposer::resized()
{
    auto area = getLocalBounds().toFloat();
    if (brandMark != nullptr)
    {
        brandMark->setBounds(area.removeFromTop(54.0f / TrameloShellRasterAsset::brandAspectRatio).withWidth(54.0f).toNearestInt());
        area.removeFromTop(composerGap);
    }
    heading.setBounds(area.removeFromTop(heading.getPreferredHeight(area.getWidth())).toNearestInt());
    area.removeFromTop(composerGap);
    kindControl.setBounds(area.removeFromTop(segmentHeight).toNearestInt());
    area.removeFromTop(composerGap);
    messageSurface->setBounds(area.removeFromTop(messageHeight).toNearestInt());
    // The editor fills its holder, whose size comes from the surface's layout, so this has to
    // follow the surface's setBounds().
    editor.setBounds(editor.getParentComponent()->getLocalBounds());
    area.removeFromTop(composerGap);
    consentRow->setBounds(area.removeFromTop(consentHeight).toNearestInt());
    // The 30 pixels are the mark's 20 and a gap of 10. Of the row's height of 44, the title takes
    // 18 and the note the remaining 26.
    auto consent = consentRow->getLocalBounds().toFloat().withTrimmedLeft(30.0f);
    consentTitle.setBounds(consent.removeFromTop(18.0f).toNearestInt());
    consentNote.setBounds(consent.toNearestInt());
    area.removeFromTop(composerGap);
    submitSurface->setBounds(area.removeFromTop(submitHeight).toNearestInt());
    // The label is 20 high and centred, so on a button 52 high it starts at 16.
    submitLabel.setBounds(submitSurface->getLocalBounds().withSizeKeepingCentre(submitSurface->getWidth(), 20));
}

} // namespace tramelo::widgets
