#pragma once

// The guidance shown when a social account's e-mail already belongs to an
// account of another sign-in method: what happened, what to do, and the
// actions that lead there.

#include "app/helpers/sign_in/auth_social_account_conflict.h"
#include "app/l10n/l10n_context.h"
#include "app/ui/route_result.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <string>

namespace tramelo
{

enum class SocialConflictChoice
{
    primary,
    verifyEmail,
    forgotPassword,
};

// What the sheet works out once, when it opens.
struct SocialConflictGuidance
{
    std::string email;               // trimmed, lower case
    std::optional<std::string> providerLabel;
    std::optional<AuthProviderType> existingProvider;
    bool verificationRequired = false;
    bool offerPrimary = false;
    bool offerVerification = false;
    bool offerPasswordReset = false;

    static SocialConflictGuidance from(const AuthSocialAccountConflictException& conflict, const std::optional<AuthUserProfile>& currentUser);

    std::string primaryActionLabel() const;
    std::string description() const; // in English
    // The description in the context's language; the e-mail and the provider's name stay as they are.
    std::string localizedDescription(const L10nContext& context) const;
    std::string guidance() const;
};

// True for the three texts that mean the user cancelled a social sign-in.
bool isSocialSignInCancelled(std::string_view message);

// The sheet's content, for tests and the snapshot goldens.
std::unique_ptr<juce::Component> makeSocialConflictSheet(const SocialConflictGuidance& guidance);

// Shows the sheet over the context's navigator; the choice once it closed, none for "Close" or a dismissal.
async::Task<std::optional<SocialConflictChoice>> showSocialConflictSheet(const juce::Component& context, SocialConflictGuidance guidance);

} // namespace tramelo
