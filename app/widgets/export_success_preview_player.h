#pragma once

// The small player card of the export success views: the exported file's
// name with its position and length, a play/pause button and a bar waveform
// that fills as it plays and seeks where it is tapped. It plays through the
// application's audio-file player (a new one per card, so a new file gets a
// new player) and draws the bars the media tool extracts. Message thread only.

#include "app/ui/preferred_height.h"
#include "app/widgets/kit_progress_ring.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tramelo
{
class SamplePreviewPlayer;
}

namespace tramelo::widgets
{

class ExportSuccessPreviewPlayer : public juce::Component, public ui::PreferredHeight
{
public:
    // Both are required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<std::shared_ptr<SamplePreviewPlayer>()> makePlayer;
        // The waveform bars of a file (96 values in 0..1, or none).
        std::function<async::Task<std::vector<double>>(std::filesystem::path)> extractWaveform;
    };

    // Shows a message (in English; the view translates it) while the view that made the card still lives.
    using Message = std::function<void(const std::string& english)>;

    static constexpr float waveformHeight = 46.0f;

    // A blank title shows the file's base name. A play that fails after the
    // file loaded is told through showMessage (required: a missing one
    // throws std::invalid_argument); a file that did not load says nothing.
    ExportSuccessPreviewPlayer(std::string filePath, std::string title, Services services, Message showMessage);
    ~ExportSuccessPreviewPlayer() override;

    // Minutes, ":" and two-digit seconds: 0:07, 12:05, 65:00.
    static juce::String formatTime(std::chrono::milliseconds time);

    bool isReady() const noexcept { return loadFinished; }
    bool canSeek() const noexcept { return duration.count() >= 1 && isReady(); }
    bool isPlaying() const noexcept { return playing; }
    bool isWaveformLoading() const noexcept { return waveformLoading; }
    const std::vector<double>& waveform() const noexcept { return bars; }
    std::chrono::milliseconds position() const noexcept { return shownPosition; }
    double playedFraction() const noexcept;
    // The name, " · ", the position, " / " and the length.
    juce::String infoLine() const;
    juce::Rectangle<int> waveformArea() const;

    // Pause while playing, else play; only once ready.
    async::Task<> togglePlayback();
    // The position under a tap at dx of an area width wide; passes a failed seek on.
    async::Task<> seekFromDx(double dx, double width);

    float getPreferredHeight(float width) const override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;

private:
    class PlayButton;

    async::Task<> initAudio(async::CancellationToken alive);
    async::Task<> extractWaveform(async::CancellationToken alive);
    async::Task<> seekTo(std::chrono::milliseconds target, async::CancellationToken alive);
    async::Task<> playOrPause(bool pause, bool fromStart, async::CancellationToken alive);
    void layOut();
    void changed();

    std::filesystem::path filePath;
    juce::String title;
    Services services;
    Message showMessage;
    std::shared_ptr<SamplePreviewPlayer> player;
    std::vector<double> bars;
    bool waveformLoading = false;
    std::chrono::milliseconds duration { 0 };
    std::chrono::milliseconds shownPosition { 0 };
    bool playing = false;
    bool completed = false;
    bool seeking = false;
    bool loadFinished = false;
    bool loaded = false;
    struct Listening;
    std::unique_ptr<Listening> listening;
    std::unique_ptr<PlayButton> button;
    KitProgressRing busy { *this };
    async::CancellationSource lifetime;
};

} // namespace tramelo::widgets
