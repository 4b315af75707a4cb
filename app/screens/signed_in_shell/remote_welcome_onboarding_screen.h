#pragma once

#include "app/ui/animation_controller.h"
#include "app/ui/change_notifier.h"
#include "app/ui/retranslatable.h"
#include "app/ui/visibility_watch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

namespace tramelo
{

namespace widgets
{
class TrameloGlassPillButton;
}

// The welcome tour: four illustrated pages, a page indicator and one button
// that moves on and, on the last page, finishes the tour. Swiping moves
// between pages too. Its copy is written in English and Korean: Korean for a
// Korean interface, English for every other language.
class RemoteWelcomeOnboardingScreen : public juce::Component, public ui::Retranslatable
{
public:
    // onComplete is required: the last page's button runs it.
    explicit RemoteWelcomeOnboardingScreen(std::function<void()> onComplete);
    ~RemoteWelcomeOnboardingScreen() override;

    static constexpr int pageCount = 4;
    static constexpr float canvasWidth = 402.0f, canvasHeight = 720.0f;

    static constexpr int pageMs = 260, indicatorMs = 180;

    int getPage() const noexcept { return page; }
    // Jumps to the page.
    void setPage(int index);
    // Slides the pager to the page (a jump with reduced motion); the page
    // index follows the pager once it is nearer the new page.
    void goToPage(int index);
    // Where the pager is, in pages (between two pages while it slides).
    float getPagerPosition() const;
    // The indicator's pill for a page: its width and opacity now.
    float getIndicatorWidth(int index) const;
    float getIndicatorOpacity(int index) const;
    widgets::TrameloGlassPillButton& getPrimaryButton() noexcept { return *button; }
    // The texts of the page shown, in order.
    juce::StringArray getPageTexts() const;
    bool isAnimating() const noexcept { return wave.isAnimating() || arrow.isAnimating(); }
    // Where the pictures' motions are in their cycles, 0 to 1.
    float getWavePhase() const noexcept { return wave.value(); }
    float getArrowPhase() const noexcept { return arrow.value(); }
    // The pages' texts are drawn in the language of the moment; the button takes its label anew.
    void retranslate() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    void makeButton();
    void pressed();
    void syncAnimations();
    void placePager(float position);
    void followPager();
    void paintPage(juce::Graphics& g, int pageIndex, juce::Rectangle<float> canvas) const;
    // Where the page's canvas lies now, the pager's slide included.
    juce::Rectangle<float> pageCanvas(int pageIndex) const;
    // Repaints the part of a page's canvas (in canvas units) while the page is in view.
    void repaintOnPage(int pageIndex, juce::Rectangle<float> canvasPart);

    std::function<void()> onComplete;
    int page = 0;
    ui::AnimationController wave, arrow;
    // The pager slides from one position to another as its value goes 0 -> 1.
    ui::AnimationController pager;
    float pagerFrom = 0.0f, pagerTo = 0.0f;
    // One per pill: 1 for the current page's, 0 for the others.
    ui::AnimationController pills[pageCount];
    std::unique_ptr<widgets::TrameloGlassPillButton> button;
    bool buttonIsLast = false;
    juce::Rectangle<float> pagerArea;
    float dragStartX = 0.0f, dragStartPosition = 0.0f;
    // The SVG pictures, parsed on first paint: a tick redraws them at the display's rate.
    mutable std::map<juce::String, std::unique_ptr<juce::Drawable>> pictures;
    // Its animations run only while it shows, and follow the desktop's animation setting.
    ui::VisibilityWatch visibility { *this, [this] { syncAnimations(); } };
    ui::ChangeNotifier::Subscription mediaChanges;
};

} // namespace tramelo
