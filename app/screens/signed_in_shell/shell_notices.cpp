/*
 * Decides when the signed-in shell shows an update prompt or a remote announcement, and carries
 * out the user's answer. Both flows are coroutines that ask a service, store that the notice was
 * shown, open a dialog through showAnsweringDialog, wait for its answer string and act on it. The
 * shell may be destroyed or unmounted during any wait, so they hold a weak copy of `alive` and
 * test it before they touch members again. Two flags record which dialog is showing, `banner`
 * holds the announcement for the shell to draw, and the changed hook asks the shell to redraw.
 */
#include "app/screens/signed_in_shell/shell_notices.h"

#include "app/core/analytics/analytics_service.h"
#include "app/ui/retranslatable.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/app_notice_views.h"
#include "app/widgets/app_popup.h"
#include "app/widgets/app_snack_bar.h"
#include "embedding/common/required_services.h"

namespace tramelo
{
namespace
{
// Goes through juce::String so that the bytes are read as UTF-8. An address made of blanks alone
// becomes empty, which actOnAnnouncement takes as having no page to open.
std::string trimmed(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str()).trim().toStdString();
}

// A dialog's content as its builder makes it, made anew in a new language;
// its buttons keep answering the same route.
class RetranslatingDialog final : public juce::Component, public ui::Retranslatable
{
public:
    explicit RetranslatingDialog(std::function<std::unique_ptr<juce::Component>()> build) : makeContent(std::move(build))
    {
        retranslate();
    }

    void retranslate() override
    {
        // The assignment destroys the old content, and a JUCE component leaves its parent when it
        // is destroyed, so just the new one has to be added.
        content = makeContent();
        addAndMakeVisible(*content);
        // A new language does not change this component's size, so JUCE would not call resized by
        // itself and the new content would keep empty bounds.
        resized();
    }

    void resized() override
    {
        if (content != nullptr)
            content->setBounds(getLocalBounds());
    }

private:
    std::function<std::unique_ptr<juce::Component>()> makeContent;
    std::unique_ptr<juce::Component> content;
};

using DialogBuilder = std::function<std::unique_ptr<juce::Component>(std::function<std::function<void()>(std::string)>)>;

// Shows the dialog the builder makes on the root navigator; its buttons answer
// through the closer they are given. `shown` follows the dialog while it lives.
ui::RouteResult<std::string> showAnsweringDialog(const juce::Component* context, bool barrierDismissible, DialogBuilder build,
                                                 juce::Component::SafePointer<juce::Component>& shown)
{
    // The buttons need a way to reach the dialog before it exists. They share this pointer, which
    // is filled in once the content is made and read when a button is pressed. After the dialog is
    // gone it reads null, and a late press does nothing.
    auto dialog = std::make_shared<juce::Component::SafePointer<juce::Component>>();
    const auto closer = [dialog](std::string answer) {
        return std::function<void()>([dialog, answer] {
            if (auto* open = dialog->getComponent())
                ui::Route::popFrom(*open, answer);
        });
    };
    widgets::FeedbackDialogOptions options;
    options.barrierDismissible = barrierDismissible;
    return widgets::showTrameloFeedbackDialog<std::string>(
        [&] {
            // `build` is moved into the dialog, which calls it again for each new language. This
            // outer lambda borrows the function's locals, so it has to run once, before
            // showAnsweringDialog returns.
            auto content = std::make_unique<RetranslatingDialog>([build = std::move(build), closer] { return build(closer); });
            *dialog = content.get();
            shown = content.get();
            return content;
        },
        context, options);
}
} // namespace

ShellNotices::ShellNotices(Services servicesToUse, Hooks hooksToUse)
    : services(std::move(servicesToUse)), hooks(std::move(hooksToUse)), alive(std::make_shared<ShellNotices*>(this))
{
    // The hooks are checked before the first request goes out, because its completion calls the
    // changed hook.
    requireServices("The shell's notices", { { static_cast<bool>(hooks.view), "view" },
                                             { static_cast<bool>(hooks.accountCreatedAt), "accountCreatedAt" },
                                             { static_cast<bool>(hooks.welcomeVisible), "welcomeVisible" },
                                             { static_cast<bool>(hooks.changed), "changed" } });
    requestVersionStatus();
}

void ShellNotices::requestVersionStatus()
{
    // The rail shows the answer: rebuild when it comes.
    versionStatus = services.updates->getVersionStatus();
    versionStatus.onComplete([weak = std::weak_ptr<ShellNotices*>(alive)](const auto&) {
        if (const auto self = weak.lock())
            (*self)->changed();
    });
}

// Nothing is cancelled here. `alive` is the last member and so the first to be destroyed: from
// then on the weak pointers held by waiting coroutines and by the version callback have expired,
// and they leave this object alone.
ShellNotices::~ShellNotices() = default;

void ShellNotices::closeOpenDialog()
{
    if (auto* open = openDialog.getComponent())
        ui::Route::popFrom(*open);
}

bool ShellNotices::mounted() const
{
    return hooks.view() != nullptr;
}

void ShellNotices::changed()
{
    hooks.changed();
}

void ShellNotices::refreshDesktopVersionStatus()
{
    if (! mounted())
        return;
    // The request replaces the held task with a new one, and the redraw after it lets the view
    // pick that task up at once. Another redraw follows when the answer arrives.
    requestVersionStatus();
    changed();
}

async::Task<> ShellNotices::maybePresentAppUpdatePrompt()
{
    if (hooks.welcomeVisible() || updatePromptShowing || announcementModalShowing)
        co_return;
    // Both are copied before the first wait. The weak pointer tells afterwards whether `this` may
    // still be used, and the shared pointer keeps the service alive even if the shell goes
    // meanwhile.
    const std::weak_ptr<ShellNotices*> weak = alive;
    const auto updates = services.updates;
    const auto decision = co_await updates->evaluate();
    if (weak.expired() || ! mounted() || ! decision.has_value() || decision->type == AppUpdatePromptType::none)
        co_return;

    // Set before the next wait, so that a call made while the mark is being stored returns at the
    // first check instead of opening a second prompt.
    updatePromptShowing = true;
    co_await updates->markPromptShown(*decision);
    const auto typeName = appUpdatePromptTypeName(decision->type);
    co_await AnalyticsService::shared().track(AnalyticsEvents::appUpdatePromptShown(decision->currentVersion, decision->latestVersion, typeName));
    if (weak.expired())
        co_return;
    if (! mounted())
    {
        // The shell still exists but has no view to show a dialog on. Left set, the flag would
        // turn away every later call.
        updatePromptShowing = false;
        co_return;
    }

    // A forced update cannot be waved away by a tap beside it.
    const auto answer = showAnsweringDialog(hooks.view(), decision->type != AppUpdatePromptType::force, [shownDecision = *decision](auto closer) {
        return widgets::makeSoftUpdateDialog(shownDecision, closer("update"), closer("later"));
    }, openDialog);
    const auto action = co_await answer.task();
    if (weak.expired())
        co_return;
    // The flag is cleared before the answer is handled, and even when the view has gone. A prompt
    // closed without an answer yields no value and is handled as "dismissed".
    updatePromptShowing = false;
    if (mounted())
        co_await handleAppUpdateAction(*decision, action.value_or("dismissed"));
}

// Answers other than "update" are just tracked under their own name, such as "later". "update"
// ends as "update", "update_invalid_url" or "update_launch_failed", the last two with an error
// code and a snack bar. The parameters are taken by value because they must outlive the waits
// inside.
async::Task<> ShellNotices::handleAppUpdateAction(AppUpdateDecision decision, std::string action)
{
    const auto typeName = appUpdatePromptTypeName(decision.type);
    const auto interaction = [&decision, typeName](const std::string& what, const std::string& errorCode = {}) {
        return AnalyticsEvents::appUpdatePromptInteracted(what, decision.currentVersion, decision.latestVersion, typeName, errorCode);
    };
    auto& analytics = AnalyticsService::shared();
    if (action != "update")
        co_return co_await analytics.track(interaction(action));

    // Only a page the one launcher may open counts as a store address.
    const auto url = trimmed(decision.storeUrl);
    if (! UrlLauncher::isLaunchable(url))
    {
        if (mounted())
            widgets::showAppSnackBar(hooks.view(), "Update link is not configured yet.");
        co_return co_await analytics.track(interaction("update_invalid_url", "invalid_url"));
    }
    const std::weak_ptr<ShellNotices*> weak = alive;
    const auto launcher = services.launcher;
    const bool opened = co_await launcher->launch(url);
    if (weak.expired() || ! mounted())
        co_return;
    if (opened)
        co_return co_await analytics.track(interaction("update"));
    widgets::showAppSnackBar(hooks.view(), "Unable to open the store right now.");
    co_await analytics.track(interaction("update_launch_failed", "launch_failed"));
}

void ShellNotices::clearBanner()
{
    // Forgetting the tracked version as well means that the same announcement counts as a new
    // impression if its banner comes back later.
    banner.reset();
    trackedBannerVersion.reset();
    changed();
}

async::Task<> ShellNotices::refreshRemoteAnnouncementState()
{
    if (hooks.welcomeVisible())
        co_return;
    const auto createdAt = hooks.accountCreatedAt();
    if (! createdAt.has_value())
        co_return;
    const std::weak_ptr<ShellNotices*> weak = alive;
    const auto manager = services.announcements;
    // The order matters: `expired` is tested first, so `mounted` is not called on a destroyed
    // object.
    const auto gone = [&weak, this] { return weak.expired() || ! mounted(); };

    co_await manager->refreshInBackground();
    if (gone())
        co_return;
    const auto installed = co_await manager->installedAnnouncement();
    if (gone())
        co_return;
    if (! installed.has_value() || ! manager->isEligibleForUser(*createdAt, *installed))
    {
        if (banner.has_value())
            clearBanner();
        co_return;
    }
    const bool showBanner = co_await manager->shouldShowBanner(*installed);
    if (gone())
        co_return;
    const bool showModal = co_await manager->shouldShowModal(*installed);
    if (gone())
        co_return;
    if (! showBanner && ! showModal)
    {
        if (banner.has_value())
            clearBanner();
        co_return;
    }

    banner = *installed;
    // An empty value differs from every version, so the next banner is tracked. For version "7",
    // the first banner refresh tracks and stores "7", and a second finds them equal and tracks
    // nothing. After a refresh that wants the dialog alone, "7" would be tracked again.
    if (! showBanner)
        trackedBannerVersion.reset();
    changed();
    // One banner impression per version in this shell, however often it refreshes.
    if (showBanner && trackedBannerVersion != installed->version)
    {
        trackedBannerVersion = installed->version;
        manager->trackShown(*installed, "banner");
    }
    // The dialog comes last because this wait lasts until the user answers. The banner has been
    // stored and announced to the shell by then.
    if (showModal)
        co_await presentRemoteAnnouncementModal(*installed);
}

async::Task<> ShellNotices::presentRemoteAnnouncementModal(RemoteAnnouncement announcement)
{
    if (announcementModalShowing || hooks.welcomeVisible() || ! mounted())
        co_return;
    const std::weak_ptr<ShellNotices*> weak = alive;
    const auto manager = services.announcements;
    // Raised before the wait below, so that an overlapping refresh cannot open the dialog twice.
    // It also holds back the update prompt, which tests it first.
    announcementModalShowing = true;
    co_await manager->markModalSeen(announcement);
    if (weak.expired())
        co_return;
    if (! mounted())
    {
        announcementModalShowing = false;
        co_return;
    }
    manager->trackShown(announcement, "modal");
    const auto answer = showAnsweringDialog(hooks.view(), true, [announcement](auto closer) {
        return widgets::makeRemoteAnnouncementDialog(announcement, closer("primary"), closer("secondary"));
    }, openDialog);
    const auto action = co_await answer.task();
    if (weak.expired())
        co_return;
    announcementModalShowing = false;
    if (mounted())
        co_await handleAnnouncementAction(action.value_or("dismissed"), announcement);
}

async::Task<> ShellNotices::handleAnnouncementAction(std::string action, RemoteAnnouncement announcement)
{
    // One answer per announcement: the banner stays until the answer is
    // stored, and a press on it meanwhile would open its page again.
    if (! actedOn.insert(announcement.version).second)
        co_return;
    const std::weak_ptr<ShellNotices*> weak = alive;
    // A failure is kept and thrown again at the end, so that the version leaves `actedOn` either
    // way. Otherwise one failed attempt would block every later answer to that announcement.
    std::exception_ptr failure;
    try
    {
        co_await actOnAnnouncement(std::move(action), announcement);
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (! weak.expired())
        actedOn.erase(announcement.version);
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

// "primary" first tries to open the announcement's page, while other actions go straight to being
// stored. The recorded name tells how it went: an empty address stays "primary", a refused one
// becomes "primary_invalid_url" and a failed launch "primary_launch_failed".
async::Task<> ShellNotices::actOnAnnouncement(std::string action, RemoteAnnouncement announcement)
{
    const std::weak_ptr<ShellNotices*> weak = alive;
    const auto manager = services.announcements;
    std::string recorded = action;
    std::string errorCode;
    if (action == "primary")
    {
        const auto url = trimmed(announcement.primaryActionUrl);
        if (url.empty())
            recorded = "primary";
        else if (! UrlLauncher::isLaunchable(url))
        {
            // Only https pages leave the application; anything else is recorded as a bad address.
            recorded = "primary_invalid_url";
            errorCode = "invalid_url";
        }
        else
        {
            const auto launcher = services.launcher;
            const bool opened = co_await launcher->launch(url);
            if (! opened)
            {
                if (! weak.expired() && mounted())
                    widgets::showAppSnackBar(hooks.view(), "Unable to open link right now.");
                recorded = "primary_launch_failed";
                errorCode = "launch_failed";
            }
        }
    }
    // The answer is stored even if the shell went away while the page was opening, which is why
    // the manager is held locally. Just the snack bar and the banner depend on the shell still
    // being there.
    co_await manager->markDismissed(recorded, announcement, errorCode);
    if (! weak.expired() && mounted())
        clearBanner();
}

} // namespace tramelo
