/*
 * Runs an export behind a full-screen page and answers the page's route with the rendered path.
 * The constructor installs a new shared cancel signal and starts two detached coroutines: one
 * steps the dots, the other waits a frame and the start delay before it calls the export. Reports
 * from the run land in shownProgress, which paint() turns into the bar. isCancelled ties the parts
 * together: it freezes the dots, drops late reports and leaves the route's answer to cancel().
 */
#include "app/screens/audio_editor/export/export_progress_page.h"

#include "app/core/analytics/analytics_sink.h"
#include "app/core/debug_log.h"
#include "app/helpers/media/export_progress_ui.h"
#include "app/screens/audio_editor/session/editor_process_wide.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/asset_image.h"
#include "app/widgets/editor_panel_ui.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/waits.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
juce::String pageText(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}
} // namespace

void paintExportPageBackground(juce::Graphics& g, const juce::Image& background, juce::Rectangle<float> area)
{
    // A solid fill comes first, so the area is still covered when the picture did not load.
    g.fillAll(juce::Colour(0xFF0B0D12));
    if (background.isValid())
        g.drawImage(background, area, juce::RectanglePlacement::fillDestination);
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.25f), area.getTopLeft(), juce::Colours::black.withAlpha(0.7f),
                                           area.getBottomLeft(), false));
    g.fillRect(area);
}

ExportProgressPage::ExportProgressPage(RunExport run) : runExport(std::move(run))
{
    setComponentID("export_progress_page");
    // Must be in place before the run starts. cancel() looks this slot up again instead of keeping
    // a pointer, so it signals whichever source sits here at that moment.
    EditorProcessWide::shared().cancelSignal = std::make_shared<async::CancellationSource>();
    background = widgets::AssetImage::load("assets/daw/export_progress_bg.png");
    widgets::EditorPanelAction::Options options;
    options.label = ui::tr("Cancel");
    options.onTap = [this] { cancel(); };
    options.width = 124.0f;
    options.height = 48.0f;
    options.radius = 24.0f;
    cancelButton = std::make_unique<widgets::EditorPanelAction>(options.label, options);
    cancelButton->setComponentID("export_cancel_button");
    addAndMakeVisible(*cancelButton);
    async::runDetached(dots(lifetime.token()));
    async::runDetached(start(lifetime.token()));
}

ExportProgressPage::~ExportProgressPage()
{
    lifetime.cancel();
}

async::Task<> ExportProgressPage::dots(async::CancellationToken alive)
{
    while (true)
    {
        auto waiting = async::delay(std::chrono::milliseconds(500));
        co_await waiting;
        if (! isCancelled)
        {
            // Steps 0, 1, 2 and back to 0, so a full cycle of the dots takes 1.5 s.
            phase = (phase + 1) % 3;
            repaint();
        }
    }
}

async::Task<> ExportProgressPage::start(async::CancellationToken alive)
{
    auto framing = async::nextFrame();
    co_await framing;
    analytics::track("screen_view", Json { { "screen_name", "export" } });
    auto waiting = async::delay(startDelay);
    co_await waiting;
    // The run outlives a closed page: its later reports reach nothing.
    auto running = runExport([this, alive](double value) {
        // The token is asked first because isCancelled is a member of the page; once the
        // destructor has cancelled the token, the callback returns before it touches the page.
        if (alive.isCancelled() || isCancelled)
            return;
        // NaN would pass through std::clamp unchanged, since its comparisons are false, and end up
        // in the bar's width. It counts as 0 here; a report of 1.7 becomes 1.0.
        shownProgress = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
        repaint();
    });
    const auto path = co_await running;
    // After a cancel the route has already been answered with the empty text, so a path that
    // arrives later must not pop again.
    if (! isCancelled)
        ui::Route::popFrom(*this, path);
}

void ExportProgressPage::cancel()
{
    if (isCancelled)
        return;
    // Set before the signal fires, so a report or a result that arrives while the run is being
    // cancelled is already ignored.
    isCancelled = true;
    repaint();
    auto& signal = EditorProcessWide::shared().cancelSignal;
    if (signal != nullptr)
        signal->cancel();
    debugPrint("Cancelling export progress");
    ui::Route::popFrom(*this, std::string());
}

void ExportProgressPage::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    paintExportPageBackground(g, background, area);

    const juce::Font font(18.0f, juce::Font::bold);
    g.setFont(font);
    g.setColour(juce::Colours::white);
    const auto label = pageText(ExportProgressUi::normalizedExportingLabel(ui::tr("Exporting...").toStdString()));
    // The dots sit in a box as wide as "...", so the label keeps its place.
    const float dotsWidth = std::ceil(font.getStringWidthFloat("...")) + 1.0f;
    const float labelWidth = font.getStringWidthFloat(label);
    // Centres the label together with the full dots box, not the dots now shown; otherwise the
    // text would shift as the phase changes.
    const float left = area.getCentreX() - (labelWidth + dotsWidth) / 2.0f;
    const float y = area.getCentreY() - 40.0f;
    g.drawText(label, juce::Rectangle<float>(left, y, labelWidth + 1.0f, 24.0f), juce::Justification::centredLeft, false);
    g.drawText(pageText(ExportProgressUi::animatedDots(phase)), juce::Rectangle<float>(left + labelWidth, y, dotsWidth, 24.0f),
               juce::Justification::centredLeft, false);

    // A 360 px page gives a 306 px track; a 240 px page is held at 220 and a 500 px page at 348.
    const float trackWidth = std::clamp(area.getWidth() - 54.0f, 220.0f, 348.0f);
    // The text starts 40 above the centre, and 24 of text plus 16 of gap put the top of the track
    // exactly on the centre line.
    const juce::Rectangle<float> track(area.getCentreX() - trackWidth / 2.0f, y + 24.0f + 16.0f, trackWidth, 10.0f);
    g.setColour(juce::Colours::white.withAlpha(0.14f));
    g.fillRoundedRectangle(track, 5.0f);
    g.setColour(juce::Colour(0xFF5A9BE6));
    g.fillRoundedRectangle(track.withWidth(static_cast<float>(track.getWidth() * shownProgress)), 5.0f);
}

void ExportProgressPage::resized()
{
    const auto area = getLocalBounds();
    cancelButton->setBounds(juce::Rectangle<int>(124, 48).withCentre({ area.getCentreX(), area.getBottom() - 96 }));
    setTitle(ui::tr("Export progress"));
    setDescription(pageText(ExportProgressUi::progressPercentLabel(shownProgress)));
}

} // namespace tramelo
