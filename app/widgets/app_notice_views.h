#pragma once

#include "app/helpers/telemetry/app_update_prompt_service.h"
#include "app/helpers/telemetry/remote_announcement_manager.h"
#include "app/ui/kit_text.h"
#include "app/widgets/tramelo_shell_dialog_button.h"

#include <functional>
#include <memory>

namespace tramelo::widgets
{

// The update dialog: "Update Required" for a forced update, else "Update
// Available", the two versions, "Later" (soft only) and "Update now". The
// buttons call the callbacks.
std::unique_ptr<juce::Component> makeSoftUpdateDialog(const AppUpdateDecision& decision, std::function<void()> onUpdate,
                                                      std::function<void()> onLater);

// An announcement as a dialog: its title and body, its secondary button when
// it has a label and its primary button.
std::unique_ptr<juce::Component> makeRemoteAnnouncementDialog(const RemoteAnnouncement& announcement, std::function<void()> onPrimary,
                                                              std::function<void()> onSecondary);

// An announcement as a banner across the top of the shell: title, body, the
// primary button when it has a label, and a close button.
class RemoteAnnouncementBanner : public juce::Component, public ui::PreferredHeight
{
public:
    RemoteAnnouncementBanner(const RemoteAnnouncement& announcement, std::function<void()> onPrimary, std::function<void()> onDismiss);

    static constexpr float maxWidth = 980.0f;

    TrameloShellDialogButton* getPrimaryButton() noexcept { return primary.get(); }
    TrameloShellDialogButton& getDismissButton() noexcept { return dismiss; }

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    ui::KitText title, body;
    std::unique_ptr<TrameloShellDialogButton> primary;
    TrameloShellDialogButton dismiss;
};

} // namespace tramelo::widgets
