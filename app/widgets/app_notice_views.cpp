/*
 * Builds the update and announcement dialogs and the announcement banner. Both dialog functions
 * gather their buttons with the primary one last, put them with the texts into an AppDialogBody,
 * and have framedDialog() wrap it in the shell. Callbacks move into the buttons, and a callback
 * whose button is not made is dropped. The banner instead owns its buttons directly and caps its
 * texts at a fixed number of lines.
 */
#include "app/widgets/app_notice_views.h"

#include "app/ui/glass_painter.h"
#include "app/ui/tr.h"
#include "app/widgets/app_dialog_body.h"
#include "app/widgets/tramelo_shell_dialog.h"

namespace tramelo::widgets
{
namespace
{
// A juce::String made straight from a const char* expects ASCII, so UTF-8 text has to be decoded
// explicitly. The text ends at its first null character, as it passes through c_str().
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

std::unique_ptr<juce::Component> framedDialog(std::unique_ptr<AppDialogBody> body)
{
    TrameloShellDialog::Options frame;
    frame.maxWidth = 400.0f;
    frame.tint = ui::KitColours::offWhiteAt(0.30f);
    return std::make_unique<TrameloShellDialog>(std::move(body), frame);
}

constexpr float bannerPadding = 16.0f;
constexpr float bannerButtonWidth = 120.0f;
constexpr float bannerDismissWidth = 84.0f;
// The feed's texts can be of any length: a banner that grew with them would
// cover the page and push its buttons off screen.
constexpr int bannerTitleLines = 2, bannerBodyLines = 3;
} // namespace

std::unique_ptr<juce::Component> makeSoftUpdateDialog(const AppUpdateDecision& decision, std::function<void()> onUpdate,
                                                      std::function<void()> onLater)
{
    // A forced update changes the title and message and leaves out the Later button, so onLater is
    // never called.
    const bool forced = decision.type == AppUpdatePromptType::force;
    auto message = ui::tr(forced ? "This version of Tramelo is no longer supported. Please update to continue."
                                 : "A new version of Tramelo is available.");
    // The version is filled in after translation: the lookup key stays constant, and a translation
    // can put {version} wherever its grammar needs it.
    message << "\n\n"
            << ui::tr("Current version: {version}").replace("{version}", utf8(decision.currentVersion)) << "\n"
            << ui::tr("Latest version: {version}").replace("{version}", utf8(decision.latestVersion));

    // AppDialogBody places buttons in this order from left to right, so Later stands left of
    // Update now. When forced, the single button goes to the right edge.
    std::vector<std::unique_ptr<TrameloShellDialogButton>> buttons;
    if (! forced)
        buttons.push_back(std::make_unique<TrameloShellDialogButton>(ui::tr("Later"), std::move(onLater)));
    buttons.push_back(std::make_unique<TrameloShellDialogButton>(ui::tr("Update now"), std::move(onUpdate), true));
    auto dialog = framedDialog(std::make_unique<AppDialogBody>(ui::KitIcon::infoOutline, juce::Colours::white,
                                                               ui::tr(forced ? "Update Required" : "Update Available"), message,
                                                               std::move(buttons)));
    dialog->setComponentID("soft-update-dialog");
    return dialog;
}

std::unique_ptr<juce::Component> makeRemoteAnnouncementDialog(const RemoteAnnouncement& announcement, std::function<void()> onPrimary,
                                                              std::function<void()> onSecondary)
{
    std::vector<std::unique_ptr<TrameloShellDialogButton>> buttons;
    // An empty label means no secondary button.
    if (! announcement.secondaryButtonLabel.empty())
        buttons.push_back(std::make_unique<TrameloShellDialogButton>(utf8(announcement.secondaryButtonLabel), std::move(onSecondary)));
    // The dialog has a primary button whatever the feed sends, so there is one to press even when
    // both labels are empty.
    const auto primaryLabel = announcement.primaryButtonLabel.empty() ? ui::tr("OK") : utf8(announcement.primaryButtonLabel);
    buttons.push_back(std::make_unique<TrameloShellDialogButton>(primaryLabel, std::move(onPrimary), true));
    // The announcement's own texts arrive in the user's language from the feed.
    auto dialog = framedDialog(std::make_unique<AppDialogBody>(ui::KitIcon::infoOutline, juce::Colours::white, utf8(announcement.title),
                                                               utf8(announcement.body), std::move(buttons)));
    dialog->setComponentID("remote-announcement-dialog");
    return dialog;
}

RemoteAnnouncementBanner::RemoteAnnouncementBanner(const RemoteAnnouncement& announcement, std::function<void()> onPrimary,
                                                   std::function<void()> onDismiss)
    : title(utf8(announcement.title), { 15.0f, true }),
      body(utf8(announcement.body), ui::messageTextStyle(juce::Colour(0xFFF4F4F4).withAlpha(0.78f))),
      dismiss(ui::tr("Close"), std::move(onDismiss))
{
    setComponentID("remote-announcement-banner");
    addAndMakeVisible(title);
    addAndMakeVisible(body);
    // Unlike the dialog, the banner has no fallback label: without one, primary stays null, which
    // getPreferredHeight() and resized() test before counting or placing it. The Close button is
    // there either way.
    if (! announcement.primaryButtonLabel.empty())
    {
        primary = std::make_unique<TrameloShellDialogButton>(utf8(announcement.primaryButtonLabel), std::move(onPrimary), true);
        addAndMakeVisible(*primary);
    }
    addAndMakeVisible(dismiss);
}

float RemoteAnnouncementBanner::getPreferredHeight(float width) const
{
    // A view narrower than the padding and buttons would give a negative text width, so it stops
    // at 0.
    const auto textWidth = juce::jmax(0.0f, width - 2.0f * bannerPadding - bannerDismissWidth - (primary != nullptr ? bannerButtonWidth + 8.0f : 0.0f));
    const auto text = title.getPreferredHeight(textWidth, bannerTitleLines) + 4.0f + body.getPreferredHeight(textWidth, bannerBodyLines);
    // Texts of 20 and 30 give 20 + 4 + 30 + 32 = 86; anything that comes to less than 72 is raised
    // to 72.
    return juce::jmax(72.0f, text + 2.0f * bannerPadding);
}

void RemoteAnnouncementBanner::paint(juce::Graphics& g)
{
    ui::GlassStyle style;
    style.radius = 20.0f;
    ui::GlassPainter::paint(g, getLocalBounds().toFloat(), style);
}

void RemoteAnnouncementBanner::resized()
{
    auto area = getLocalBounds().toFloat().reduced(bannerPadding);
    // Each call cuts its strip off the right of the shared area, so the order of calls sets the
    // places: Close at the far right, then the primary button to its left. The button is 40 high,
    // centred in the strip.
    const auto buttonRow = [&area](float w) { return area.removeFromRight(w).withSizeKeepingCentre(w, 40.0f).toNearestInt(); };
    dismiss.setBounds(buttonRow(bannerDismissWidth));
    if (primary != nullptr)
    {
        area.removeFromRight(8.0f);
        primary->setBounds(buttonRow(bannerButtonWidth));
    }
    area.removeFromRight(8.0f);
    // Measured only after the buttons have taken their strips, since the width left decides how
    // the title wraps. The body then starts 4 below the title's measured height, not below its
    // line limit.
    const auto titleHeight = title.getPreferredHeight(area.getWidth(), bannerTitleLines);
    title.setBounds(area.removeFromTop(titleHeight).toNearestInt());
    area.removeFromTop(4.0f);
    body.setBounds(area.removeFromTop(body.getPreferredHeight(area.getWidth(), bannerBodyLines)).toNearestInt());
}

} // namespace tramelo::widgets
