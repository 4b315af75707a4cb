/*
 * Runs a small audio player card from two independent background tasks, one loading the file into
 * a player and one fetching the bars to draw. Listeners on the player copy its position, length
 * and state into plain fields, and painting, the button and the seek code read those fields. Most
 * field changes end in changed(), which brings the description, the button, the busy ring and the
 * picture up to date together. The destructor cancels one shared lifetime source, whose token the
 * tasks check after a failure before they touch the card.
 */
#include "app/widgets/export_success_preview_player.h"

#include "app/helpers/media/sample_preview_player.h"
#include "app/ui/primary_presses_only.h"
#include "app/ui/tr.h"
#include "embedding/async/async_error.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/run_detached.h"
#include "embedding/debug_output.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tramelo::widgets
{
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace
{
constexpr float cardRadius = 24.0f;
constexpr float sideInset = 12.0f;
constexpr float verticalInset = 11.0f;
constexpr float buttonSize = 32.0f;
constexpr float preparingGap = 4.0f;
constexpr float preparingHeight = 14.0f;
constexpr float barWidth = 2.1f;
constexpr int placeholderBars = 64;
constexpr double placeholderValue = 0.18;
const juce::Colour playedColour { 0xFFF4F4F4 };
const juce::Colour unplayedColour { 0x73F4F4F4 };

// The preview's own bar painter (the sample browser has its own): round bars
// at each slice's centre, played ones opaque, and a dot at the played position.
void paintWaveformPreview(juce::Graphics& g, juce::Rectangle<float> area, const std::vector<double>& waveform, double progress)
{
    const std::vector<double> placeholder(placeholderBars, placeholderValue);
    // Without bars, whether none came or the extraction failed, 64 equal low bars stand in, so the
    // step below never divides by zero.
    const auto& values = waveform.empty() ? placeholder : waveform;
    const float width = area.getWidth(), height = area.getHeight();
    const float centreY = area.getY() + height / 2.0f;
    const float playheadX = width * static_cast<float>(std::clamp(progress, 0.0, 1.0));
    const float step = width / static_cast<float>(values.size());
    const juce::PathStrokeType stroke(barWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path played, unplayed;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        // std::clamp hands a NaN back unchanged, so it is caught first and drawn as the lowest
        // bar. The floor of 0.04 keeps silent slices visible.
        const double value = std::isnan(values[i]) ? 0.04 : std::clamp(values[i], 0.04, 1.0);
        const float x = step * (static_cast<float>(i) + 0.5f);
        const float half = height * 0.78f * static_cast<float>(value) / 2.0f;
        // A bar counts as played once the playhead reaches its centre. With 96 bars over a width
        // of 276 the step is 2.875, so at progress 0.25 the playhead is at 69 and bars 0 to 23 are
        // played. Sorting them into two paths lets each colour be stroked once.
        auto& path = x <= playheadX ? played : unplayed;
        path.startNewSubPath(area.getX() + x, centreY - half);
        path.lineTo(area.getX() + x, centreY + half);
    }
    g.setColour(unplayedColour);
    g.strokePath(unplayed, stroke);
    g.setColour(playedColour);
    g.strokePath(played, stroke);
    g.setColour(juce::Colours::white.withAlpha(0.9f));
    g.fillEllipse(area.getX() + playheadX - 2.0f, centreY - 2.0f, 4.0f, 4.0f);
}

std::string baseNameOf(const fs::path& path)
{
    auto trimmed = path;
    // A path ending in a separator has an empty file name, so "out/mix/" is cut to "out/mix" and
    // gives "mix". The second test ends the loop at a bare root, whose parent is itself.
    while (! trimmed.has_filename() && trimmed.has_relative_path())
        trimmed = trimmed.parent_path();
    return trimmed.filename().string();
}

void reportFailure(const char* what, const std::exception_ptr& error)
{
    // A cancelled task is the normal end when the card goes away, so it leaves no line in the
    // debug output.
    if (! async::isCancellation(error))
        writeDebugLine(what, async::describeError(error));
}
} // namespace

// Keeps the three subscriptions in one object so that the destructor can drop them in a single
// step before it stops the player.
struct ExportSuccessPreviewPlayer::Listening
{
    ui::ChangeNotifier::Subscription position, duration, state;
};

// The round play/pause button; it takes taps only once the card is ready.
class ExportSuccessPreviewPlayer::PlayButton final : public ui::PrimaryClickButton
{
public:
    explicit PlayButton(ExportSuccessPreviewPlayer& owner) : ui::PrimaryClickButton("export_preview_play"), card(owner)
    {
        setComponentID("export_preview_play_button");
        setWantsKeyboardFocus(false);
        onClick = [this] {
            if (! card.isReady())
                return;
            auto toggling = card.togglePlayback();
            // The callback captures nothing, so it may run after the button and its card are gone.
            toggling.onComplete([](const async::Outcome<void>& outcome) {
                if (! outcome.succeeded())
                    reportFailure("Export preview playback failed: ", outcome.error());
            });
        };
    }

    void paintButton(juce::Graphics& g, bool highlighted, bool) override
    {
        const auto box = getLocalBounds().toFloat();
        g.setColour(juce::Colours::white.withAlpha(highlighted ? 0.26f : 0.18f));
        g.fillEllipse(box);
        const float alpha = card.isReady() ? 1.0f : 0.4f;
        g.setColour(juce::Colours::white.withAlpha(alpha));
        const auto centre = box.getCentre();
        if (card.isPlaying())
        {
            // The two bars span -5 to -1.5 and 1.5 to 5 around the centre, so the pause sign is
            // symmetric.
            g.fillRoundedRectangle(centre.x - 5.0f, centre.y - 6.0f, 3.5f, 12.0f, 1.0f);
            g.fillRoundedRectangle(centre.x + 1.5f, centre.y - 6.0f, 3.5f, 12.0f, 1.0f);
        }
        else
        {
            juce::Path triangle;
            triangle.addTriangle(centre.x - 4.0f, centre.y - 6.5f, centre.x - 4.0f, centre.y + 6.5f, centre.x + 6.5f, centre.y);
            g.fillPath(triangle);
        }
    }

    // Copies the card's state into the button's title, enabled flag and picture. The button keeps
    // no state of its own, so changed() has to call this after every change.
    void refresh()
    {
        setTitle(card.isPlaying() ? ui::tr("Pause") : ui::tr("Play"));
        setEnabled(card.isReady());
        repaint();
    }

private:
    ExportSuccessPreviewPlayer& card;
};

ExportSuccessPreviewPlayer::ExportSuccessPreviewPlayer(std::string path, std::string shownTitle, Services s, Message show)
    : filePath(std::move(path)), services(std::move(s)), showMessage(std::move(show))
{
    if (! services.makePlayer || ! services.extractWaveform || ! showMessage)
        throw std::invalid_argument("The export preview needs a player, a waveform extractor and a way to show messages");
    // A title of blanks only counts as missing: for "out/mix.wav" the card then shows "mix.wav".
    const auto trimmed = juce::String::fromUTF8(shownTitle.c_str()).trim();
    title = trimmed.isNotEmpty() ? trimmed : juce::String::fromUTF8(baseNameOf(filePath).c_str());
    setTitle(title);
    setDescription(infoLine());
    // The button must exist before either task starts, because both reach changed(), which uses it
    // without a null test.
    button = std::make_unique<PlayButton>(*this);
    addAndMakeVisible(*button);
    button->refresh();
    async::runDetached(initAudio(lifetime.token()));
    async::runDetached(extractWaveform(lifetime.token()));
}

ExportSuccessPreviewPlayer::~ExportSuccessPreviewPlayer()
{
    // The order matters: cancelling first lets a task that fails later see that the card is gone,
    // and dropping the listeners before stop() keeps the player's last state changes from calling
    // into a card being destroyed.
    lifetime.cancel();
    listening.reset();
    if (player != nullptr)
        async::runDetached(player->stop());
}

juce::String ExportSuccessPreviewPlayer::formatTime(milliseconds time)
{
    // Cuts to whole seconds instead of rounding, so 7999 ms reads 0:07, and shows a negative time
    // as 0:00.
    const auto seconds = std::max<std::int64_t>(0, time.count() / 1000);
    return juce::String(seconds / 60) + ":" + juce::String(seconds % 60).paddedLeft('0', 2);
}

double ExportSuccessPreviewPlayer::playedFraction() const noexcept
{
    // The length is zero until the player reports one; this avoids the division and leaves the
    // bars unplayed. The clamp covers a position slightly past the end.
    if (duration.count() <= 0)
        return 0.0;
    return std::clamp(static_cast<double>(shownPosition.count()) / static_cast<double>(duration.count()), 0.0, 1.0);
}

juce::String ExportSuccessPreviewPlayer::infoLine() const
{
    return title + juce::String::fromUTF8(" \xC2\xB7 ") + formatTime(shownPosition) + " / " + formatTime(duration);
}

async::Task<> ExportSuccessPreviewPlayer::initAudio(async::CancellationToken alive)
{
    player = services.makePlayer();
    // Throwing here leaves loadFinished false, so the card stays in its preparing state and the
    // button disabled.
    if (player == nullptr)
        throw std::logic_error("The export preview got no player");
    // The listeners are in place before the load starts, so a length or state published during
    // loading already reaches the fields.
    listening = std::make_unique<Listening>();
    listening->position = player->position().listen([this] {
        // While a seek runs the player may still report the old position, which would make the
        // playhead jump back; seekTo() sets the new position itself.
        if (seeking)
            return;
        shownPosition = player->position().value();
        changed();
    });
    listening->duration = player->duration().listen([this] {
        duration = player->duration().value();
        changed();
    });
    listening->state = player->state().listen([this] {
        const auto state = player->state().value();
        // A preview that has reached its end counts as not playing, even if the player still says
        // so. The button then shows the play sign, and the next press starts from the beginning.
        playing = state.playing && ! state.completed;
        completed = state.completed;
        changed();
    });
    auto loading = player->load(filePath);
    try
    {
        co_await loading;
        loaded = true;
    }
    catch (...)
    {
        // A file that cannot be played still ends the preparing: the card shows 0:00.
        if (alive.isCancelled())
            throw;
    }
    // Set before layOut(), since the parent may ask for the preferred height again: it drops from
    // 125 to 107 when the preparing line goes. Unlike loaded, this flag is also set after a failed
    // load.
    loadFinished = true;
    layOut();
    changed();
}

async::Task<> ExportSuccessPreviewPlayer::extractWaveform(async::CancellationToken alive)
{
    // Bars are fetched once; a call during a running extraction or after a successful one does
    // nothing.
    if (waveformLoading || ! bars.empty())
        co_return;
    waveformLoading = true;
    changed();
    auto extracting = services.extractWaveform(filePath);
    std::vector<double> extracted;
    try
    {
        extracted = co_await extracting;
    }
    catch (...)
    {
        if (alive.isCancelled())
            throw;
        reportFailure("Export preview waveform failed: ", std::current_exception());
    }
    // After a failure the list is still empty, so the placeholder bars appear and the busy ring
    // goes away.
    bars = std::move(extracted);
    waveformLoading = false;
    changed();
}

async::Task<> ExportSuccessPreviewPlayer::togglePlayback()
{
    if (! isReady() || player == nullptr)
        return async::Task<>::completed();
    // The state is read at the moment of the press and passed by value, so later listener calls
    // cannot turn a pause into a play halfway.
    return playOrPause(playing, completed, lifetime.token());
}

async::Task<> ExportSuccessPreviewPlayer::playOrPause(bool pause, bool fromStart, async::CancellationToken alive)
{
    // Keeps the player while it is awaited: the card may go meanwhile.
    const auto held = player;
    if (pause)
    {
        auto pausing = held->pause();
        co_await pausing;
        co_return;
    }
    // A preview played to its end starts again from its beginning.
    if (fromStart)
    {
        auto rewinding = held->seek(milliseconds(0));
        co_await rewinding;
    }
    auto playingToEnd = held->play();
    try
    {
        co_await playingToEnd;
    }
    catch (...)
    {
        // A play after a failed load fails as well: the card already shows that file's 0:00.
        if (! alive.isCancelled() && loaded && ! async::isCancellation(std::current_exception()))
            showMessage("Could not play the preview.");
        throw;
    }
}

async::Task<> ExportSuccessPreviewPlayer::seekFromDx(double dx, double width)
{
    // Written as a negated comparison so that a NaN width is refused along with widths of 1 or
    // less.
    if (! canSeek() || ! (width > 1.0) || std::isnan(dx))
        return async::Task<>::completed();
    // A tap 69 into a width of 276 gives 0.25, which is 2000 ms of an 8000 ms file. Values outside
    // the area stop at the beginning or the end.
    const double fraction = std::clamp(dx / width, 0.0, 1.0);
    const milliseconds target(static_cast<std::int64_t>(std::llround(static_cast<double>(duration.count()) * fraction)));
    return seekTo(target, lifetime.token());
}

async::Task<> ExportSuccessPreviewPlayer::seekTo(milliseconds target, async::CancellationToken alive)
{
    // Mutes the position listener until the seek has ended. The player is not tested for null:
    // callers pass canSeek() first, which needs a finished load and therefore a player.
    seeking = true;
    auto seekingTo = player->seek(target);
    try
    {
        co_await seekingTo;
    }
    catch (...)
    {
        // Clearing the flag lets the position listener work again after a failed seek; the shown
        // position stays as it was.
        if (! alive.isCancelled())
            seeking = false;
        throw;
    }
    // The target is stored before the redraw, so the playhead moves there without waiting for the
    // player's next report.
    shownPosition = target;
    seeking = false;
    changed();
}

void ExportSuccessPreviewPlayer::changed()
{
    setDescription(infoLine());
    button->refresh();
    busy.setActive(waveformLoading);
    repaint();
}

void ExportSuccessPreviewPlayer::layOut()
{
    // The preparing line goes once ready: whoever lays the card out makes room.
    if (auto* parent = getParentComponent())
        parent->resized();
}

juce::Rectangle<int> ExportSuccessPreviewPlayer::waveformArea() const
{
    // Painting and tapping both use this rectangle, which keeps a tap in line with the bar under
    // it. A card 300 wide gives x 12, y 50, width 276 and height 46.
    return juce::Rectangle<float>(sideInset, verticalInset + buttonSize + 7.0f, static_cast<float>(getWidth()) - 2.0f * sideInset,
                                  waveformHeight)
        .toNearestInt();
}

float ExportSuccessPreviewPlayer::getPreferredHeight(float) const
{
    return verticalInset + buttonSize + 7.0f + waveformHeight + (isReady() ? 0.0f : preparingGap + preparingHeight) + verticalInset;
}

void ExportSuccessPreviewPlayer::resized()
{
    button->setBounds(juce::Rectangle<float>(sideInset, verticalInset, buttonSize, buttonSize).toNearestInt());
}

void ExportSuccessPreviewPlayer::paint(juce::Graphics& g)
{
    const auto card = getLocalBounds().toFloat();
    g.setColour(juce::Colours::white.withAlpha(0.2f));
    g.fillRoundedRectangle(card, cardRadius);

    const float textLeft = sideInset + buttonSize + 12.0f;
    g.setColour(playedColour);
    g.setFont(juce::Font(11.8f));
    // The text may wrap to two lines, and the minimum scale of 1 keeps it from being squeezed
    // horizontally.
    g.drawFittedText(infoLine(),
                     juce::Rectangle<float>(textLeft, verticalInset, card.getWidth() - sideInset - textLeft, buttonSize).toNearestInt(),
                     juce::Justification::centredLeft, 2, 1.0f);

    const auto wave = waveformArea().toFloat();
    if (waveformLoading)
        busy.paint(g, wave.getCentre(), 18.0f, 2.1f, playedColour);
    else
        paintWaveformPreview(g, wave, bars, playedFraction());

    if (! isReady())
    {
        g.setColour(juce::Colours::white.withAlpha(0.6f));
        g.setFont(juce::Font(10.5f));
        g.drawText(ui::tr("Preparing preview..."), juce::Rectangle<float>(sideInset, wave.getBottom() + preparingGap, wave.getWidth(), preparingHeight),
                   juce::Justification::centredLeft, true);
    }
}

void ExportSuccessPreviewPlayer::mouseDown(const juce::MouseEvent& event)
{
    const auto wave = waveformArea();
    // Taps outside the bars, secondary clicks and taps before a length is known are ignored, so
    // seekFromDx() gets an offset inside the area.
    if (! canSeek() || ui::isSecondaryClick(event) || ! wave.contains(event.getPosition()))
        return;
    // A failed seek must not leave the tap handler: it goes to the debug output.
    auto seekingTo = seekFromDx(static_cast<double>(event.x - wave.getX()), static_cast<double>(wave.getWidth()));
    seekingTo.onComplete([](const async::Outcome<void>& outcome) {
        if (! outcome.succeeded())
            reportFailure("Export preview seek failed: ", outcome.error());
    });
}

} // namespace tramelo::widgets
