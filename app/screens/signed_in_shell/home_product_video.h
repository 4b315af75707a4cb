#pragma once

#include "app/ui/animation_controller.h"
#include "app/ui/change_notifier.h"
#include "app/widgets/kit_progress_ring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace tramelo
{

class LoopingVideoDecoder;

// The home page's product video in its rounded frame: the muted, looping
// video enlarged a little about its centre (the frame hides its edges), the
// still picture when the video cannot be prepared or played or motion is
// reduced, and a progress ring until the first picture; changes cross-fade.
//
// The video is opened on a worker the first time the frame is on screen, so
// a page that never scrolls to it costs nothing. Pictures are taken by a
// timer that runs only while the video plays and the frame is on screen;
// otherwise the decoder is paused (its thread waits), so an idle window
// neither decodes nor repaints.
class HomeProductVideo final : public juce::Component, private juce::Timer
{
public:
    enum class Layer
    {
        progress,
        video,
        still
    };

    static constexpr int crossFadeMs = 500;
    static constexpr float enlargement = 1.018f;

    explicit HomeProductVideo(std::filesystem::path videoFile);
    ~HomeProductVideo() override;

    // What the frame shows (the layer fading in during a cross-fade).
    Layer getLayer() const noexcept { return layer; }
    bool isOpening() const noexcept { return opening; }
    bool isPlaying() const noexcept { return isTimerRunning(); }
    // The number of the picture shown (0: none yet).
    std::int64_t getPictureNumber() const noexcept { return pictureNumber; }
    // The frame's height at a width: 16:9, before and after the video is ready.
    static float heightFor(float width) noexcept { return width * 9.0f / 16.0f; }

    void paint(juce::Graphics& g) override;
    // A video picture in a frame, covering it, enlarged about its centre.
    static void paintPicture(juce::Graphics& g, const juce::Image& picture, juce::Rectangle<float> frame);

private:
    class ScreenWatcher;

    void timerCallback() override;
    bool onScreen() const;
    void update();
    void opened(std::shared_ptr<LoopingVideoDecoder> opened);
    void showLayer(Layer next);
    void paintLayer(juce::Graphics& g, Layer which, juce::Rectangle<float> frame);

    std::filesystem::path file;
    std::shared_ptr<LoopingVideoDecoder> decoder;
    bool opening = false, ready = false, failed = false;
    bool reducedMotion;
    juce::Image still, picture;
    std::int64_t pictureNumber = 0;
    Layer layer = Layer::progress, fadingOut = Layer::progress;
    ui::AnimationController fade;
    widgets::KitProgressRing ring { *this };
    ui::ChangeNotifier::Subscription mediaChanges;
    std::unique_ptr<ScreenWatcher> watcher;
    // Reached from the worker's completion: it may arrive after the view went.
    std::shared_ptr<HomeProductVideo*> alive;
};

} // namespace tramelo
