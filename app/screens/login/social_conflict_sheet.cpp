/*
 * Turns a social sign-in conflict into advice and shows it in a bottom sheet. from() settles the
 * e-mail, the provider and which actions to offer; the text methods and the sheet only read those
 * results. Each action button closes the route with its choice, which showSocialConflictSheet
 * hands to its awaiting caller. The texts are fixed English strings that are translated on the way
 * to the screen, so rewording one here also changes what the translation is looked up by.
 */
#include "app/screens/login/social_conflict_sheet.h"

#include "app/core/text_units.h"
#include "app/l10n/l10n.h"
#include "app/screens/login/auth_text_button.h"
#include "app/screens/login/sign_in_look.h"
#include "app/ui/bottom_sheet_route.h"
#include "app/ui/kit_text.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/tramelo_feedback_action.h"
#include "app/widgets/tramelo_feedback_surface.h"

namespace tramelo
{
using namespace sign_in_look;
namespace
{
// Title, description, guidance, the actions and "Close", in a column.
class SocialConflictSheet final : public juce::Component, public ui::PreferredHeight
{
public:
    // The guidance is read only while the sheet is built, so the reference need not outlive the
    // constructor. The title, both texts and "Close" are added in every case; the actions between
    // them depend on the offer flags.
    explicit SocialConflictSheet(const SocialConflictGuidance& guidance)
    {
        ui::KitText::Style title;
        title.size = 20.0f;
        title.semibold = true;
        title.justification = juce::Justification::centred;
        auto body = ui::messageTextStyle(juce::Colour(0xFFF4F4F4).withAlpha(0.85f));
        body.justification = juce::Justification::centred;
        add(std::make_unique<ui::KitText>(ui::tr("Account already exists"), title));
        add(std::make_unique<ui::KitText>(juce::String::fromUTF8(guidance.localizedDescription(ui::Translation::currentContext()).c_str()), body));
        add(std::make_unique<ui::KitText>(ui::tr(juce::String::fromUTF8(guidance.guidance().c_str())), body));
        // The outer lambda runs here and returns the button's handler. The handler copies the
        // sheet pointer and the choice, so it still works once the constructor's locals are gone.
        const auto choose = [this](SocialConflictChoice choice) { return [this, choice] { ui::Route::popFrom(*this, choice); }; };
        if (guidance.offerPrimary)
            add(std::make_unique<widgets::TrameloFeedbackAction>(choose(SocialConflictChoice::primary),
                                                                 ui::tr(juce::String::fromUTF8(guidance.primaryActionLabel().c_str())), blueTint),
                50.0f);
        if (guidance.offerVerification)
            add(std::make_unique<widgets::TrameloFeedbackAction>(choose(SocialConflictChoice::verifyEmail), ui::tr("Verify Email"), faintTint));
        if (guidance.offerPasswordReset)
            add(std::make_unique<widgets::TrameloFeedbackAction>(choose(SocialConflictChoice::forgotPassword), ui::tr("Forgot Password"), faintTint));
        auto close = std::make_unique<AuthTextButton>();
        close->update(ui::tr("Close"), [this] { ui::Route::popFrom(*this); });
        add(std::move(close), 36.0f);
    }

    // Each item adds a gap and the last one is taken back: heights 20, 30 and 36 give 86 + 3 * 12
    // - 12 = 110. The constructor's fixed items keep the list from being empty, which would give
    // -12.
    float getPreferredHeight(float width) const override
    {
        float h = 0.0f;
        for (const auto& [c, minHeight] : items)
            h += std::max(minHeight, ui::preferredHeightOf(*c, width)) + gap;
        return h - gap;
    }

    void resized() override
    {
        float y = 0.0f;
        const float w = static_cast<float>(getWidth());
        for (const auto& [c, minHeight] : items)
        {
            // Must stay the same height rule as in getPreferredHeight, or the last items would run
            // past the sheet's end or leave a hole there.
            const float h = std::max(minHeight, ui::preferredHeightOf(*c, w));
            // Only the bounds are rounded, y keeps its fraction, so rounding errors do not add up
            // down the column.
            c->setBounds(juce::Rectangle<float>(0.0f, y, w, h).toNearestInt());
            y += h + gap;
        }
    }

private:
    static constexpr float gap = 12.0f;

    // The list owns the view, as a JUCE parent does not own its children. minHeight is a floor and
    // not a fixed height: a 50 high action still grows if its content prefers more.
    void add(std::unique_ptr<juce::Component> c, float minHeight = 0.0f)
    {
        addAndMakeVisible(*c);
        items.emplace_back(std::move(c), minHeight);
    }

    std::vector<std::pair<std::unique_ptr<juce::Component>, float>> items;
};
} // namespace

SocialConflictGuidance SocialConflictGuidance::from(const AuthSocialAccountConflictException& conflict, const std::optional<AuthUserProfile>& currentUser)
{
    SocialConflictGuidance g;
    g.email = lowerTrimmed(conflict.email);
    g.existingProvider = conflict.existingProvider;
    g.verificationRequired = conflict.verificationRequired;
    // A label that is blank after trimming counts as missing; the name then comes from the
    // provider, or is "Email" when no provider is known.
    const auto label = trimmed(conflict.existingProviderLabel);
    if (! label.empty())
        g.providerLabel = label;
    else if (! conflict.existingProvider.has_value())
        g.providerLabel = "Email";
    else
        g.providerLabel = std::string(AuthProviderTypeX::displayLabel(*conflict.existingProvider));
    // An empty optional differs from apple, so an unknown provider still gets the primary action,
    // which primaryActionLabel() then words as e-mail sign-in.
    g.offerPrimary = conflict.existingProvider != AuthProviderType::apple;
    // Offered only when the current user is the unverified e-mail account in question. Both
    // addresses go through lowerTrimmed, so case and outer spaces do not prevent a match.
    g.offerVerification = conflict.verificationRequired && currentUser.has_value() && currentUser->provider == AuthProviderType::email
                          && ! currentUser->emailVerified && lowerTrimmed(currentUser->email) == g.email;
    // An unknown provider is not taken for e-mail here, unlike in the label: the reset needs the
    // provider to be known as e-mail.
    g.offerPasswordReset = conflict.passwordResetAvailable && conflict.existingProvider == AuthProviderType::email;
    return g;
}

std::string SocialConflictGuidance::primaryActionLabel() const
{
    switch (existingProvider.value_or(AuthProviderType::email))
    {
        case AuthProviderType::google: return "Use Google Sign-In";
        case AuthProviderType::apple: return "Use Apple Sign-In";
        case AuthProviderType::kakao: return "Use Kakao Sign-In";
        case AuthProviderType::email: break;
    }
    return "Use Email Sign-In";
}

std::string SocialConflictGuidance::description() const
{
    return localizedDescription(L10nContext { Locale { "en", {} }, nullptr });
}

std::string SocialConflictGuidance::localizedDescription(const L10nContext& context) const
{
    // Without an address the sentences carry no placeholder, so no gap shows where the e-mail
    // would stand.
    if (email.empty())
        return L10n::translate(context, verificationRequired ? "That social account matches an existing unverified Tramelo account."
                                                             : "That social account matches an existing Tramelo account.");
    if (verificationRequired)
        return L10n::translateWithParams(context, "Tramelo already has an unverified account for {email}.", { { "email", email } });
    // The provider first: a "{provider}" inside the address stays as it is.
    return L10n::translateWithParams(context, "Tramelo already has an account for {email} using {provider} sign-in.",
                                     { { "provider", providerLabel.value_or("") }, { "email", email } });
}

// Verification comes before the provider: a Google account that still needs verifying gets the
// verification text. The result is an English string, which the sheet passes through ui::tr.
std::string SocialConflictGuidance::guidance() const
{
    if (verificationRequired && offerVerification)
        return "Finish verifying that email account first, then keep using email sign-in for Tramelo.";
    if (verificationRequired)
        return "Finish verifying the original email account first. After that, keep using email sign-in for Tramelo.";
    switch (existingProvider.value_or(AuthProviderType::email))
    {
        case AuthProviderType::google:
            return "Use Google on the sign-in screen for this account. Tramelo does not auto-merge a confirmed account into a different provider.";
        case AuthProviderType::apple: return "This account uses Apple sign-in. Sign in on an Apple device to access this account.";
        case AuthProviderType::kakao:
            return "Use Kakao on the sign-in screen for this account. Tramelo does not auto-merge a confirmed account into a different provider.";
        case AuthProviderType::email: break;
    }
    // Reached only for e-mail or an unknown provider, as the other cases have returned.
    if (offerPasswordReset)
        return "Switch to email sign-in. If you forgot the password, use Forgot password for the same email.";
    return "Switch to email sign-in for this account.";
}

bool isSocialSignInCancelled(std::string_view message)
{
    // The whole message must match after trimming and lowering: " Sign in was cancelled. " counts,
    // but the same words without the full stop or inside a longer error do not.
    const auto text = lowerTrimmed(message);
    return text == "social sign-in was cancelled." || text == "sign in was cancelled." || text == "sign-in was cancelled.";
}

std::unique_ptr<juce::Component> makeSocialConflictSheet(const SocialConflictGuidance& guidance)
{
    return std::make_unique<widgets::TrameloFeedbackSurface>(std::make_unique<SocialConflictSheet>(guidance), ui::EdgeInsets::all(22.0f), sheetCornerRadius);
}

// The guidance is taken by value so that the coroutine keeps its own copy across the wait. The
// context is only a reference and must still exist when the body uses it.
async::Task<std::optional<SocialConflictChoice>> showSocialConflictSheet(const juce::Component& context, SocialConflictGuidance guidance)
{
    co_return co_await ui::showModalBottomSheet<SocialConflictChoice>(context, makeSocialConflictSheet(guidance), 0.54f, sheetCornerRadius).task();
}

} // namespace tramelo
