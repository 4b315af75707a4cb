#pragma once

#include "app/config/product_links_config.h"
#include "app/helpers/links/url_launcher.h"
#include "app/helpers/telemetry/app_update_prompt_service.h"
#include "app/ui/kit_text.h"
#include "app/ui/primary_presses_only.h"
#include "app/ui/retranslatable.h"

#include <functional>
#include <memory>
#include <vector>

namespace tramelo::widgets
{

// The brand popover's content: the application's name and tagline, its
// version card (asks for the version status when built, re-checks on
// demand, opens the store when an update is there) and the website and
// Instagram rows of the links the build names. Every link closes the
// popover first and opens through the one launcher.
class TrameloRailInfoPopover : public juce::Component, public ui::PreferredHeight, public ui::Retranslatable
{
public:
    // onClose and launcher are required: the close cross and every link use them.
    TrameloRailInfoPopover(AppUpdatePromptService& updates, std::function<void()> onClose, ProductLinks links = ProductLinks::fromBuild(),
                           std::shared_ptr<UrlLauncher> launcher = UrlLauncher::system());
    ~TrameloRailInfoPopover() override;

    // A pill of the card or a row of the links: its label, and whether it reacts.
    class Action;

    const ui::KitText& getVersionTitle() const noexcept { return versionTitle; }
    // The status line; empty when none shows.
    juce::String getStatusText() const;
    bool showsUpdateDot() const noexcept { return updateAvailable; }
    Action& getCardButton() noexcept { return *cardButton; }
    Action& getCloseButton() noexcept { return *closeButton; }
    std::vector<Action*> getLinkRows() const;

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    // The texts anew; the version request running or answered stays.
    void retranslate() override;

private:
    void checkAgain();
    void updateCard();
    float cardHeight() const;
    void openExternal(const std::string& url);

    AppUpdatePromptService& updates;
    std::function<void()> onClose;
    std::shared_ptr<UrlLauncher> launcher;
    async::Task<std::optional<AppVersionStatus>> versionFuture;
    int requestCount = 0;
    bool updateAvailable = false;
    juce::Image logo;
    ui::KitText title, tagline, versionTitle, status;
    std::unique_ptr<Action> closeButton, cardButton, websiteRow, instagramRow;
    juce::Rectangle<float> cardArea;
};

class TrameloRailInfoPopover::Action : public ui::PrimaryClickButton
{
public:
    enum class Kind
    {
        round,
        pill,
        row
    };

    Action(Kind kind, juce::String iconAsset, const juce::String& label, const juce::String& subtitle = {});

    void set(juce::String iconAsset, const juce::String& label, bool emphasized, bool busy, std::function<void()> action);
    void relabel(const juce::String& newLabel);
    const juce::String& getLabel() const noexcept { return label; }
    bool isBusy() const noexcept { return busy; }
    bool isEmphasized() const noexcept { return emphasized; }

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void clicked() override;

private:
    Kind kind;
    juce::String iconAsset, label, subtitle;
    std::unique_ptr<juce::Drawable> icon, trailing;
    bool emphasized = false, busy = false;
    std::function<void()> action;
};

} // namespace tramelo::widgets
