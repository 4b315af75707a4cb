/*
 * Shows a snapshot of the audio engine's diagnostics in a dialog over the editor, opened from a
 * settings card. showDesktopDiagnosticsDialog awaits the first snapshot before it builds the
 * dialog; show turns a snapshot into texts and a new Body in the scroller. The Refresh and Reset
 * RT buttons both go through refreshLater, which awaits the engine and hands the reply to show.
 * Editor and dialog may be destroyed during these waits, so they are held by SafePointer and
 * tested after resuming. Heights depend on width, so Body measures and places its children with
 * one function.
 */
#include "app/screens/audio_editor/settings/desktop_diagnostics_dialog.h"

#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/frame/editor_desktop_popup_surface.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/route.h"
#include "app/core/start_without_waiting.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/project_settings_action_card.h"
#include "embedding/async/run_detached.h"

#include <stdexcept>

namespace tramelo
{
namespace
{
const juce::Colour diagnosticsOffWhite(0xFFF4F4F4);
constexpr float diagnosticsHeaderHeight = 40.0f;
constexpr float diagnosticsHeaderGap = 16.0f;
constexpr float diagnosticsSectionGap = 8.0f;
constexpr float diagnosticsHeadingHeight = 30.0f;

juce::String diagnosticsUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

juce::String diagnosticsText(const L10nContext& context, const char* english)
{
    return diagnosticsUtf8(L10n::translate(context, english));
}

// A stat: the label above, the value in bold below, cut after two lines.
class DiagnosticsStatCard final : public juce::Component
{
public:
    explicit DiagnosticsStatCard(DesktopDiagnosticsLine l) : line(std::move(l))
    {
        // Clicks pass through to the components behind. Title and description give accessibility
        // clients the text that paint draws by hand.
        setInterceptsMouseClicks(false, false);
        setTitle(diagnosticsUtf8(line.label));
        setDescription(diagnosticsUtf8(line.value));
    }

    void paint(juce::Graphics& g) override
    {
        const auto box = getLocalBounds().toFloat();
        g.setColour(diagnosticsOffWhite.withAlpha(0.08f));
        g.fillRoundedRectangle(box, 14.0f);
        // A card of 115 by 64 leaves 95 by 48 inside: 16 for the label, 4 of space and 28 for the
        // value, two lines of the 14 px font. The scale of 1.0 keeps long text from being squeezed
        // narrower.
        auto inner = box.reduced(10.0f, 8.0f).toNearestInt();
        g.setColour(diagnosticsOffWhite.withAlpha(0.62f));
        g.setFont(juce::Font(12.0f));
        g.drawFittedText(diagnosticsUtf8(line.label), inner.removeFromTop(16), juce::Justification::topLeft, 1, 1.0f);
        inner.removeFromTop(4);
        g.setColour(diagnosticsOffWhite);
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        g.drawFittedText(diagnosticsUtf8(line.value), inner, juce::Justification::topLeft, 2, 1.0f);
    }

private:
    DesktopDiagnosticsLine line;
};

// A line: the label across the free width, the value right-aligned.
class DiagnosticsListTile final : public juce::Component
{
public:
    explicit DiagnosticsListTile(DesktopDiagnosticsLine l) : line(std::move(l))
    {
        setInterceptsMouseClicks(false, false);
        setTitle(diagnosticsUtf8(line.label));
        setDescription(diagnosticsUtf8(line.value));
    }

    void paint(juce::Graphics& g) override
    {
        auto area = getLocalBounds();
        const juce::Font font(13.0f);
        // The value keeps its width and the label takes what is left, but the
        // label keeps its own width up to half the line: a value as long as
        // a sound card's name or a scan failure is cut rather than drawn over it.
        const auto gapWidth = 12;
        const auto labelWidth = juce::jmin(area.getWidth() / 2, juce::roundToInt(font.getStringWidthFloat(diagnosticsUtf8(line.label))) + 2);
        const auto valueWidth = juce::jlimit(0, juce::jmax(0, area.getWidth() - labelWidth - gapWidth),
                                             juce::roundToInt(font.getStringWidthFloat(diagnosticsUtf8(line.value))) + 2);
        g.setFont(font);
        g.setColour(diagnosticsOffWhite);
        g.drawFittedText(diagnosticsUtf8(line.value), area.removeFromRight(valueWidth), juce::Justification::centredRight, 1, 1.0f);
        area.removeFromRight(gapWidth);
        g.setColour(diagnosticsOffWhite.withAlpha(0.72f));
        g.drawFittedText(diagnosticsUtf8(line.label), area, juce::Justification::centredLeft, 1, 1.0f);
    }

private:
    DesktopDiagnosticsLine line;
};

// The scroll view's content: rows of fixed height, so the preferred height ignores the width, and
// ten failures need 280 px.
class DiagnosticsFailureList final : public juce::Component, public ui::PreferredHeight
{
public:
    explicit DiagnosticsFailureList(const std::vector<DesktopDiagnosticsLine>& lines)
    {
        for (const auto& line : lines)
            addAndMakeVisible(tiles.emplace_back(std::make_unique<DiagnosticsListTile>(line)).get());
    }
    float getPreferredHeight(float) const override { return DesktopDiagnosticsDialog::lineHeight * static_cast<float>(tiles.size()); }
    void resized() override
    {
        for (std::size_t i = 0; i < tiles.size(); ++i)
            tiles[i]->setBounds(0, juce::roundToInt(DesktopDiagnosticsDialog::lineHeight * static_cast<float>(i)), getWidth(),
                                juce::roundToInt(DesktopDiagnosticsDialog::lineHeight));
    }

private:
    std::vector<std::unique_ptr<DiagnosticsListTile>> tiles;
};

class DiagnosticsHeader final : public juce::Component
{
public:
    DiagnosticsHeader(const L10nContext& context, std::function<void()> refresh, std::function<void()> reset, std::function<void()> close)
        : title(diagnosticsText(context, "Desktop Diagnostics"), { 18.0f, true, diagnosticsOffWhite, 1.2f, juce::Justification::centredLeft, true }),
          refreshButton(diagnosticsText(context, "Refresh"), buttonOptions(std::move(refresh))),
          resetButton(diagnosticsText(context, "Reset RT"), buttonOptions(std::move(reset))),
          closeButton(closeGlyph(), closeOptions(std::move(close)))
    {
        refreshButton.setComponentID("desktop_diagnostics_refresh");
        resetButton.setComponentID("desktop_diagnostics_reset_rt");
        closeButton.setComponentID("desktop_diagnostics_close");
        closeButton.setTitle(diagnosticsText(context, "Close"));
        for (auto* c : std::initializer_list<juce::Component*> { &title, &refreshButton, &resetButton, &closeButton })
            addAndMakeVisible(c);
    }

    void resized() override
    {
        auto area = getLocalBounds();
        const auto place = [&area](widgets::EditorPopupButton& button) {
            button.setBounds(area.removeFromRight(juce::roundToInt(button.getPreferredWidth())).withSizeKeepingCentre(
                juce::roundToInt(button.getPreferredWidth()), 36));
            area.removeFromRight(8);
        };
        // Each button is cut from the right end of what remains, so the first call places the
        // outermost one and the title takes the rest.
        place(closeButton);
        place(resetButton);
        place(refreshButton);
        title.setBounds(area);
    }

private:
    static std::unique_ptr<juce::Component> closeGlyph()
    {
        return std::make_unique<ui::KitIconView>(ui::KitIcon::close, 18.0f, diagnosticsOffWhite);
    }
    static widgets::EditorPopupButton::Options buttonOptions(std::function<void()> pressed)
    {
        widgets::EditorPopupButton::Options o;
        o.onPressed = std::move(pressed);
        o.height = 36.0f;
        o.padding = ui::EdgeInsets::symmetric(14.0f, 0.0f);
        return o;
    }
    // The usual 14 px of padding on both sides would leave 8 of the 36 px, too little for the 18
    // px glyph, hence none.
    static widgets::EditorPopupButton::Options closeOptions(std::function<void()> pressed)
    {
        auto o = buttonOptions(std::move(pressed));
        o.width = 36.0f;
        o.padding = {};
        return o;
    }

    ui::KitText title;
    widgets::EditorPopupButton refreshButton, resetButton, closeButton;
};
} // namespace

// The cards, the two groups of lines and the failures, laid out for a width.
class DesktopDiagnosticsDialog::Body final : public juce::Component, public ui::PreferredHeight
{
public:
    Body(const DesktopDiagnosticsTexts& texts, const L10nContext& context)
    {
        for (const auto& card : texts.statCards)
            addAndMakeVisible(cards.emplace_back(std::make_unique<DiagnosticsStatCard>(card)).get());
        for (const auto& line : texts.callbackLines)
            addAndMakeVisible(callbackTiles.emplace_back(std::make_unique<DiagnosticsListTile>(line)).get());
        for (const auto& line : texts.deviceLines)
            addAndMakeVisible(deviceTiles.emplace_back(std::make_unique<DiagnosticsListTile>(line)).get());
        // Heading and list exist together or not at all, which is why layout tests failures alone
        // before it uses both.
        if (! texts.failureLines.empty())
        {
            heading = std::make_unique<ui::KitText>(diagnosticsText(context, "Latest Scan Failures"),
                                                    ui::KitText::Style { 14.0f, true, diagnosticsOffWhite, 1.2f, juce::Justification::bottomLeft });
            addAndMakeVisible(*heading);
            failures = std::make_unique<widgets::EditorPopupScrollView>(std::make_unique<DiagnosticsFailureList>(texts.failureLines), ui::EdgeInsets {});
            addAndMakeVisible(*failures);
        }
    }

    // Measuring and placing share one pass, so the height reported for a width is the height the
    // children take at that width. layout can be const because it moves the children, not the
    // pointers to them.
    float getPreferredHeight(float width) const override { return layout(width, false); }
    void resized() override { layout(static_cast<float>(getWidth()), true); }

private:
    static int cardsPerRow(float width)
    {
        // A row of n cards has only n - 1 gaps; adding one gap to the width evens that out. At 490
        // px, (490 + 10) / 125 gives the four cards that just fit, where 490 / 125 would give
        // three. One column is the minimum, even at width 0, because layout takes a remainder by
        // this number.
        return juce::jmax(1, static_cast<int>((width + gap) / (statCardWidth + gap)));
    }

    float layout(float width, bool place) const
    {
        const auto perRow = cardsPerRow(width);
        float y = 0.0f;
        for (std::size_t i = 0; i < cards.size(); ++i)
        {
            const auto column = static_cast<int>(i) % perRow;
            // y moves on when a new row begins, not after each card. With six cards at four per
            // row, the fifth starts a row at 74.
            if (column == 0 && i > 0)
                y += statCardHeight + gap;
            if (place)
                cards[i]->setBounds(juce::Rectangle<float>(static_cast<float>(column) * (statCardWidth + gap), y, statCardWidth, statCardHeight)
                                        .toNearestInt());
        }
        // Accounts for the last row, which the loop leaves open; for those six cards y becomes
        // 148. Without cards the lines start at the top.
        if (! cards.empty())
            y += statCardHeight + gap;
        const auto stack = [&](const std::vector<std::unique_ptr<DiagnosticsListTile>>& tiles) {
            for (const auto& tile : tiles)
            {
                if (place)
                    tile->setBounds(juce::Rectangle<float>(0.0f, y, width, lineHeight).toNearestInt());
                y += lineHeight;
            }
        };
        stack(callbackTiles);
        y += diagnosticsSectionGap;
        stack(deviceTiles);
        if (failures != nullptr)
        {
            if (place)
                heading->setBounds(juce::Rectangle<float>(0.0f, y, width, diagnosticsHeadingHeight).toNearestInt());
            y += diagnosticsHeadingHeight;
            // A short list takes only the height it asks for; above 140 px, the room of five
            // lines, it scrolls inside itself.
            const auto listHeight = juce::jmin(failureListMaxHeight, ui::preferredHeightOf(*failures, width));
            if (place)
                failures->setBounds(juce::Rectangle<float>(0.0f, y, width, listHeight).toNearestInt());
            y += listHeight;
        }
        return y;
    }

    std::vector<std::unique_ptr<DiagnosticsStatCard>> cards;
    std::vector<std::unique_ptr<DiagnosticsListTile>> callbackTiles, deviceTiles;
    std::unique_ptr<ui::KitText> heading;
    std::unique_ptr<widgets::EditorPopupScrollView> failures;
};

DesktopDiagnosticsDialog::DesktopDiagnosticsDialog(JuceEngineDiagnostics snapshot, DesktopDiagnosticsSource s, L10nContext c)
    : source(std::move(s)), context(std::move(c))
{
    if (! source.readDiagnostics || ! source.resetRealtimeStats || ! source.recoveryNoticeCount)
        throw std::invalid_argument("DesktopDiagnosticsDialog needs the engine's diagnostics, its reset and the notice count");
    setComponentID("desktop_diagnostics_dialog");
    header = std::make_unique<DiagnosticsHeader>(
        context, [this] { refreshDiagnostics(); }, [this] { resetRealtimeStats(); }, [this] { ui::Route::popFrom(*this); });
    addAndMakeVisible(*header);
    scroller = std::make_unique<juce::Viewport>();
    scroller->setScrollBarsShown(true, false, false, false);
    addAndMakeVisible(*scroller);
    show(snapshot);
}

// Body is only declared in the header, so its deletion has to be compiled here. Members are
// destroyed in reverse order, the scroller before the body it shows.
DesktopDiagnosticsDialog::~DesktopDiagnosticsDialog() = default;

void DesktopDiagnosticsDialog::show(const JuceEngineDiagnostics& snapshot)
{
    texts = desktopDiagnosticsTexts(snapshot, source.recoveryNoticeCount(), context);
    // The scroller does not own the body (the false below), so the old one is detached before the
    // assignment deletes it.
    scroller->setViewedComponent(nullptr);
    body = std::make_unique<Body>(texts, context);
    scroller->setViewedComponent(body.get(), false);
    // The dialog's own size has not changed, so JUCE would not lay out the new body by itself. A
    // body taller than before scrolls; the dialog is not resized here.
    resized();
}

// Static, with its arguments by value, so that a wait can outlast the dialog: the coroutine keeps
// its own copy of the source and reaches the dialog only through the SafePointer, which turns null
// when the dialog is deleted.
async::Task<> DesktopDiagnosticsDialog::refreshLater(juce::Component::SafePointer<DesktopDiagnosticsDialog> dialog,
                                                     DesktopDiagnosticsSource source, bool resetFirst)
{
    // The reset is awaited before the read, so the snapshot is taken after it. A reset already
    // asked for is carried out even if the dialog closes meanwhile; only the read is then left
    // out.
    if (resetFirst)
        co_await source.resetRealtimeStats();
    if (dialog == nullptr)
        co_return;
    auto snapshot = co_await source.readDiagnostics();
    if (dialog != nullptr)
        dialog->show(snapshot);
}

void DesktopDiagnosticsDialog::refreshDiagnostics()
{
    async::runDetached(refreshLater(this, source, false));
}

// Returns without waiting for the engine; the old figures stay on screen until the read that
// follows the reset has answered.
void DesktopDiagnosticsDialog::resetRealtimeStats()
{
    async::runDetached(refreshLater(this, source, true));
}

float DesktopDiagnosticsDialog::getPreferredHeight(float w) const
{
    return diagnosticsHeaderHeight + diagnosticsHeaderGap + ui::preferredHeightOf(*body, w);
}

void DesktopDiagnosticsDialog::resized()
{
    auto area = getLocalBounds();
    header->setBounds(area.removeFromTop(juce::roundToInt(diagnosticsHeaderHeight)));
    area.removeFromTop(juce::roundToInt(diagnosticsHeaderGap));
    scroller->setBounds(area);
    // Measured at the full width first, then again at the final one, because a narrower body can
    // take fewer cards per row: 490 px holds four, 482 only three, which may add a row.
    const auto bodyHeight = juce::roundToInt(ui::preferredHeightOf(*body, static_cast<float>(area.getWidth())));
    // The scrollbar takes room only when the body does not fit.
    const auto bodyWidth = bodyHeight > area.getHeight() ? scroller->getMaximumVisibleWidth() : area.getWidth();
    body->setSize(bodyWidth, juce::roundToInt(ui::preferredHeightOf(*body, static_cast<float>(bodyWidth))));
}

async::Task<> showDesktopDiagnosticsDialog(juce::Component& editor, DesktopDiagnosticsSource source, L10nContext context)
{
    // Taken before the wait; after it the editor reference may no longer be valid, so only this
    // pointer is used.
    const juce::Component::SafePointer<juce::Component> mounted(&editor);
    if (! source.readDiagnostics)
        throw std::invalid_argument("showDesktopDiagnosticsDialog needs the engine's diagnostics");
    auto snapshot = co_await source.readDiagnostics();
    if (mounted == nullptr)
        co_return;
    // The source is moved only here, once the read that used it has finished. The constructor
    // throws if one of the other two functions is missing, so that shows only after the first
    // snapshot.
    auto dialog = std::make_unique<DesktopDiagnosticsDialog>(std::move(snapshot), std::move(source), std::move(context));
    EditorDesktopPopupSurface::Options frame;
    frame.width = DesktopDiagnosticsDialog::width;
    frame.outerPadding = ui::EdgeInsets::symmetric(36.0f, 28.0f);
    frame.padding = ui::EdgeInsets::symmetric(20.0f, 18.0f);
    auto content = std::make_unique<EditorDesktopPopupSurface>(std::move(dialog), frame);
    // content lives in this coroutine's frame, which lasts until the dialog closes, so the builder
    // may take it by reference. It gives the component away and so can be called only once.
    co_await widgets::showEditorGlassDialog<bool>([&content] { return std::move(content); }, *mounted).task();
}

std::unique_ptr<juce::Component> buildDesktopDiagnosticsLauncher(juce::Component& editor, DesktopDiagnosticsSource source,
                                                                 L10nContext context)
{
    const juce::Component::SafePointer<juce::Component> mounted(&editor);
    widgets::ProjectSettingsActionCard::Options card;
    card.title = diagnosticsText(context, "Desktop Diagnostics");
    card.subtitle = diagnosticsText(context, "Check audio device, CPU, buffer, and scan state.");
    card.pillLabel = diagnosticsText(context, "View");
    // The lambda keeps its source and context and passes copies with each tap, so the card can
    // open the dialog again. The pointer covers a tap that comes after the editor is gone.
    card.onTap = [mounted, source = std::move(source), context] {
        if (mounted != nullptr)
            startWithoutWaiting(showDesktopDiagnosticsDialog(*mounted, source, context), "Desktop diagnostics");
    };
    auto launcher = std::make_unique<widgets::ProjectSettingsActionCard>(std::move(card));
    launcher->setComponentID("project_settings_desktop_diagnostics");
    return launcher;
}

} // namespace tramelo
