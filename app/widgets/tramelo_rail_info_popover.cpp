/*
 * Lays out a header, a version card and the link rows, and keeps the card in step with an
 * asynchronous version request. checkAgain starts a request, and updateCard turns its present
 * state into texts, colours, a button action and visibility, both when the request starts and when
 * it ends. The card's height follows from what is visible, so visibility has to be settled before
 * cardHeight is asked for; measuring and layout both use it. Links and the store page leave
 * through openExternal, which closes the popover before it launches anything.
 */
#include "app/widgets/tramelo_rail_info_popover.h"

#include "app/ui/tr.h"
#include "app/widgets/asset_image.h"
#include "embedding/common/required_services.h"

namespace tramelo::widgets
{
namespace
{
// Shared by measuring, layout and painting, so a change here moves all of them together.
constexpr float padding = 18.0f, headerHeight = 42.0f, cardPadding = 14.0f, pillHeight = 36.0f, rowHeight = 44.0f;
const juce::Colour popoverText(0xFFF4F4F4);

// juce::String reads a plain char pointer as ASCII, so text from std::string has to be named as
// UTF-8 or accented letters come out wrong.
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// A text of nothing but whitespace becomes empty here, which lets callers treat a blank version or
// address like a missing one.
std::string trimmed(const std::string& text)
{
    return utf8(text).trim().toStdString();
}
} // namespace

// The button has no action yet: that comes with set(). The subtitle is fixed here, and neither
// set() nor relabel() touches it.
TrameloRailInfoPopover::Action::Action(Kind k, juce::String asset, const juce::String& l, const juce::String& s)
    : ui::PrimaryClickButton(l), kind(k), iconAsset(std::move(asset)), label(l), subtitle(s)
{
    icon = AssetImage::loadDrawable(iconAsset);
    // For the other kinds trailing stays null, which drawIcon skips.
    if (kind == Kind::row)
        trailing = AssetImage::loadDrawable("assets/app_shell/popover_open.svg");
    setTitle(label);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

// Replaces everything that can change in one go, so that icon, label and action cannot disagree. A
// null action is allowed and means the button does not react.
void TrameloRailInfoPopover::Action::set(juce::String asset, const juce::String& l, bool isEmphasized, bool isBusy, std::function<void()> a)
{
    // Compared before the new path is moved in: updateCard calls this at each refresh, mostly with
    // the same icon, and the drawable is then kept rather than loaded again.
    if (asset != iconAsset)
        icon = AssetImage::loadDrawable(asset);
    iconAsset = std::move(asset);
    label = l;
    setTitle(label);
    emphasized = isEmphasized;
    busy = isBusy;
    action = std::move(a);
    setEnabled(action != nullptr);
    repaint();
}

void TrameloRailInfoPopover::Action::relabel(const juce::String& newLabel)
{
    label = newLabel;
    setTitle(label);
    repaint();
}

void TrameloRailInfoPopover::Action::clicked()
{
    if (action)
        action();
}

void TrameloRailInfoPopover::Action::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    auto area = getLocalBounds().toFloat();
    // The tint goes on a copy, so the loaded drawable keeps its own colours and can be tinted
    // afresh at the next paint.
    const auto drawIcon = [&g](juce::Drawable* d, juce::Rectangle<float> box, juce::Colour colour) {
        if (d == nullptr)
            return;
        auto copy = d->createCopy();
        AssetImage::tint(*copy, colour);
        AssetImage::drawWithin(g, *copy, box);
    };
    switch (kind)
    {
        case Kind::round:
            g.setColour(juce::Colours::white.withAlpha(highlighted ? 0.14f : 0.08f));
            g.fillEllipse(area);
            drawIcon(icon.get(), area.withSizeKeepingCentre(14.0f, 14.0f), juce::Colours::white);
            break;
        case Kind::pill:
        {
            const auto radius = area.getHeight() / 2.0f;
            g.setColour(emphasized ? juce::Colour(0xFF4D83C5) : juce::Colours::white.withAlpha(0.07f));
            g.fillRoundedRectangle(area, radius);
            g.setColour(emphasized ? juce::Colour(0xFF76A7E2) : juce::Colours::white.withAlpha(0.09f));
            // A stroke lies half on each side of its path. Moved in by half its width of 1, it
            // stays whole inside the bounds.
            g.drawRoundedRectangle(area.reduced(0.5f), radius, 1.0f);
            const juce::Font font(12.0f, juce::Font::bold);
            const auto textWidth = font.getStringWidthFloat(label);
            // Icon, gap and label are centred as one group: with a label 100 wide in a button 246
            // wide the group is 124 and 61 stays free on each side. A longer label is held to the
            // button's width.
            auto content = area.withSizeKeepingCentre(juce::jmin(area.getWidth(), 16.0f + 8.0f + textWidth), area.getHeight());
            const auto iconBox = content.removeFromLeft(16.0f).withSizeKeepingCentre(16.0f, 16.0f);
            if (busy)
            {
                g.setColour(juce::Colours::white);
                juce::Path arc;
                // Three quarters of a ring, clockwise from the top. Its radius of 6.75 plus half
                // the stroke, 0.75, reaches 7.5, just inside the 16 wide icon box.
                arc.addCentredArc(iconBox.getCentreX(), iconBox.getCentreY(), 6.75f, 6.75f, 0.0f, 0.0f, juce::MathConstants<float>::pi * 1.5f, true);
                g.strokePath(arc, juce::PathStrokeType(1.5f));
            }
            else
                drawIcon(icon.get(), iconBox, juce::Colours::white);
            content.removeFromLeft(8.0f);
            g.setFont(font);
            // A busy button is disabled too, because updateCard gives it no action while loading.
            // Without the test for busy its label would dim during a check.
            g.setColour(juce::Colours::white.withAlpha(isEnabled() || busy ? 1.0f : 0.6f));
            g.drawText(label, content, juce::Justification::centredLeft, false);
            break;
        }
        case Kind::row:
        {
            if (highlighted)
            {
                g.setColour(juce::Colours::white.withAlpha(0.06f));
                g.fillRoundedRectangle(area, 13.0f);
            }
            // The fixed parts are cut from both ends first and the text gets the rest: a row 274
            // wide leaves 274 - 16 - 18 - 14 - 11 = 215 for it.
            area.reduce(8.0f, 0.0f);
            drawIcon(icon.get(), area.removeFromLeft(18.0f).withSizeKeepingCentre(18.0f, 18.0f), juce::Colours::white.withAlpha(0.72f));
            drawIcon(trailing.get(), area.removeFromRight(14.0f).withSizeKeepingCentre(14.0f, 14.0f), juce::Colours::white.withAlpha(0.38f));
            area.removeFromLeft(11.0f);
            // The block of 28 is the label's 15, a gap of 2 and the 11 left for the subtitle.
            auto text = area.withSizeKeepingCentre(area.getWidth(), 28.0f);
            g.setColour(juce::Colours::white);
            g.setFont(juce::Font(12.0f, juce::Font::bold));
            g.drawText(label, text.removeFromTop(15.0f), juce::Justification::centredLeft, true);
            text.removeFromTop(2.0f);
            g.setColour(juce::Colours::white.withAlpha(0.46f));
            g.setFont(juce::Font(10.0f));
            g.drawText(subtitle, text, juce::Justification::centredLeft, true);
            break;
        }
    }
}

TrameloRailInfoPopover::TrameloRailInfoPopover(AppUpdatePromptService& service, std::function<void()> close, ProductLinks links,
                                               std::shared_ptr<UrlLauncher> launcherToUse)
    : updates(service),
      onClose(std::move(close)),
      launcher(std::move(launcherToUse)),
      title("Tramelo", { 15.0f, true, popoverText }),
      tagline(ui::tr("AI-assisted music production"), { 11.0f, false, popoverText.withAlpha(0.6f) }),
      versionTitle({}, { 13.0f, true, popoverText }),
      status({}, { 11.0f, false, popoverText.withAlpha(0.6f) })
{
    // Tests the members, since the parameters have been moved from by now. The actions below call
    // onClose without a check of their own, so this has to come before them.
    requireServices("The app info popover", { { onClose != nullptr, "onClose" }, { launcher != nullptr, "launcher" } });
    setComponentID("tramelo-rail-info-content");
    logo = AssetImage::load("assets/app_shell/brand_mark.png");
    closeButton = std::make_unique<Action>(Action::Kind::round, "assets/app_shell/popover_close.svg", ui::tr("Close"));
    // The path is the one given to the constructor, so no icon is loaded again; the call is there
    // for the action.
    closeButton->set("assets/app_shell/popover_close.svg", ui::tr("Close"), false, false, [this] { onClose(); });
    cardButton = std::make_unique<Action>(Action::Kind::pill, "assets/app_shell/popover_refresh.svg", ui::tr("Check for updates"));
    for (auto* c : std::initializer_list<juce::Component*> { &title, &tagline, &versionTitle, &status, closeButton.get(), cardButton.get() })
        addAndMakeVisible(*c);

    // A row only for a link the build names.
    if (! trimmed(links.websiteUrl).empty())
    {
        // A blank link leaves its row null, and getLinkRows then leaves it out of both height and
        // layout.
        websiteRow = std::make_unique<Action>(Action::Kind::row, "assets/app_shell/popover_website.svg", ui::tr("Tramelo website"),
                                              utf8(ProductLinks::domainOf(links.websiteUrl)));
        // The action keeps its own copy of the address, because links ends with the constructor.
        websiteRow->set("assets/app_shell/popover_website.svg", ui::tr("Tramelo website"), false, false,
                        [this, url = links.websiteUrl] { openExternal(url); });
        addAndMakeVisible(*websiteRow);
    }
    if (! trimmed(links.instagramUrl).empty())
    {
        instagramRow = std::make_unique<Action>(Action::Kind::row, "assets/app_shell/popover_instagram.svg", "Instagram",
                                                utf8(ProductLinks::handleOf(links.instagramUrl)));
        instagramRow->set("assets/app_shell/popover_instagram.svg", "Instagram", false, false, [this, url = links.instagramUrl] { openExternal(url); });
        addAndMakeVisible(*instagramRow);
    }
    // Comes last: updateCard sets the card button and runs resized, which places the close button
    // and the rows, so all of them must exist.
    checkAgain();
}

TrameloRailInfoPopover::~TrameloRailInfoPopover() = default;

// The order here is the order on screen, top to bottom.
std::vector<TrameloRailInfoPopover::Action*> TrameloRailInfoPopover::getLinkRows() const
{
    std::vector<Action*> rows;
    for (auto* row : { websiteRow.get(), instagramRow.get() })
        if (row != nullptr)
            rows.push_back(row);
    return rows;
}

juce::String TrameloRailInfoPopover::getStatusText() const
{
    return status.isVisible() ? status.getText() : juce::String();
}

// Runs when the popover is built and again from the card button. Replacing versionFuture also
// drops the earlier answer from the card.
void TrameloRailInfoPopover::checkAgain()
{
    versionFuture = updates.getVersionStatus();
    // The callback may outlive the popover, and SafePointer is null once the component is gone. If
    // request 1 answers after request 2 was started, it finds requestCount at 2 and changes
    // nothing.
    versionFuture.onComplete([safe = juce::Component::SafePointer<TrameloRailInfoPopover>(this), request = ++requestCount](const auto&) {
        // Only the latest request speaks for the card.
        if (safe != nullptr && safe->requestCount == request)
            safe->updateCard();
    });
    // Shows the busy state at once, or the answer if the task is already done.
    updateCard();
}

// Builds the whole card from versionFuture alone, so it can run at any time. The answer stays
// empty while loading and after a failure; loading tells the two apart.
void TrameloRailInfoPopover::updateCard()
{
    const bool loading = ! versionFuture.isDone();
    std::optional<AppVersionStatus> answer;
    if (! loading && versionFuture.outcome().succeeded())
        answer = versionFuture.outcome().value();
    const auto current = answer.has_value() ? trimmed(answer->currentVersion) : std::string();
    // Kept as a member because paint draws the dot from it. It is false while loading, so a new
    // check takes the dot and the update button away until the answer is in.
    updateAvailable = answer.has_value() && answer->updateAvailable;

    versionTitle.setText(current.empty() ? ui::tr("App version") : ui::tr("Version {version}").replace("{version}", utf8(current)));
    // Stays empty after a failed check, and when the answer names no latest version; the status
    // line is then hidden and the card is 18 lower.
    juce::String line;
    auto lineColour = popoverText.withAlpha(0.6f);
    if (loading)
        line = ui::tr("Checking for updates…");
    else if (updateAvailable)
    {
        line = ui::tr("Version {version} is available").replace("{version}", utf8(trimmed(answer->latestVersion)));
        lineColour = juce::Colour(0xFF9CC2FF);
    }
    else if (answer.has_value() && ! trimmed(answer->latestVersion).empty())
        line = ui::tr("You’re up to date");
    // The style is read, changed and set back so that size and weight stay as built.
    auto style = status.getStyle();
    style.colour = lineColour;
    status.setStyle(style);
    status.setText(line);
    status.setVisible(line.isNotEmpty());

    std::function<void()> action;
    const auto storeUrl = answer.has_value() ? trimmed(answer->storeUrl) : std::string();
    // While loading the action stays null, which disables the button and prevents a second check
    // on top of the first. An update without a store address falls back to checking again.
    if (! loading)
        action = updateAvailable && ! storeUrl.empty() ? std::function<void()>([this, storeUrl] { openExternal(storeUrl); })
                                                       : std::function<void()>([this] { checkAgain(); });
    if (updateAvailable)
        cardButton->set("assets/app_shell/popover_update.svg", ui::tr("Update Tramelo"), true, loading, std::move(action));
    else
        cardButton->set("assets/app_shell/popover_refresh.svg", ui::tr("Check for updates"), false, loading, std::move(action));
    // A check that can never learn of a later version would be a button that does nothing.
    cardButton->setVisible(updateAvailable || updates.checksForUpdates());
    // Called by hand, since the component's own size may not have changed while the visible parts
    // of the card did. It must follow both setVisible calls, which cardHeight reads.
    resized();
    repaint();
}

// The names "Tramelo" and "Instagram" and the rows' subtitles are not translated and stay as they
// are.
void TrameloRailInfoPopover::retranslate()
{
    tagline.setText(ui::tr("AI-assisted music production"));
    closeButton->relabel(ui::tr("Close"));
    if (websiteRow != nullptr)
        websiteRow->relabel(ui::tr("Tramelo website"));
    // Reads the request already held, so a change of language starts no new check.
    updateCard();
}

void TrameloRailInfoPopover::openExternal(const std::string& url)
{
    // The popover closes in any case; an address the launcher refuses opens nothing.
    const auto target = trimmed(url);
    // The launcher and the trimmed address are held locally because onClose may end this
    // component, and with it the action that url belongs to. Nothing after that call may use a
    // member.
    auto opener = launcher;
    onClose();
    if (UrlLauncher::isLaunchable(target))
        opener->launch(target);
}

// With the title alone the card is 28 + 16 = 44 high; a status line makes it 62, and the button
// with its gap 108.
float TrameloRailInfoPopover::cardHeight() const
{
    return cardPadding * 2.0f + 16.0f + (status.isVisible() ? 18.0f : 0.0f) + (cardButton->isVisible() ? 10.0f + pillHeight : 0.0f);
}

// The width plays no part, as no text wraps. With a card of 108 and two rows the links take 12 +
// 88 + 4 = 104, and the total is 18 + 42 + 18 + 108 + 104 + 18 = 308.
float TrameloRailInfoPopover::getPreferredHeight(float) const
{
    const auto card = cardHeight();
    const auto rows = static_cast<float>(getLinkRows().size());
    const auto links = rows > 0.0f ? 12.0f + rows * rowHeight + (rows - 1.0f) * 4.0f : 0.0f;
    return padding + headerHeight + 18.0f + card + links + padding;
}

// Takes the same heights and gaps from the top as getPreferredHeight adds up; a change in one
// needs the same change in the other.
void TrameloRailInfoPopover::resized()
{
    auto area = getLocalBounds().toFloat().reduced(padding);
    auto header = area.removeFromTop(headerHeight);
    // Leaves room for the logo tile, which is no component: paint draws it there.
    header.removeFromLeft(headerHeight + 12.0f);
    closeButton->setBounds(header.removeFromRight(32.0f).withSizeKeepingCentre(32.0f, 32.0f).toNearestInt());
    title.setBounds(header.removeFromTop(22.0f).toNearestInt());
    tagline.setBounds(header.toNearestInt());

    area.removeFromTop(18.0f);
    cardArea = area.removeFromTop(cardHeight());
    auto card = cardArea.reduced(cardPadding);
    // The 14 cut from the right keep a long title clear of the update dot.
    versionTitle.setBounds(card.removeFromTop(16.0f).withTrimmedRight(14.0f).toNearestInt());
    if (status.isVisible())
        status.setBounds(card.removeFromTop(18.0f).withTrimmedTop(2.0f).toNearestInt());
    card.removeFromTop(10.0f);
    // When the button is hidden cardHeight holds no room for it, and it gets a height of zero
    // here.
    cardButton->setBounds(card.removeFromTop(pillHeight).toNearestInt());

    area.removeFromTop(12.0f);
    for (auto* row : getLinkRows())
    {
        row->setBounds(area.removeFromTop(rowHeight).toNearestInt());
        area.removeFromTop(4.0f);
    }
}

// Relies on resized having set cardArea and the title's bounds, since the card and the dot are
// drawn from them.
void TrameloRailInfoPopover::paint(juce::Graphics& g)
{
    const auto tile = juce::Rectangle<float>(padding, padding, headerHeight, headerHeight);
    g.setColour(juce::Colours::white.withAlpha(0.08f));
    g.fillRoundedRectangle(tile, 12.0f);
    if (logo.isValid())
    {
        // An image takes the opacity of the colour last set: the mark is drawn whole.
        g.setOpacity(1.0f);
        g.drawImage(logo, tile.reduced(7.0f), juce::RectanglePlacement::centred);
    }
    g.setColour(juce::Colours::white.withAlpha(0.06f));
    g.fillRoundedRectangle(cardArea, 16.0f);
    if (updateAvailable)
    {
        g.setColour(juce::Colour(0xFF74A1F5));
        const auto titleBox = versionTitle.getBounds().toFloat();
        // The dot is 7 wide and ends at the card's inner edge, which leaves 7 between it and the
        // title's box.
        g.fillEllipse(juce::Rectangle<float>(7.0f, 7.0f).withCentre({ cardArea.getRight() - cardPadding - 3.5f, titleBox.getCentreY() }));
    }
}

} // namespace tramelo::widgets
