#pragma once

#include "app/helpers/telemetry/feedback_submission_request.h"
#include "app/ui/kit_text.h"
#include "app/ui/retranslatable.h"
#include "app/widgets/tramelo_shell_segmented_control.h"
#include "app/widgets/tramelo_shell_surface.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo::widgets
{

// The small form for feedback and bug reports inside a page: the kind, the
// message, consent to an answer by e-mail, and the submit surface. It cleans
// the text and waits for its owner's callback, reading "Sending..." while it
// runs and, from the first success on, "Thank you for the feedback!" for as
// long as it exists. A failure's message shows as a notice and the text is
// kept to send again.
class TrameloInlineFeedbackComposer : public juce::Component, public ui::PreferredHeight, public ui::Retranslatable
{
public:
    using Submit = std::function<async::Task<>(FeedbackCategory category, std::string message, bool allowEmailContact)>;

    // onSubmit is required: the Submit button is always shown.
    TrameloInlineFeedbackComposer(Submit onSubmit, bool showBrandMark);
    ~TrameloInlineFeedbackComposer() override;

    // The submit action; a failure of the callback is passed on after the composer is idle again.
    async::Task<> handleSubmit();

    void setKind(FeedbackCategory kind);
    FeedbackCategory getKind() const noexcept { return kind; }
    void toggleEmailContact();
    bool allowsEmailContact() const noexcept { return allowEmailContact; }
    bool isSubmitting() const noexcept { return submitting; }

    juce::TextEditor& getMessageEditor() noexcept { return editor; }
    juce::String getSubmitLabel() const { return submitLabel.getText(); }
    juce::Component& getSubmitSurface() noexcept;
    juce::Component& getConsentRow() noexcept;

    float getPreferredHeight(float width) const override;
    void resized() override;
    // The texts anew; the message, kind, consent and sending state stay.
    void retranslate() override;
    juce::String getHeading() const { return heading.getText(); }
    const juce::StringArray& getKindCaptions() const noexcept { return kindControl.getCaptions(); }

private:
    class Tappable;
    class TappableToggle;
    void refresh();

    Submit onSubmit;
    FeedbackCategory kind = FeedbackCategory::feedback;
    bool allowEmailContact = false, submitting = false;
    // Set by the first success and never cleared.
    bool submitted = false;
    std::unique_ptr<juce::Component> brandMark;
    ui::KitText heading;
    TrameloShellSegmentedControl<FeedbackCategory> kindControl;
    juce::TextEditor editor;
    std::unique_ptr<TrameloShellSurface> messageSurface;
    ui::KitText consentTitle, consentNote;
    std::unique_ptr<Tappable> consentRow;
    ui::KitText submitLabel;
    std::unique_ptr<Tappable> submitSurface;
};

} // namespace tramelo::widgets
