/*
 * Builds the storage page: a list of projects kept on this device, each with its size and either a
 * remove button or a note. The screen holds no project data of its own; it reads a state object
 * and recreates its cards, message, retry button or progress ring each time that object notifies
 * it. Fixed texts are painted directly while buttons and cards are child components, so the
 * painting and layout code must cut the area into the same strips.
 */
#include "app/screens/device_storage/project_storage_screen.h"

#include "app/l10n/l10n.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "app/widgets/tramelo_shell_round_button.h"

namespace tramelo
{

namespace
{
const juce::Colour storageTextColour(0xFFF4F4F4);
constexpr int storagePagePadding = 24;
constexpr int storageCardGap = 12;
// Shared by the button's constructor, its bounds and the space paint() keeps free for it, so the
// title cannot run under the button.
constexpr float storageRemoveButtonWidth = 200.0f;

juce::String storageText(const L10nContext& l10n, const char* text)
{
    // The translation is UTF-8, which needs fromUTF8. The String copies the characters before the
    // temporary behind c_str() dies at the end of the statement.
    return juce::String::fromUTF8(L10n::translate(l10n, text).c_str());
}

// The back chevron of the round button.
class StorageBackChevron : public juce::Component
{
public:
    // Lets clicks fall through to the round button that carries this icon.
    StorageBackChevron() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override
    {
        const auto box = getLocalBounds().toFloat().withSizeKeepingCentre(10.0f, 18.0f);
        juce::Path chevron;
        chevron.startNewSubPath(box.getRight(), box.getY());
        chevron.lineTo(box.getX(), box.getCentreY());
        chevron.lineTo(box.getRight(), box.getBottom());
        g.setColour(storageTextColour);
        g.strokePath(chevron, juce::PathStrokeType(2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
};
} // namespace

//==============================================================================
ProjectStorageCard::ProjectStorageCard(const ProjectStorageRow& row, const L10nContext& l10n, bool removing, std::function<void()> onRemove)
    : title(juce::String::fromUTF8(row.project.name.c_str())),
      sizeText(ProjectStorageScreenState::sizeText(row.size))
{
    if (row.removable)
    {
        // While a removal runs, the button stays in place but gets no callback, so a second
        // removal cannot be started from here.
        removeButton = std::make_unique<widgets::TrameloGlassPillButton>(storageText(l10n, "Remove from Device"),
                                                                         removing ? nullptr : std::move(onRemove), storageRemoveButtonWidth);
        addAndMakeVisible(*removeButton);
    }
    else
    {
        // Set only on cards without a button; paint() takes an empty note as "show the size
        // alone".
        note = storageText(l10n, "Sync before removing from this device.");
    }
}

ProjectStorageCard::~ProjectStorageCard() = default;

void ProjectStorageCard::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(storageTextColour.withAlpha(0.08f));
    g.fillRoundedRectangle(bounds, 20.0f);
    g.setColour(storageTextColour.withAlpha(0.16f));
    g.drawRoundedRectangle(bounds.reduced(0.5f), 20.0f, 1.0f);

    auto text = getLocalBounds().reduced(20, 14);
    // Keeps the text clear of the button. On a card 600 wide the text spans 20 to 368 and the
    // button 382 to 582, leaving a gap of 14. Without a button the text runs to 580.
    if (removeButton != nullptr)
        text.removeFromRight(static_cast<int>(storageRemoveButtonWidth) + 12);
    g.setColour(storageTextColour);
    g.setFont(juce::Font(17.0f, juce::Font::bold));
    g.drawText(title, text.removeFromTop(28), juce::Justification::centredLeft, true);
    g.setColour(storageTextColour.withAlpha(0.7f));
    g.setFont(juce::Font(14.0f));
    const auto line = text.removeFromTop(24);
    g.drawText(note.isEmpty() ? sizeText : sizeText + "  ·  " + note, line, juce::Justification::centredLeft, true);
}

void ProjectStorageCard::resized()
{
    if (removeButton != nullptr)
        removeButton->setBounds(getLocalBounds()
                                    .reduced(18, 0)
                                    .removeFromRight(static_cast<int>(storageRemoveButtonWidth))
                                    .withSizeKeepingCentre(static_cast<int>(storageRemoveButtonWidth),
                                                           static_cast<int>(widgets::TrameloGlassPillButton::height)));
}

//==============================================================================
ProjectStorageScreen::ProjectStorageScreen(ProjectStorageScreenState::Dependencies dependencies, std::function<void()> onClose)
    : l10n(dependencies.l10n), state(std::make_unique<ProjectStorageScreenState>(std::move(dependencies)))
{
    widgets::TrameloShellRoundButton::Options back;
    back.onPressed = std::move(onClose);
    back.icon = std::make_unique<StorageBackChevron>();
    backButton = std::make_unique<widgets::TrameloShellRoundButton>(std::move(back));
    addAndMakeVisible(*backButton);
    // The list is a member, so false tells the viewport not to delete it.
    viewport.setViewedComponent(&list, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);
    // Subscribed before start(), so that a change announced during start() already reaches
    // rebuild().
    subscription = state->listen([this] { rebuild(); });
    state->start();
}

ProjectStorageScreen::~ProjectStorageScreen()
{
    // Dropped first, so no notification can run rebuild() on a screen being torn down. The
    // viewport then lets go of the list it does not own.
    subscription = {};
    viewport.setViewedComponent(nullptr, false);
}

// Starts from nothing on each notification, then adds what the current status needs. Without a
// loaded user id the page keeps only its title, subtitle and back button.
void ProjectStorageScreen::rebuild()
{
    cards.clear();
    retryButton.reset();
    message.clear();
    showingProgress = false;
    if (! state->loadedUserId().empty())
    {
        switch (state->status())
        {
        case ProjectStorageScreenState::LoadStatus::loading:
            showingProgress = true;
            break;
        case ProjectStorageScreenState::LoadStatus::failed:
            retryButton = std::make_unique<widgets::TrameloGlassPillButton>(storageText(l10n, "Retry"), [this] { state->reload(); }, 160.0f);
            addAndMakeVisible(*retryButton);
            break;
        case ProjectStorageScreenState::LoadStatus::loaded:
            if (state->rows().empty())
                message = storageText(l10n, "No projects on this device.");
            for (std::size_t i = 0; i < state->rows().size(); ++i)
            {
                // The handler holds a row index, not the row, so it is right only while the rows
                // keep their order; recreating the cards on each notification renews it. The
                // isRemoving() flag goes to all cards, so one removal blocks every button.
                cards.push_back(std::make_unique<ProjectStorageCard>(state->rows()[i], l10n, state->isRemoving(),
                                                                     [this, i] { state->remove(i); }));
                list.addAndMakeVisible(*cards.back());
            }
            break;
        }
    }
    // The screen's own size has not changed, so JUCE would not call this; without it the new cards
    // and retry button would have no bounds.
    resized();
    repaint();
}

void ProjectStorageScreen::paint(juce::Graphics& g)
{
    auto area = getLocalBounds().reduced(storagePagePadding);
    auto top = area.removeFromTop(48);
    // Skips the back button, 48 wide, and a gap of 16.
    top.removeFromLeft(48 + 16);
    g.setColour(storageTextColour);
    g.setFont(juce::Font(28.0f, juce::Font::bold));
    g.drawText(storageText(l10n, "Storage"), top, juce::Justification::centredLeft, true);
    area.removeFromTop(12);
    g.setColour(storageTextColour.withAlpha(0.7f));
    g.setFont(juce::Font(15.0f));
    g.drawText(storageText(l10n, "Free up device space. Your projects stay in the cloud."), area.removeFromTop(24),
               juce::Justification::centredLeft, true);
    area.removeFromTop(20);
    if (message.isNotEmpty())
    {
        g.setColour(storageTextColour.withAlpha(0.7f));
        g.drawText(message, area.removeFromTop(40), juce::Justification::centred, true);
    }
    if (showingProgress)
    {
        g.setColour(storageTextColour.withAlpha(0.7f));
        juce::Path ring;
        const auto centre = area.removeFromTop(60).getCentre().toFloat();
        // Three quarters of a circle, clockwise from the top. It is a still image: nothing here
        // animates it.
        ring.addCentredArc(centre.x, centre.y, 14.0f, 14.0f, 0.0f, 0.0f, juce::MathConstants<float>::pi * 1.5f, true);
        g.strokePath(ring, juce::PathStrokeType(3.0f));
    }
}

void ProjectStorageScreen::resized()
{
    auto area = getLocalBounds().reduced(storagePagePadding);
    backButton->setBounds(area.removeFromTop(48).removeFromLeft(48));
    // The gap, subtitle and gap that paint() takes off below the title. With the padding of 24 and
    // the title's 48, the list starts at y = 128.
    area.removeFromTop(12 + 24 + 20);
    if (retryButton != nullptr)
        retryButton->setBounds(area.removeFromTop(static_cast<int>(widgets::TrameloGlassPillButton::height)).withSizeKeepingCentre(160, 48));
    viewport.setBounds(area);
    // Room for the scroll bar is always set aside, so cards keep their width whether or not it
    // shows, and the list never needs sideways scrolling.
    const auto width = std::max(0, area.getWidth() - viewport.getScrollBarThickness());
    int y = 0;
    for (auto& card : cards)
    {
        card->setBounds(0, y, width, ProjectStorageCard::height);
        y += ProjectStorageCard::height + storageCardGap;
    }
    // Takes off the gap after the last card: three cards give three heights plus 24. With no cards
    // y is 0, and max() stops the height from becoming -12.
    list.setSize(width, std::max(0, y - storageCardGap));
}

} // namespace tramelo
