#include "app/screens/signed_in_shell/home_product_video.h"

#include "app/ffmpeg/looping_video_decoder.h"
#include "app/ui/media_settings.h"
#include "app/widgets/asset_image.h"
#include "embedding/async/release_on_worker.h"
#include "embedding/async/run_on_worker.h"

#include <utility>

namespace tramelo
{
namespace
{
constexpr float frameRadius = 24.0f;

} // namespace

// Tells the view when it may have come on or gone off screen: it or any
// parent moved (the page scrolled), was shown or hidden, or the window
// changed (minimised included).
class HomeProductVideo::ScreenWatcher final : public juce::ComponentMovementWatcher
{
public:
    explicit ScreenWatcher(HomeProductVideo& viewToWatch) : juce::ComponentMovementWatcher(&viewToWatch), view(viewToWatch) {}

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    void componentMovedOrResized(bool, bool) override { view.update(); }
    void componentPeerChanged() override { view.update(); }
    void componentVisibilityChanged() override { view.update(); }

private:
    HomeProductVideo& view;
};

HomeProductVideo::HomeProductVideo(std::filesystem::path videoFile)
    : file(std::move(videoFile)),
      reducedMotion(ui::MediaSettings::animationsDisabled()),
      still(widgets::AssetImage::load("assets/app_shell/home_work.webp")),
      alive(std::make_shared<HomeProductVideo*>(this))
{
    setComponentID("home-product-video");
    setInterceptsMouseClicks(false, false);
    fade.onValue = [this](float) { repaint(); };
    fade.onDone = [this] { update(); };
    // The platform's animation setting pauses or resumes the running video.
    mediaChanges = ui::MediaSettings::changes().listen([this] {
        if (std::exchange(reducedMotion, ui::MediaSettings::animationsDisabled()) != reducedMotion)
            update();
    });
    watcher = std::make_unique<ScreenWatcher>(*this);
    update();
}

HomeProductVideo::~HomeProductVideo()
{
    *alive = nullptr;
    stopTimer();
    watcher.reset();
    // The decoder's end waits for its thread, which may be inside a read of
    // the file (a slow disk, a share) or a picture's decode.
    async::releaseOnWorker(std::move(decoder), "home product video release");
}

bool HomeProductVideo::onScreen() const
{
    if (! isShowing())
        return false;
    // Clipped by every parent in turn: the page's scroll view leaves the part
    // in its window.
    auto area = getLocalBounds();
    for (const juce::Component* child = this; auto* parent = child->getParentComponent(); child = parent)
    {
        area = parent->getLocalArea(child, area).getIntersection(parent->getLocalBounds());
        if (area.isEmpty())
            return false;
    }
    return true;
}

void HomeProductVideo::update()
{
    const bool shown = onScreen();
    if (shown && decoder == nullptr && ! opening && ! failed)
    {
        // Opening reads the file and its headers: never on the message thread.
        opening = true;
        // Handed over through a holder, not the outcome, which would keep a
        // copy: a decoder opened for a view that went is let go on a worker.
        auto holder = std::make_shared<std::shared_ptr<LoopingVideoDecoder>>();
        async::runOnWorker("home product video", [path = file, holder] {
            auto opened = std::make_shared<LoopingVideoDecoder>(path);
            opened->setPlaying(false);
            *holder = std::move(opened);
        }).onComplete([weak = std::weak_ptr<HomeProductVideo*>(alive), holder](const async::Outcome<void>&) {
            auto opened = std::move(*holder);
            const auto self = weak.lock();
            if (self != nullptr && *self != nullptr)
                (*self)->opened(std::move(opened));
            else
                async::releaseOnWorker(std::move(opened), "home product video release");
        });
    }

    const bool play = ready && ! failed && ! reducedMotion && shown;
    if (decoder != nullptr)
        decoder->setPlaying(play);
    if (! play)
        stopTimer();
    else if (! isTimerRunning())
        // Twice a picture's time, so each picture shows within half its time of being due.
        startTimer(juce::jmax(5, juce::roundToInt(decoder->frameSeconds() * 500.0)));

    showLayer(failed || reducedMotion ? Layer::still : ready && picture.isValid() ? Layer::video : Layer::progress);
    const bool ringShown = layer == Layer::progress || (fade.isAnimating() && fadingOut == Layer::progress);
    ring.setActive(shown && ringShown);
}

void HomeProductVideo::opened(std::shared_ptr<LoopingVideoDecoder> openedDecoder)
{
    opening = false;
    // A video that cannot be opened leaves the still picture for good.
    decoder = std::move(openedDecoder);
    failed = decoder == nullptr;
    ready = ! failed;
    update();
}

void HomeProductVideo::timerCallback()
{
    auto frame = decoder->takeFrame();
    if (! frame.has_value())
    {
        // A video that stops on an error leaves the still picture for good,
        // as one that cannot be opened.
        if (decoder->hasFailed())
        {
            decoder.reset();
            failed = true;
            update();
        }
        return;
    }
    picture = std::move(frame->picture);
    pictureNumber = frame->number;
    if (layer != Layer::video)
        update();
    repaint();
}

void HomeProductVideo::showLayer(Layer next)
{
    if (next == layer)
        return;
    fadingOut = std::exchange(layer, next);
    fade.setValue(0.0f);
    fade.animateTo(1.0f, crossFadeMs, ui::Curves::linear);
}

void HomeProductVideo::paint(juce::Graphics& g)
{
    const auto frame = getLocalBounds().toFloat();
    juce::Path clip;
    clip.addRoundedRectangle(frame, frameRadius);
    g.reduceClipRegion(clip);
    const auto t = fade.value();
    if (t >= 1.0f)
    {
        paintLayer(g, layer, frame);
        return;
    }
    g.beginTransparencyLayer(1.0f - t);
    paintLayer(g, fadingOut, frame);
    g.endTransparencyLayer();
    g.beginTransparencyLayer(t);
    paintLayer(g, layer, frame);
    g.endTransparencyLayer();
}

void HomeProductVideo::paintPicture(juce::Graphics& g, const juce::Image& picture, juce::Rectangle<float> frame)
{
    if (! picture.isValid())
        return;
    // Enlarged about the centre so the frame hides the picture's edges.
    const auto cover = juce::RectanglePlacement(juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    const auto area = cover.appliedTo(picture.getBounds().toFloat(), frame);
    g.drawImage(picture, area.withSizeKeepingCentre(area.getWidth() * enlargement, area.getHeight() * enlargement),
                juce::RectanglePlacement::stretchToFit);
}

void HomeProductVideo::paintLayer(juce::Graphics& g, Layer which, juce::Rectangle<float> frame)
{
    const auto cover = juce::RectanglePlacement(juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    switch (which)
    {
        case Layer::still:
            if (still.isValid())
                g.drawImage(still, cover.appliedTo(still.getBounds().toFloat(), frame), juce::RectanglePlacement::stretchToFit);
            break;
        case Layer::video:
            paintPicture(g, picture, frame);
            break;
        case Layer::progress:
            g.setColour(juce::Colours::white.withAlpha(0.04f));
            g.fillRect(frame);
            ring.paint(g, frame.getCentre(), 28.0f, 2.5f, juce::Colours::white.withAlpha(0.7f));
            break;
    }
}

} // namespace tramelo
