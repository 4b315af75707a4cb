/*
 * Draws and steers a four-page tour on a 402 by 720 canvas scaled to fit the pager area. Presses,
 * swipes and setPage all change a fractional pager position; followPager rounds it to the current
 * page, and paint places the pages from it. A change of page then animates the indicator pills and
 * refreshes the button. Two looping animations sway pictures on the first and last pages, and a
 * tick repaints just the area those pictures can reach. The loops run while the screen is showing
 * and animations are enabled. The button must exist before paint or resized runs, as both use it.
 */
#include "app/screens/signed_in_shell/remote_welcome_onboarding_screen.h"

#include "app/screens/signed_in_shell/home_copy.h"
#include "app/ui/media_settings.h"
#include "app/widgets/asset_image.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "embedding/common/required_services.h"

#include <cmath>

namespace tramelo
{
namespace
{
const juce::Colour tourText(0xFFF4F4F4);
constexpr float buttonWidth = 164.0f, indicatorHeight = 8.0f, swipeDistance = 60.0f;

// The pictures that move, in canvas units: the box each is drawn in, its
// motion at a swing of -1 to 1, and how far its strokes reach past the box
// (half the widest stroke, scaled as the picture is fitted into its box: the
// wave's round caps stand out past its ends).
struct TourPicture
{
    const char* asset;
    juce::Rectangle<float> box;
    // A plain function pointer, so the lambdas given below cannot capture. The box is passed in
    // for motions that need a pivot.
    juce::AffineTransform (*motion)(const juce::Rectangle<float>& box, float swing);
    float strokeReach;
};

const TourPicture tourWaveLines {
    "assets/auth/onboarding/hero_wave_lines.svg", { 0.0f, 120.0f, 402.0f, 300.0f },
    [](const juce::Rectangle<float>&, float swing) { return juce::AffineTransform::translation(3.74f * swing, 0.0f); },
    1.5f * 402.0f / 240.0f
};
const TourPicture tourHand {
    "assets/auth/onboarding/hero_hand.svg", { 111.0f, 190.0f, 180.0f, 200.0f },
    [](const juce::Rectangle<float>& box, float swing) {
        // Tilts about the box's centre by up to 0.08 radians, then shifts sideways with the swing.
        // The absolute value lifts the hand by up to 1.6 units at both ends of the swing, so it
        // dips in the middle.
        return juce::AffineTransform::rotation(0.08f * swing, box.getCentreX(), box.getCentreY())
            .translated(2.2f * swing, -1.6f * std::abs(swing));
    },
    1.0f * 180.0f / 24.0f
};
constexpr float tourArrowBob = 1.35f;
const TourPicture tourArrow {
    "assets/auth/onboarding/p4_arrow_mid.svg", { 176.0f, 120.0f, 50.0f, 60.0f },
    [](const juce::Rectangle<float>&, float swing) { return juce::AffineTransform::translation(0.0f, tourArrowBob * swing); },
    1.0f * 50.0f / 24.0f
};
// Shares the arrow's swing but travels a quarter further: 1.6875 units at full swing against the
// arrow's 1.35.
const TourPicture tourNote {
    "assets/auth/onboarding/p4_note.svg", { 230.0f, 90.0f, 40.0f, 40.0f },
    [](const juce::Rectangle<float>&, float swing) { return juce::AffineTransform::translation(0.0f, 1.25f * tourArrowBob * swing); },
    1.0f * 40.0f / 24.0f
};

// Where a picture's ink can be over its whole motion. Both motions are largest
// at full swing and grow steadily towards it, so the two ends bound the rest.
juce::Rectangle<float> tourSweptArea(const TourPicture& p)
{
    // Starts from the box at rest, then adds the bounding box of the moved picture at each end.
    // For the wave lines that is -3.74 to 405.74 across, and the stroke reach of about 2.51 widens
    // it to roughly -6.25 to 408.25.
    auto area = p.box;
    for (const auto swing : { -1.0f, 1.0f })
        area = area.getUnion(p.box.transformedBy(p.motion(p.box, swing)));
    return area.expanded(p.strokeReach);
}

// Must stay below the pictures they read: constants in one source file that need code to set them
// up are initialised from top to bottom. A picture that moves further than its area here would
// leave stale pixels behind, because ticks repaint nothing else.
const juce::Rectangle<float> waveArea = tourSweptArea(tourWaveLines).getUnion(tourSweptArea(tourHand));
const juce::Rectangle<float> arrowArea = tourSweptArea(tourArrow).getUnion(tourSweptArea(tourNote));

struct Line
{
    HomeCopyPair regular;
    HomeCopyPair bold;
};

// Draws a picture fitted into its box, with the motion applied on top in the component's own
// coordinates. The saved state undoes the transform, so the next drawing is unaffected.
void drawAsset(juce::Graphics& g, std::map<juce::String, std::unique_ptr<juce::Drawable>>& pictures, const char* asset,
               juce::Rectangle<float> box, juce::AffineTransform motion = {})
{
    const juce::String path(asset);
    if (path.endsWithIgnoreCase(".svg"))
    {
        // Indexing creates an empty entry on first use. If loading fails the entry stays null,
        // nothing is drawn and the next paint tries again.
        auto& drawable = pictures[path];
        if (drawable == nullptr)
            drawable = widgets::AssetImage::loadDrawable(path);
        if (drawable != nullptr)
        {
            const juce::Graphics::ScopedSaveState saved(g);
            g.addTransform(motion);
            widgets::AssetImage::drawWithin(g, *drawable, box);
        }
        return;
    }
    const auto image = widgets::AssetImage::load(path);
    if (image.isValid())
    {
        const juce::Graphics::ScopedSaveState saved(g);
        g.addTransform(motion);
        g.drawImage(image, box, juce::RectanglePlacement::centred);
    }
}

// The motion given in canvas units, applied where the canvas lies.
void drawTourPicture(juce::Graphics& g, std::map<juce::String, std::unique_ptr<juce::Drawable>>& pictures, const TourPicture& p,
                juce::Rectangle<float> canvas, float swing)
{
    // The canvas width alone gives the scale, because pageCanvas keeps the proportions fixed.
    const auto s = canvas.getWidth() / RemoteWelcomeOnboardingScreen::canvasWidth;
    const auto toCanvas = juce::AffineTransform::scale(s).translated(canvas.getX(), canvas.getY());
    // The motion is wrapped: pixels back to canvas units, the motion, then out to pixels again. On
    // a canvas drawn at twice its size, the wave's 3.74 units become 7.48 pixels, and the hand
    // still turns about its own centre. The order matters, as followedBy applies the left
    // transform first.
    drawAsset(g, pictures, p.asset, p.box.transformedBy(toCanvas),
              toCanvas.inverted().followedBy(p.motion(p.box, swing)).followedBy(toCanvas));
}

// One line of the tour: a regular and a bold part, centred, with a soft shadow.
void drawLine(juce::Graphics& g, const juce::String& regular, const juce::String& bold, juce::Rectangle<float> box, float size)
{
    juce::AttributedString text;
    text.setJustification(juce::Justification::centred);
    if (regular.isNotEmpty())
        text.append(regular, juce::Font(size), tourText);
    if (bold.isNotEmpty())
        text.append(bold, juce::Font(size, juce::Font::bold), tourText);
    juce::TextLayout layout;
    layout.createLayout(text, box.getWidth());
    // Keeps the box's centre and width but takes the height of the laid-out text, so text that
    // wraps grows equally up and down and may pass the box's edges.
    const auto area = box.withSizeKeepingCentre(box.getWidth(), layout.getHeight());
    // Drawn before the text so that it lies behind it. The shadow's rectangle is 40 pixels
    // narrower on both sides than the text area.
    juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 50, {}).drawForRectangle(g, area.toNearestInt().reduced(40, 0));
    layout.draw(g, area);
}
} // namespace

RemoteWelcomeOnboardingScreen::RemoteWelcomeOnboardingScreen(std::function<void()> complete) : onComplete(std::move(complete))
{
    // Checks the member, since the parameter has already been moved from. pressed() calls it
    // without a test of its own.
    requireServices("The welcome tour", { { onComplete != nullptr, "onComplete" } });
    setComponentID("remote-welcome-onboarding");
    // Holds because paint first fills the whole component with an opaque colour; that fill must
    // stay if this does.
    setOpaque(true);
    // A tick redraws only the picture that moves, never the text and its shadows.
    wave.onValue = [this](float) { repaintOnPage(0, waveArea); };
    arrow.onValue = [this](float) { repaintOnPage(pageCount - 1, arrowArea); };
    pager.onValue = [this](float) { followPager(); };
    // Turned on while the tour shows, the setting stops the pictures at rest; turned off, they move again.
    mediaChanges = ui::MediaSettings::changes().listen([this] { syncAnimations(); });
    for (int i = 0; i < pageCount; ++i)
    {
        // Set before the callback is attached, so the starting values ask for no repaint.
        pills[i].setValue(i == page ? 1.0f : 0.0f);
        pills[i].onValue = [this](float) { repaint(); };
    }
    // Comes last because it reads the page and lays the screen out.
    makeButton();
}

// Defined here, where the button's class is complete; the header merely declares it, and the
// unique_ptr needs the full type to delete it.
RemoteWelcomeOnboardingScreen::~RemoteWelcomeOnboardingScreen() = default;

// Keeps the existing button and changes its label while the page stays on the same side of the
// last-page divide, so moving from page 0 to 1 replaces nothing. Crossing to or from the last page
// builds a new one.
void RemoteWelcomeOnboardingScreen::makeButton()
{
    const bool last = page == pageCount - 1;
    const auto label = last ? homeCopy("Get Started!", "시작하기") : homeCopy("Next", "다음");
    // The null test matters on the first call: buttonIsLast starts false, which already matches
    // page 0.
    if (button != nullptr && buttonIsLast == last)
    {
        button->update(label, [this] { pressed(); }, false);
        return;
    }
    // The last page's button is made anew for its tint; the keys go with it,
    // so Return still reaches the only way out of the tour.
    const bool hadKeys = button != nullptr && button->hasKeyboardFocus(false);
    // The assignment destroys the old button, which is why its focus had to be read beforehand.
    button = std::make_unique<widgets::TrameloGlassPillButton>(label, [this] { pressed(); }, buttonWidth, false,
                                                               last ? juce::Colour(0xFF0095FF).withAlpha(0.60f)
                                                                    : tourText.withAlpha(0.20f));
    button->setComponentID("onboarding-primary-button");
    buttonIsLast = last;
    addAndMakeVisible(*button);
    // The new button has no bounds yet, and the screen's own size has not changed to bring a
    // layout about.
    resized();
    if (hadKeys)
        button->grabKeyboardFocus();
}

// The page does not change here, so makeButton takes its update path and the button keeps its
// focus. The page texts are looked up during paint, so a repaint is enough for them.
void RemoteWelcomeOnboardingScreen::retranslate()
{
    makeButton();
    repaint();
}

void RemoteWelcomeOnboardingScreen::setPage(int index)
{
    // Out-of-range pages are clamped: 9 becomes 3 and -1 becomes 0.
    placePager(static_cast<float>(juce::jlimit(0, pageCount - 1, index)));
}

// With both ends equal, the position is the same whatever the pager's value is. The ends are set
// first because the value's callback reads the position.
void RemoteWelcomeOnboardingScreen::placePager(float position)
{
    pagerFrom = pagerTo = position;
    pager.setValue(1.0f);
}

void RemoteWelcomeOnboardingScreen::goToPage(int index)
{
    // From wherever the pager is now, so a press during a slide carries on smoothly.
    pagerFrom = getPagerPosition();
    // Overwritten only after pagerFrom has been read, since the position depends on both ends and
    // the value. A slide from 0 to 1 caught at 0.6 and sent to page 2 starts again from 0.6, with
    // no jump.
    pagerTo = static_cast<float>(juce::jlimit(0, pageCount - 1, index));
    pager.setValue(0.0f);
    pager.animateTo(1.0f, pageMs, ui::Curves::easeOutCubic);
}

float RemoteWelcomeOnboardingScreen::getPagerPosition() const
{
    // Halfway is not special here: from 1 to 2 at a value of 0.25 gives 1.25.
    return pagerFrom + (pagerTo - pagerFrom) * pager.value();
}

// The one place where the page index is changed. It repaints on any movement, but touches the
// pills and the button just when the nearest page differs: sliding from 0 to 1, position 0.4 still
// counts as page 0 and 0.6 as page 1.
void RemoteWelcomeOnboardingScreen::followPager()
{
    repaint();
    const auto nearest = juce::jlimit(0, pageCount - 1, juce::roundToInt(getPagerPosition()));
    if (nearest == page)
        return;
    // Set before the steps below, because the pill targets and makeButton both read it.
    page = nearest;
    for (int i = 0; i < pageCount; ++i)
        pills[i].animateTo(i == page ? 1.0f : 0.0f, indicatorMs, ui::Curves::easeOutCubic);
    makeButton();
}

float RemoteWelcomeOnboardingScreen::getIndicatorWidth(int index) const
{
    // Grows from a circle 8 wide to a pill 22 wide; a value of 0.5 gives 15.
    return indicatorHeight + (22.0f - indicatorHeight) * pills[index].value();
}

float RemoteWelcomeOnboardingScreen::getIndicatorOpacity(int index) const
{
    // Runs from 0.24 to 1; a value of 0.5 gives 0.62.
    return 0.24f + 0.76f * pills[index].value();
}

// Counts from the nearest page, not from the slide's target. A second press at position 0.3 on the
// way to page 1 aims at page 1 again; at 0.6 it aims at page 2.
void RemoteWelcomeOnboardingScreen::pressed()
{
    if (page < pageCount - 1)
        return goToPage(page + 1);
    onComplete();
}

void RemoteWelcomeOnboardingScreen::syncAnimations()
{
    if (ui::MediaSettings::animationsDisabled() || ! isShowing())
    {
        wave.setValue(0.0f);
        arrow.setValue(0.0f);
        return;
    }
    // The tests let this be called repeatedly without restarting a cycle that is already running,
    // which would make the pictures jump.
    if (! wave.isAnimating())
        wave.repeat(1700);
    if (! arrow.isAnimating())
        arrow.repeat(1850);
}

// Repeats the wording that paintPage draws, with regular and bold parts joined into one string.
// The two must be changed together. During a slide it reports the nearest page, though two may be
// in view.
juce::StringArray RemoteWelcomeOnboardingScreen::getPageTexts() const
{
    switch (page)
    {
        case 0: return { homeCopy("New here?", "처음 뵙겠습니다") };
        case 1: return { homeCopy("Create like a ", "그래도, ") + homeCopy("Pro.", "프로처럼."),
                         homeCopy("Full multi-track.", "모바일에서 구현되는"), homeCopy("Right on your phone.", "풀 멀티트랙") };
        case 2: return { homeCopy("Say ", "모르는건 ") + homeCopy("what you want.", "AI에게 이야기하세요."),
                         homeCopy("AI makes it real.", "이제 어렵지 않을거에요.") };
        default: break;
    }
    // Finds the language by seeing which side homeCopy picks. The last page needs this because it
    // has three lines in Korean and two in English.
    if (homeCopy("en", "ko") == "ko")
        return { juce::String::fromUTF8("입문자 / 숙련자"), juce::String::fromUTF8("당신이 누구든"), juce::String::fromUTF8("시작해보세요.") };
    return { "No experience needed.", "Start now." };
}

void RemoteWelcomeOnboardingScreen::paintPage(juce::Graphics& g, int pageIndex, juce::Rectangle<float> c) const
{
    // Turns canvas units into pixels inside the given canvas. Font sizes are multiplied by the
    // same scale, so text and pictures keep their proportions.
    const auto at = [&c](float x, float y, float w, float h) {
        const auto s = c.getWidth() / canvasWidth;
        return juce::Rectangle<float>(c.getX() + x * s, c.getY() + y * s, w * s, h * s);
    };
    const auto s = c.getWidth() / canvasWidth;
    const auto phase = juce::MathConstants<float>::twoPi * wave.value();
    // A sine is zero at both ends of the cycle, so the loop wraps without a jump. The swing
    // reaches 1 at a phase of 0.25 and -1 at 0.75.
    const auto swing = std::sin(phase);
    const bool korean = homeCopy("en", "ko") == "ko";
    switch (pageIndex)
    {
        case 0:
            drawTourPicture(g, pictures, tourWaveLines, c, swing);
            drawTourPicture(g, pictures, tourHand, c, swing);
            drawLine(g, {}, homeCopy("New here?", "처음 뵙겠습니다"), at(20, 470, 362, 40), 25.0f * s);
            break;
        case 1:
            drawAsset(g, pictures, "assets/auth/onboarding/pro_mockup.png", at(41, 60, 320, 400));
            drawLine(g, homeCopy("Create like a ", "그래도, "), homeCopy("Pro.", "프로처럼."), at(20, 480, 362, 36), 25.0f * s);
            // Branches because the weights swap as well as the words: Korean has the regular line
            // first and the bold one second, English the reverse.
            if (korean)
            {
                drawLine(g, homeCopy("", "모바일에서 구현되는"), {}, at(20, 530, 362, 32), 25.0f * s);
                drawLine(g, {}, homeCopy("", "풀 멀티트랙"), at(20, 562, 362, 32), 25.0f * s);
            }
            else
            {
                drawLine(g, {}, "Full multi-track.", at(20, 530, 362, 32), 25.0f * s);
                drawLine(g, "Right on your phone.", {}, at(20, 562, 362, 32), 25.0f * s);
            }
            break;
        case 2:
            drawAsset(g, pictures, "assets/auth/onboarding/ai_chat_mockup.png", at(41, 60, 320, 400));
            drawLine(g, homeCopy("Say ", "모르는건 "), homeCopy("what you want.", "AI에게 이야기하세요."), at(20, 480, 362, 36), 25.0f * s);
            drawLine(g, {}, homeCopy("AI makes it real.", "이제 어렵지 않을거에요."), at(20, 530, 362, 32), 25.0f * s);
            break;
        default:
        {
            // The added 0.45 means the pictures do not rest at the centre of their swing: at value
            // 0 the sine is about 0.435, leaving the arrow some 0.59 units below its box.
            const auto bob = std::sin(juce::MathConstants<float>::twoPi * arrow.value() + 0.45f);
            // The two groups stand apart and the hand between them, below
            // their shoulders: none of the three crosses another.
            drawAsset(g, pictures, "assets/auth/onboarding/p4_left_group.svg", at(6, 150, 118, 180));
            drawAsset(g, pictures, "assets/auth/onboarding/p4_right_group.svg", at(278, 150, 118, 180));
            drawAsset(g, pictures, "assets/auth/onboarding/p4_right_mark.png", at(326, 112, 56, 56));
            drawAsset(g, pictures, "assets/auth/onboarding/p4_center_hand.svg", at(146, 214, 110, 150));
            drawTourPicture(g, pictures, tourArrow, c, bob);
            drawTourPicture(g, pictures, tourNote, c, bob);
            if (korean)
            {
                drawLine(g, juce::String::fromUTF8("입문자 / 숙련자"), {}, at(20, 460, 362, 32), 25.0f * s);
                drawLine(g, {}, juce::String::fromUTF8("당신이 누구든"), at(20, 492, 362, 32), 25.0f * s);
            }
            else
                drawLine(g, "No experience", " needed.", at(20, 470, 362, 36), 25.0f * s);
            drawLine(g, {}, homeCopy("Start now.", "시작해보세요."), at(20, 540, 362, 32), 25.0f * s);
            break;
        }
    }
}

juce::Rectangle<float> RemoteWelcomeOnboardingScreen::pageCanvas(int pageIndex) const
{
    // The smaller ratio makes the whole canvas fit. A pager area of 560 by 720 gives a scale of 1
    // and a canvas 402 wide, centred with space at its sides.
    const auto scale = juce::jmin(pagerArea.getWidth() / canvasWidth, pagerArea.getHeight() / canvasHeight);
    const auto canvas = juce::Rectangle<float>(canvasWidth * scale, canvasHeight * scale).withCentre(pagerArea.getCentre());
    // Pages are spaced by the pager's width, not the canvas's. With the pager at 1.25 and 560
    // wide, page 2 lies 420 to the right of centre.
    return canvas.translated((static_cast<float>(pageIndex) - getPagerPosition()) * pagerArea.getWidth(), 0.0f);
}

void RemoteWelcomeOnboardingScreen::repaintOnPage(int pageIndex, juce::Rectangle<float> canvasPart)
{
    // A full page away, the canvas lies outside the pager area, so the tick has nothing to redraw.
    if (std::abs(static_cast<float>(pageIndex) - getPagerPosition()) >= 1.0f)
        return;
    const auto c = pageCanvas(pageIndex);
    const auto s = c.getWidth() / canvasWidth;
    const juce::Rectangle<float> part(c.getX() + canvasPart.getX() * s, c.getY() + canvasPart.getY() * s, canvasPart.getWidth() * s,
                                      canvasPart.getHeight() * s);
    // A pixel more for the smoothing of the edges.
    repaint(part.expanded(1.0f).getIntersection(pagerArea).getSmallestIntegerContainer());
}

void RemoteWelcomeOnboardingScreen::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF090909));
    {
        // The pages side by side, a pager's width apart; only the one or two in view are drawn.
        const juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(pagerArea.getSmallestIntegerContainer());
        // At position 1.25 this takes pages 1 and 2.
        const auto first = static_cast<int>(std::floor(getPagerPosition()));
        for (int i = first; i <= first + 1 && i < pageCount; ++i)
        {
            const auto canvas = pageCanvas(i);
            // The strict comparison drops a neighbour exactly one width away, so a pager at rest
            // paints a single page.
            if (i >= 0 && std::abs(canvas.getCentreX() - pagerArea.getCentreX()) < pagerArea.getWidth())
                paintPage(g, i, canvas);
        }
    }

    // The indicator: the current page a wide opaque pill, the others small and faint.
    float total = 8.0f * static_cast<float>(pageCount - 1);
    // At rest the row is 70 wide: three gaps of 8, one pill of 22 and three of 8. Using the live
    // widths keeps it centred while pills grow and shrink.
    for (int i = 0; i < pageCount; ++i)
        total += getIndicatorWidth(i);
    auto x = static_cast<float>(getWidth()) / 2.0f - total / 2.0f;
    // Measured from the button's top, this must agree with the strip of 24 + 8 + 24 that resized
    // reserves between pager and button.
    const auto y = static_cast<float>(button->getY()) - 24.0f - indicatorHeight;
    for (int i = 0; i < pageCount; ++i)
    {
        const auto w = getIndicatorWidth(i);
        g.setColour(tourText.withAlpha(getIndicatorOpacity(i)));
        g.fillRoundedRectangle(x, y, w, indicatorHeight, indicatorHeight / 2.0f);
        x += w + 8.0f;
    }
}

void RemoteWelcomeOnboardingScreen::resized()
{
    const auto& padding = ui::MediaSettings::current().viewPadding;
    auto area = padding.deflate(getLocalBounds().toFloat());
    // The button takes the top 48 of this strip and leaves 32 free beneath. In a 402 by 800 view
    // without padding, the button starts at 720 and the pager area is 402 by 664.
    auto bottom = area.removeFromBottom(48.0f + 32.0f);
    button->setBounds(bottom.withSizeKeepingCentre(buttonWidth, 48.0f).withY(bottom.getY()).toNearestInt());
    area.removeFromBottom(24.0f + indicatorHeight + 24.0f);
    pagerArea = area.withSizeKeepingCentre(juce::jmin(560.0f, area.getWidth()), area.getHeight());
}

void RemoteWelcomeOnboardingScreen::mouseDown(const juce::MouseEvent& e)
{
    // A press catches the pager where it is, even mid-slide.
    dragStartX = e.position.x;
    // Kept for the whole gesture: mouseDrag measures from this fixed start instead of adding up
    // steps, while placePager overwrites the live position.
    dragStartPosition = getPagerPosition();
    placePager(dragStartPosition);
}

void RemoteWelcomeOnboardingScreen::mouseDrag(const juce::MouseEvent& e)
{
    // The pages follow the pointer, a pager's width per page.
    const auto width = juce::jmax(1.0f, pagerArea.getWidth());
    // With a pager 400 wide, starting on page 1 and pulling 100 to the left gives 1.25. The clamp
    // stops the drag at the first and last pages, and the minimum width of 1 avoids a division by
    // zero.
    placePager(juce::jlimit(0.0f, static_cast<float>(pageCount - 1), dragStartPosition - (e.position.x - dragStartX) / width));
}

void RemoteWelcomeOnboardingScreen::mouseUp(const juce::MouseEvent& e)
{
    // A swipe across the pager turns the page; a shorter drag slides back.
    const auto moved = e.position.x - dragStartX;
    // Rounds where the press began, not where the drag ended, so one gesture turns at most one
    // page. From page 1, pulling 70 or 300 to the left both lead to page 2, and 40 slides back to
    // 1.
    const auto from = juce::roundToInt(dragStartPosition);
    // Moving left goes forward. goToPage clamps the result, so a left swipe on the last page
    // settles there again. A plain click during a slide caught at 0.4 returns to page 0.
    goToPage(std::abs(moved) >= swipeDistance ? from + (moved < 0.0f ? 1 : -1) : from);
}

} // namespace tramelo
