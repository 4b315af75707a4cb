/*
 * Builds and drives the scrolling home page, from the hero down to the feedback form. Layout is
 * pull-based: each block stores a height function per view, a parent asks for the height at a
 * width, and resized() then places the views with those same functions, so measuring and placing
 * have to agree. HomeTab::resized() runs the whole chain: it derives a HomeLayout from the window
 * size, hands it to the sections, stacks them and sizes the scrolled content. Scrolling changes
 * only alpha and transforms, never bounds, through Content::applyScroll(). An opening FAQ row
 * reports each step of its growth back up to HomeTab::resized(), so the sections below it move
 * along.
 */
#include "app/screens/signed_in_shell/home_tab.h"

#include "app/screens/signed_in_shell/home_product_video.h"
#include "app/ui/animation_controller.h"
#include "app/ui/curves.h"
#include "app/ui/media_settings.h"
#include "app/ui/primary_presses_only.h"
#include "app/ui/reader_text_node.h"
#include "app/ui/shell_metrics.h"
#include "app/widgets/asset_image.h"
#include "app/widgets/tramelo_shell_brand_mark.h"

#include <utility>

namespace tramelo
{
namespace
{
const juce::Colour pageColour(0xFF090909), homeText(0xFFF4F4F4), homeBlue(0xFF4D83C5);
constexpr float revealDistance = 180.0f, revealDrop = 30.0f;

ui::KitText::Style headlineStyle(float size = 30.0f)
{
    return { size, true, homeText, 1.2f, juce::Justification::centredTop };
}

ui::KitText::Style bodyStyle(juce::Justification justification = juce::Justification::centredTop)
{
    return { 15.0f, false, homeText.withAlpha(0.72f), 1.4f, justification };
}

// A text of the page's copy that takes its language anew on retranslate().
class HomeCopyText final : public ui::KitText, public ui::Retranslatable
{
public:
    // The language is chosen when text() is called, so the pair is kept as well as the resolved
    // string; without it retranslate() would have nothing to choose from.
    HomeCopyText(HomeCopyPair copyToShow, Style style) : ui::KitText(copyToShow.text(), style), copy(copyToShow) {}
    void retranslate() override { setText(copy.text()); }

private:
    HomeCopyPair copy;
};

// A picture from the assets with rounded corners: fitted inside its bounds,
// or covering them (cropped at the edges).
class HomePicture final : public juce::Component
{
public:
    enum class Fit
    {
        inside,
        cover
    };

    HomePicture(const char* asset, float cornerRadius, float maxHeight = 1.0e6f, Fit fitToUse = Fit::inside)
        : image(widgets::AssetImage::load(asset)), radius(cornerRadius), heightLimit(maxHeight), fit(fitToUse)
    {
        // A press on the picture goes to whatever lies behind it.
        setInterceptsMouseClicks(false, false);
    }

    float heightFor(float width) const
    {
        // An image that did not load still claims a 16:9 space, so the column keeps its shape
        // while paint() draws nothing. With a 1600 by 800 image, a width of 600 gives 300; under a
        // height limit of 250 it gives 250, and paint() then fits the picture 500 wide, centred in
        // the bounds.
        const auto aspect = image.isValid() ? static_cast<float>(image.getWidth()) / static_cast<float>(image.getHeight()) : 16.0f / 9.0f;
        return juce::jmin(heightLimit, width / aspect);
    }

    void paint(juce::Graphics& g) override
    {
        if (! image.isValid())
            return;
        const auto frame = getLocalBounds().toFloat();
        // Covering scales the image until it fills the frame, so parts of it can lie outside;
        // otherwise the whole image fits inside and may leave empty strips.
        const auto placement = fit == Fit::cover ? juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination
                                                 : juce::RectanglePlacement::centred;
        const auto area = juce::RectanglePlacement(placement).appliedTo(image.getBounds().toFloat(), frame);
        juce::Path clip;
        // When the picture is fitted, the corners are cut from the picture's own rectangle.
        // Rounding the bounds instead would leave square corners wherever there are empty strips.
        clip.addRoundedRectangle(fit == Fit::cover ? frame : area, radius);
        g.reduceClipRegion(clip);
        // The area already has the image's proportions, so stretching into it distorts nothing.
        g.drawImage(image, area, juce::RectanglePlacement::stretchToFit);
    }

private:
    juce::Image image;
    float radius, heightLimit;
    Fit fit;
};

// A centred column of views, each at most its own width, at most the block's width.
class HomeBlock : public juce::Component, public ui::PreferredHeight
{
public:
    HomeBlock(float maxWidthToUse, float marginToUse) : maxWidth(maxWidthToUse), margin(marginToUse) {}

    // Takes ownership and returns a reference that stays good for the block's life. The height
    // function receives the item's width after both limits are applied, and it is called for
    // measuring and again for placing, so it has to give the same answer both times.
    template <typename T>
    T& add(std::unique_ptr<T> view, float itemMaxWidth, std::function<float(float)> height, float gapAfter)
    {
        auto& ref = *view;
        addAndMakeVisible(ref);
        items.push_back({ std::move(view), itemMaxWidth, std::move(height), gapAfter });
        return ref;
    }

    ui::KitText& text(HomeCopyPair copy, ui::KitText::Style style, float itemMaxWidth, float gapAfter)
    {
        auto view = std::make_unique<HomeCopyText>(copy, style);
        // The plain pointer is taken before the view moves into the block. Only the owning pointer
        // moves, not the view, so the height function can keep using it even when the list of
        // items grows.
        auto* raw = view.get();
        return add(std::move(view), itemMaxWidth, [raw](float w) { return raw->getPreferredHeight(w); }, gapAfter);
    }

    HomePicture& picture(const char* asset, float itemMaxWidth, float radius, float gapAfter, float maxHeight = 1.0e6f)
    {
        auto view = std::make_unique<HomePicture>(asset, radius, maxHeight);
        auto* raw = view.get();
        return add(std::move(view), itemMaxWidth, [raw](float w) { return raw->heightFor(w); }, gapAfter);
    }

    // The margin is taken off both sides before the limit applies: a width of 500 with a margin of
    // 24 leaves 452, while a width of 1400 in a block limited to 1080 gives 1080.
    float contentWidth(float width) const { return juce::jmin(maxWidth, width - 2.0f * margin); }

    // The rules a new window size changes; the views are laid out again, never made anew.
    void setMargin(float newMargin)
    {
        // std::exchange returns the old margin, so an unchanged value costs no layout. A new
        // margin can change the column's height too, so the owner has to ask for
        // getPreferredHeight() again afterwards.
        if (std::exchange(margin, newMargin) != newMargin)
            resized();
    }

    void setItem(const juce::Component& view, float itemMaxWidth, float gapAfter)
    {
        // Views are matched by identity; one that is not in this block changes nothing. The
        // comparison with the stored values keeps repeated calls with the same rules from laying
        // out again.
        for (auto& item : items)
            if (item.view.get() == &view && (item.maxWidth != itemMaxWidth || item.gapAfter != gapAfter))
            {
                item.maxWidth = itemMaxWidth;
                item.gapAfter = gapAfter;
                resized();
            }
    }

    // The column's height at a content width, leaving out one view's own height.
    float itemsHeight(float width, const juce::Component* leftOut = nullptr) const
    {
        // A view left out counts as zero high, but the gap after it is still added, since that gap
        // remains in the column whatever height the view gets.
        float total = 0.0f;
        for (const auto& item : items)
            total += (item.view.get() == leftOut ? 0.0f : item.height(juce::jmin(item.maxWidth, width))) + item.gapAfter;
        return total;
    }

    float getPreferredHeight(float width) const override { return itemsHeight(contentWidth(width)); }

    void resized() override
    {
        const auto w = contentWidth(static_cast<float>(getWidth()));
        // The position is kept as a float and rounded only when bounds are set, so rounding errors
        // do not add up down the column.
        float y = 0.0f;
        for (const auto& item : items)
        {
            const auto itemWidth = juce::jmin(item.maxWidth, w);
            const auto h = item.height(itemWidth);
            item.view->setBounds(juce::Rectangle<float>((static_cast<float>(getWidth()) - itemWidth) / 2.0f, y, itemWidth, h).toNearestInt());
            y += h + item.gapAfter;
        }
    }

    void collectTexts(juce::StringArray& out) const
    {
        for (const auto& item : items)
            collect(*item.view, out);
    }

    // Walks the tree depth first, a component's own text before those of its children, so the
    // texts come out in child order.
    static void collect(const juce::Component& c, juce::StringArray& out)
    {
        if (auto* t = dynamic_cast<const ui::KitText*>(&c))
            out.add(t->getText());
        for (auto* child : c.getChildren())
            collect(*child, out);
    }

private:
    struct Item
    {
        std::unique_ptr<juce::Component> view;
        float maxWidth;
        // Gives the view's height at a width that is already limited to the item's maxWidth.
        std::function<float(float)> height;
        float gapAfter;
    };
    float maxWidth, margin;
    std::vector<Item> items;
};

// A drawing on the page that takes no clicks.
class HomeOrnament : public juce::Component
{
public:
    explicit HomeOrnament(const char* id)
    {
        setComponentID(id);
        setInterceptsMouseClicks(false, false);
    }
};

// The still downward chevron near the hero's bottom edge.
class HomeScrollCue final : public HomeOrnament
{
public:
    HomeScrollCue() : HomeOrnament("home-scroll-cue") {}

    void paint(juce::Graphics& g) override
    {
        // In the cue's 28 by 28 bounds this leaves a box 20 wide and 12 high; the stroke runs from
        // its top left to the middle of its bottom edge and up to its top right.
        const auto box = getLocalBounds().toFloat().reduced(4.0f, 8.0f);
        juce::Path chevron;
        chevron.startNewSubPath(box.getTopLeft());
        chevron.lineTo(box.getCentreX(), box.getBottom());
        chevron.lineTo(box.getTopRight());
        g.setColour(homeText.withAlpha(0.6f));
        g.strokePath(chevron, juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
};

// The hero's column over a radial blue glow that fades into the page at the
// top and bottom, with the scroll cue at the bottom of the hero's height. The
// picture takes six sevenths of the height the other views leave free; the
// last seventh stays empty below the texts.
class HomeHeroBlock final : public HomeBlock
{
public:
    HomeHeroBlock() : HomeBlock(1040.0f, 0.0f)
    {
        setComponentID("home-hero");
        // An empty view serves as a spacer: it keeps the first 56 of the column free above the
        // brand mark.
        add(std::make_unique<juce::Component>(), 1.0f, [](float) { return 56.0f; }, 0.0f);
        brand = &add(widgets::TrameloShellRasterAsset::brandMark(82.0f), 82.0f,
                     [](float) { return 82.0f / widgets::TrameloShellRasterAsset::brandAspectRatio; }, 20.0f);
        auto pictureView = std::make_unique<HomePicture>("assets/app_shell/home_hero.webp", 0.0f);
        const auto* pictureRaw = pictureView.get();
        // The height depends on the views around it. With a hero of 800 and 450 taken by the
        // others and the gaps, 350 is free; the picture gets 300 and 50 stays empty at the bottom.
        // The picture itself must be left out of the sum, or this function would call itself
        // without end. Its limit of 1040 equals the block's own, so the others are measured at the
        // width they are laid out with. When nothing is free the height is zero, not negative.
        picture = &add(std::move(pictureView), 1040.0f,
                       [this, pictureRaw](float w) { return juce::jmax(0.0f, heroHeight - itemsHeight(w, pictureRaw)) * 6.0f / 7.0f; }, 12.0f);
        headline = &text(HomeCopyPair { "Made anywhere. Heard everywhere.", "나의 음악을 세상과 연결하다" }, headlineStyle(34.0f), 900.0f, 12.0f);
        subline = &text(HomeCopyPair { "Tramelo is a cross-platform DAW that moves seamlessly from mobile to desktop. Bring everyone into one cloud project to collaborate and share ideas. And whenever you need a hand, your AI Co-producer is right there.",
                                       "Tramelo은 모바일부터 데스크탑까지 하나로 이어지는 DAW입니다. 클라우드 프로젝트에서 작업하고 피드백을 나눠보세요. 도움이 필요한 순간에는 AI Co-producer를 활용할 수 있습니다." },
                        bodyStyle(), 720.0f, 0.0f);
        brand->setComponentID("home-hero-brand");
        picture->setComponentID("home-hero-picture");
        headline->setComponentID("home-hero-headline");
        subline->setComponentID("home-hero-subline");
        // The cue is not one of the column's items, so it adds nothing to the height and resized()
        // has to place it separately. Being added last, it lies over the column.
        addAndMakeVisible(cue);
    }

    // Set this before asking for the preferred height: the picture's height is worked out from it,
    // and so is the cue's position.
    void setHeroHeight(float newHeight)
    {
        if (std::exchange(heroHeight, newHeight) != newHeight)
            resized();
    }

    juce::Component* brand = nullptr;
    juce::Component* picture = nullptr;
    juce::Component* headline = nullptr;
    juce::Component* subline = nullptr;

    void resized() override
    {
        HomeBlock::resized();
        // 28 square, its bottom 28 above the hero's bottom edge.
        cue.setBounds(juce::Rectangle<float>(28.0f, 28.0f)
                          .withCentre({ static_cast<float>(getWidth()) / 2.0f, heroHeight - 42.0f })
                          .toNearestInt());
    }

    void paint(juce::Graphics& g) override
    {
        // Painting uses the hero's height, not the component's, because layoutSections() makes the
        // component taller when the column needs more room than the hero offers.
        const auto area = getLocalBounds().toFloat().withHeight(heroHeight);
        const auto centre = juce::Point<float>(area.getCentreX(), area.getY() + area.getHeight() * 0.42f);
        // For a hero of 1200 by 800 the glow is centred at 336 from the top and reaches zero alpha
        // 660 away from there, beyond the top and bottom edges.
        const auto radius = juce::jmax(area.getWidth(), area.getHeight()) * 0.55f;
        juce::ColourGradient glow(homeBlue.withAlpha(0.34f), centre, homeBlue.withAlpha(0.0f), centre + juce::Point<float>(radius, 0.0f), true);
        glow.addColour(0.45, homeBlue.withAlpha(0.12f));
        g.setGradientFill(glow);
        g.fillRect(area);

        // The glow is still visible where it meets the hero's top and bottom edges. These two
        // bands, each 18% of the height, are drawn over it and end in the plain page colour, so no
        // seam shows against the page. They have to come after the glow.
        const auto edge = area.getHeight() * 0.18f;
        const auto top = area.withHeight(edge), bottom = area.withTrimmedTop(area.getHeight() - edge);
        g.setGradientFill(juce::ColourGradient(pageColour, 0.0f, top.getY(), pageColour.withAlpha(0.0f), 0.0f, top.getBottom(), false));
        g.fillRect(top);
        g.setGradientFill(juce::ColourGradient(pageColour.withAlpha(0.0f), 0.0f, bottom.getY(), pageColour, 0.0f, bottom.getBottom(), false));
        g.fillRect(bottom);
    }

private:
    // A starting value only; HomeTab's constructor replaces it through applyLayout().
    float heroHeight = 600.0f;
    HomeScrollCue cue;
};

// One device: the picture and its texts side by side when wide, stacked when narrow.
class HomeDeviceStory final : public juce::Component
{
public:
    // The position in the list picks the variant: the first story allows a taller picture, 450
    // against 380, and the second puts its texts on the left when wide.
    HomeDeviceStory(const HomeDeviceData& data, int index)
        : picture(data.image, 24.0f, index == 0 ? 450.0f : 380.0f),
          title(data.title, headlineStyle(24.0f)),
          body(data.body, bodyStyle()),
          textFirst(index == 1)
    {
        addAndMakeVisible(picture);
        addAndMakeVisible(title);
        addAndMakeVisible(body);
    }

    // Side by side with the texts left-aligned when wide, stacked and centred when narrow.
    void setWide(bool shouldBeWide)
    {
        // The old value is returned by std::exchange, so this leaves early when the arrangement
        // stays as it is and the two styles are not set again.
        if (std::exchange(wide, shouldBeWide) == shouldBeWide)
            return;
        const auto justification = wide ? juce::Justification::topLeft : juce::Justification::centredTop;
        // The title's current style is copied and only its alignment changed, which keeps its size
        // of 24.
        auto titleStyle = title.getStyle();
        titleStyle.justification = justification;
        title.setStyle(titleStyle);
        body.setStyle(bodyStyle(justification));
        resized();
    }

    float heightFor(float width) const
    {
        // Mirrors resized(); a number changed in one has to change in the other, or the texts get
        // cut off. At a width of 1080 when wide, each half is (1080 - 54) / 2 = 513, the texts
        // take 430 of theirs, and the taller half sets the height. When narrow, the picture, a gap
        // of 24 and the texts are added up.
        const auto textWidth = juce::jmin(430.0f, wide ? (width - 54.0f) / 2.0f : width);
        const auto text = title.getPreferredHeight(textWidth) + 12.0f + body.getPreferredHeight(textWidth);
        if (wide)
            return juce::jmax(picture.heightFor((width - 54.0f) / 2.0f), text);
        return picture.heightFor(width) + 24.0f + text;
    }

    void resized() override
    {
        auto area = getLocalBounds().toFloat();
        if (wide)
        {
            const auto half = (area.getWidth() - 54.0f) / 2.0f;
            // removeFromLeft() shrinks the area, so once the gap of 54 is removed as well, what
            // remains in it is the right half.
            auto first = area.removeFromLeft(half);
            area.removeFromLeft(54.0f);
            // Only the roles of the halves are swapped, so both arrangements share the placing
            // code below.
            auto& textHalf = textFirst ? first : area;
            auto& pictureHalf = textFirst ? area : first;
            // The picture keeps the height its width asks for and sits at the top of its half,
            // level with the title, even when the texts are taller.
            picture.setBounds(pictureHalf.withHeight(picture.heightFor(half)).toNearestInt());
            layoutTexts(textHalf.withWidth(juce::jmin(430.0f, half)));
            return;
        }
        picture.setBounds(area.removeFromTop(picture.heightFor(area.getWidth())).toNearestInt());
        area.removeFromTop(24.0f);
        // The height passed is the area's own, so this narrows the texts' column about its centre
        // and leaves its top where it was.
        layoutTexts(area.withSizeKeepingCentre(juce::jmin(430.0f, area.getWidth()), area.getHeight()));
    }

private:
    // Uses the width of the area it is given both to measure and to place, so the lines wrap the
    // same way in both. It expects that width to be limited to 430 already, as heightFor()
    // assumes.
    void layoutTexts(juce::Rectangle<float> area)
    {
        title.setBounds(area.removeFromTop(title.getPreferredHeight(area.getWidth())).toNearestInt());
        area.removeFromTop(12.0f);
        body.setBounds(area.removeFromTop(body.getPreferredHeight(area.getWidth())).toNearestInt());
    }

    HomePicture picture;
    HomeCopyText title, body;
    bool textFirst, wide = false;
};

// The mock conversation with the co-producer; nothing in it reacts.
class HomeAiCard final : public juce::Component
{
public:
    HomeAiCard()
        : user(HomeCopyPair { "Make this transition feel more natural.", "이 전환이 더 자연스럽게 들리게 해줘." }, bodyStyle(juce::Justification::topLeft)),
          assistant(HomeCopyPair { "I can smooth the automation and preserve the energy of the chorus.",
                                   "오토메이션을 부드럽게 다듬으면서 후렴의 에너지는 그대로 유지할게요." },
                    bodyStyle(juce::Justification::topLeft)),
          prompt(HomeCopyPair { "Tell Tramelo what you want to hear…", "Tramelo에 원하는 사운드를 이야기해보세요…" },
                 { 14.0f, false, homeText.withAlpha(0.5f), 1.2f, juce::Justification::centredLeft, true })
        {
            // bodyStyle() gives a dimmed text colour; the user's words sit on the blue bubble and
            // are set to full white.
            auto userStyle = user.getStyle();
            userStyle.colour = juce::Colours::white;
            user.setStyle(userStyle);
            for (auto* t : { &user, &assistant, &prompt })
                addAndMakeVisible(*t);
            setInterceptsMouseClicks(false, false);
        }

    // The widest a bubble gets, and the space between a bubble's edge and its text on each side.
    static constexpr float bubbleWidth = 390.0f, pad = 14.0f;

    float heightFor(float width) const
    {
        // Adds up what resized() hands out: the margin of 20, the user's bubble, 12, the
        // assistant's bubble, 20, the prompt bar of 52 and the margin of 20. With both texts 21
        // high, each bubble is 49 and the card is 222. The 40 taken from the width are the two
        // side margins.
        const auto w = juce::jmin(bubbleWidth, width - 40.0f) - 2.0f * pad;
        return 20.0f + user.getPreferredHeight(w) + 2.0f * pad + 12.0f + assistant.getPreferredHeight(w) + 2.0f * pad + 20.0f + 52.0f + 20.0f;
    }

    void resized() override
    {
        auto area = getLocalBounds().toFloat().reduced(20.0f);
        const auto w = juce::jmin(bubbleWidth, area.getWidth());
        // Trimming from the left pushes the user's bubble to the right edge: in a card 760 wide
        // the area is 720 and the bubble 390, so 330 is trimmed. The assistant's bubble keeps the
        // left edge instead.
        userBubble = area.removeFromTop(user.getPreferredHeight(w - 2.0f * pad) + 2.0f * pad).withTrimmedLeft(area.getWidth() - w);
        user.setBounds(userBubble.reduced(pad).toNearestInt());
        area.removeFromTop(12.0f);
        assistantBubble = area.removeFromTop(assistant.getPreferredHeight(w - 2.0f * pad) + 2.0f * pad).withWidth(w);
        assistant.setBounds(assistantBubble.reduced(pad).toNearestInt());
        area.removeFromTop(20.0f);
        promptBar = area.removeFromTop(52.0f);
        // Leaves 44 on the left for the sparkle and 64 on the right, enough for the 48 wide strip
        // in which paint() centres the round button.
        prompt.setBounds(promptBar.reduced(44.0f, 0.0f).withTrimmedRight(20.0f).toNearestInt());
    }

    void paint(juce::Graphics& g) override
    {
        // The shapes drawn here use the rectangles resized() stored, so that they and the texts,
        // which are child components on top, line up.
        g.setColour(juce::Colours::white.withAlpha(0.04f));
        g.fillRoundedRectangle(getLocalBounds().toFloat(), 28.0f);
        g.setColour(homeBlue);
        g.fillRoundedRectangle(userBubble, 20.0f);
        g.setColour(juce::Colours::white.withAlpha(0.10f));
        g.fillRoundedRectangle(assistantBubble, 20.0f);
        g.setColour(juce::Colours::white.withAlpha(0.08f));
        g.fillRoundedRectangle(promptBar, promptBar.getHeight() / 2.0f);
        // The sparkle, and the round button with its sound wave.
        const auto sparkle = promptBar.withWidth(44.0f).withSizeKeepingCentre(14.0f, 14.0f);
        juce::Path star;
        star.addStar(sparkle.getCentre(), 4, 2.0f, 7.0f);
        g.setColour(homeText.withAlpha(0.7f));
        g.fillPath(star);
        const auto button = promptBar.withTrimmedLeft(promptBar.getWidth() - 48.0f).withSizeKeepingCentre(38.0f, 38.0f);
        g.setColour(homeBlue);
        g.fillEllipse(button);
        g.setColour(juce::Colours::white);
        // Shares of the tallest bar's 14. Four bars, each 2 wide and 4 apart, span 3 * 4 + 2 = 14,
        // which is why they start 7 left of the button's centre; each one is centred vertically.
        const float bars[] = { 0.4f, 0.8f, 1.0f, 0.6f };
        for (int i = 0; i < 4; ++i)
        {
            const auto h = 14.0f * bars[i];
            g.fillRoundedRectangle(button.getCentreX() - 7.0f + static_cast<float>(i) * 4.0f, button.getCentreY() - h / 2.0f, 2.0f, h, 1.0f);
        }
    }

private:
    HomeCopyText user, assistant, prompt;
    juce::Rectangle<float> userBubble, assistantBubble, promptBar;
};

// A centred column of a picture, its title and its body; its owner decides how wide.
class HomeMediaPanel final : public HomeBlock
{
public:
    // The huge limit switches off the block's own width rule, so the width given by the owner's
    // item applies; only the body text keeps a limit of its own, 720.
    HomeMediaPanel(const char* image, HomeCopyPair titleCopy, HomeCopyPair bodyCopy) : HomeBlock(1.0e6f, 0.0f)
    {
        picture(image, 1.0e6f, 24.0f, 20.0f);
        text(titleCopy, headlineStyle(24.0f), 1.0e6f, 10.0f);
        text(bodyCopy, bodyStyle(), 720.0f, 0.0f);
    }
};

// Shared by the section's constructor and retranslate(), so both use the same copy.
HomeCopyPair faqTitle()
{
    return { "Frequently asked questions", "자주 묻는 질문" };
}

// The short vertical line above the feedback section's title, fading in to blue.
class HomeFeedbackLine final : public HomeOrnament
{
public:
    HomeFeedbackLine() : HomeOrnament("home-feedback-line") {}

    void paint(juce::Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat();
        g.setGradientFill(juce::ColourGradient(homeBlue.withAlpha(0.0f), 0.0f, area.getY(), homeBlue, 0.0f, area.getBottom(), false));
        g.fillRoundedRectangle(area, area.getWidth() / 2.0f);
    }
};
} // namespace

namespace
{
// Joins the same runs that answerLayout() draws, without their bold and italic, so assistive tools
// get the words that are on screen.
juce::String homeFaqPlainAnswer(const juce::String& answer)
{
    juce::String plain;
    for (const auto& run : homeFaqTextSpans(answer))
        plain += run.text;
    return plain;
}
} // namespace

//==============================================================================
class HomeFaqSection::Row final : public ui::PrimaryClickButton, public ui::Retranslatable
{
public:
    Row(const HomeFaqData& dataToShow, std::function<void()> onTap, std::function<void()> onHeightChanged)
        : ui::PrimaryClickButton(dataToShow.question.text()), data(dataToShow), question(data.question, { 16.0f, true, homeText }),
          answer(data.answer.text())
    {
        setComponentID("home-faq-row");
        // The question is the row's name: the component map and readers find it by it.
        setTitle(data.question.text());
        // Open or closed reaches assistive tools as the button's checked state.
        setToggleable(true);
        // Presses on the question have to reach the row, which is the button.
        question.setInterceptsMouseClicks(false, false);
        // The row's own node says it; the label would repeat it.
        question.setAccessible(false);
        addAndMakeVisible(question);
        answerNode.setTitle(homeFaqPlainAnswer(answer));
        // Added hidden, because the row starts closed; the size animation shows it as soon as the
        // answer has any height.
        addChildComponent(answerNode);
        onClick = std::move(onTap);
        // Turning the icon changes no height, so a repaint is enough. The size animation below
        // also has to tell the owner, since each of its steps moves all that lies underneath.
        turn.onValue = [this](float) { repaint(); };
        size.onValue = [this, changed = std::move(onHeightChanged)](float) {
            answerNode.setVisible(size.value() > 0.0f);
            repaint();
            if (changed)
                changed();
        };
    }

    void setOpen(bool shouldBeOpen)
    {
        // toggle() calls this on all rows at each tap; the ones whose state stays the same leave
        // here and start no animation.
        if (open == shouldBeOpen)
            return;
        open = shouldBeOpen;
        // The state only mirrors what has already been decided, so no click or state notification
        // goes out for it.
        setToggleState(open, juce::dontSendNotification);
        // Both start from where they are, so a tap mid-way turns them back smoothly.
        turn.animateTo(open ? 1.0f : 0.0f, turnMs);
        size.animateTo(open ? 1.0f : 0.0f, sizeMs);
    }

    // In full turns: 1 / 8 when open, which is 45 degrees and makes the plus a cross.
    float iconTurn() const { return turn.value() / 8.0f; }

    void retranslate() override
    {
        // The button's text, the accessible title and the answer are copies of the chosen
        // language, so each is fetched again. No new height is reported from here;
        // HomeTab::retranslate() measures the page afresh.
        setButtonText(data.question.text());
        setTitle(data.question.text());
        answer = data.answer.text();
        answerNode.setTitle(homeFaqPlainAnswer(answer));
        repaint();
    }

    // The wrapping width, the accessible node and the drawing all use this inset; with different
    // values the answer would be measured with other line breaks than it is drawn with.
    static constexpr float answerRightInset = 52.0f;

    // The question's height plus 18 above and below it; the 40 on the right are kept free for the
    // icon. A question 22 high gives a header of 58.
    float headerHeight(float width) const { return question.getPreferredHeight(width - 40.0f) + 36.0f; }

    juce::TextLayout answerLayout(float width) const
    {
        juce::AttributedString text;
        for (const auto& run : homeFaqTextSpans(answer))
        {
            // A run marked both bold and italic is drawn bold only.
            juce::Font font(15.0f, run.bold ? juce::Font::bold : run.italic ? juce::Font::italic : juce::Font::plain);
            text.append(run.text, font, run.bold ? homeText : homeText.withAlpha(0.72f));
        }
        text.setLineSpacing(4.0f);
        juce::TextLayout layout;
        // The lower limit keeps the wrapping width positive before the row has a real size.
        layout.createLayout(text, juce::jmax(1.0f, width - answerRightInset));
        return layout;
    }

    // The answer's block grows from the top; what it has not reached yet is clipped.
    float heightFor(float width) const
    {
        // With a header of 58 and an answer 80 high, the row is 58 + 0.5 * (80 + 20) = 108 when
        // half open and 158 when fully open. A closed row skips building the text layout
        // altogether.
        const auto shown = size.value();
        return headerHeight(width) + (shown > 0.0f ? shown * (answerLayout(width).getHeight() + 20.0f) : 0.0f);
    }

    void resized() override
    {
        const auto w = static_cast<float>(getWidth());
        question.setBounds(juce::Rectangle<float>(0.0f, 18.0f, w - 40.0f, headerHeight(w) - 36.0f).toNearestInt());
        // The node gets the answer's full height from the start; while the row is still growing it
        // reaches past the row's bottom edge.
        answerNode.setBounds(juce::Rectangle<float>(0.0f, headerHeight(w), w - answerRightInset, answerLayout(w).getHeight()).toNearestInt());
    }

    void paintButton(juce::Graphics& g, bool, bool) override
    {
        const auto w = static_cast<float>(getWidth());
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        g.fillRect(0.0f, 0.0f, w, 1.0f);
        // A plus that turns into a cross while the answer shows.
        const auto centre = juce::Point<float>(w - 12.0f, headerHeight(w) / 2.0f);
        juce::Path plus;
        // The plus is built around the origin, so the rotation turns it on the spot and only then
        // is it moved to its place at the right.
        plus.addRectangle(-7.0f, -0.75f, 14.0f, 1.5f);
        plus.addRectangle(-0.75f, -7.0f, 1.5f, 14.0f);
        g.setColour(homeText);
        g.fillPath(plus, juce::AffineTransform::rotation(juce::MathConstants<float>::twoPi * iconTurn()).translated(centre));
        if (size.value() > 0.0f)
        {
            const auto answerTop = headerHeight(w);
            // The layout is built at the full width and drawn at full height, so the lines do not
            // rewrap during the animation; the row's bounds cut off the rest.
            const auto layout = answerLayout(w);
            layout.draw(g, { 0.0f, answerTop, w - answerRightInset, layout.getHeight() });
        }
    }

    const juce::String& getAnswer() const noexcept { return answer; }

private:
    // A reference, not a copy: retranslate() reads it long after construction, so the data has to
    // outlive the row. It is declared before the question and the answer because both are
    // initialised from it.
    const HomeFaqData& data;
    HomeCopyText question;
    juce::String answer;
    // The shown answer as readers meet it: its text, after the question.
    ui::ReaderTextNode answerNode;
    bool open = false;
    // Two animations because the icon and the height have durations of their own.
    ui::AnimationController turn, size;
};

HomeFaqSection::HomeFaqSection(std::function<void()> onHeightChanged)
    : label("FAQ", { 12.0f, true, homeBlue, 1.2f, juce::Justification::centredTop }),
      title(faqTitle().text(), headlineStyle()),
      heightChanged(std::move(onHeightChanged))
{
    setComponentID("home-faq");
    addAndMakeVisible(label);
    addAndMakeVisible(title);
    const auto faqs = homeFaqs();
    for (size_t i = 0; i < faqs.size(); ++i)
    {
        // The index is captured by value, so each row keeps its own. The height callback is looked
        // up when it is called, and an empty one is allowed.
        rows.push_back(std::make_unique<Row>(faqs[i], [this, i] { toggle(static_cast<int>(i)); }, [this] {
            if (heightChanged)
                heightChanged();
        }));
        addAndMakeVisible(*rows.back());
    }
}

// Defined here because the owning pointers to the rows can only be destroyed where Row is a
// complete type.
HomeFaqSection::~HomeFaqSection() = default;

void HomeFaqSection::retranslate()
{
    // The label reads the same in both languages, and the rows have a retranslate() of their own.
    title.setText(faqTitle().text());
}

juce::Button& HomeFaqSection::getRowHeader(int index)
{
    // An index out of range throws from at(); a negative one does too, since the cast turns it
    // into a huge number.
    return *rows.at(static_cast<size_t>(index));
}

float HomeFaqSection::getIconTurn(int index) const
{
    return rows.at(static_cast<size_t>(index))->iconTurn();
}

void HomeFaqSection::toggle(int index)
{
    // Rows that change report their new heights as they move.
    openIndex = openIndex == index ? std::nullopt : std::optional<int>(index);
    // At most one row is open. With row 1 open, a tap on row 3 closes 1 and opens 3 in the same
    // pass; a second tap on 3 empties openIndex, which equals no index, so all rows close.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setOpen(openIndex == static_cast<int>(i));
}

float HomeFaqSection::getPreferredHeight(float width) const
{
    // The same limit of 880 and the same gaps of 10 and 28 appear in resized(); the rows would run
    // past the section's end if the two differed.
    const auto w = juce::jmin(880.0f, width);
    float total = label.getPreferredHeight(w) + 10.0f + title.getPreferredHeight(w) + 28.0f;
    for (const auto& row : rows)
        total += row->heightFor(w);
    return total;
}

void HomeFaqSection::resized()
{
    const auto w = juce::jmin(880.0f, static_cast<float>(getWidth()));
    auto area = getLocalBounds().toFloat().withSizeKeepingCentre(w, static_cast<float>(getHeight()));
    label.setBounds(area.removeFromTop(label.getPreferredHeight(w)).toNearestInt());
    area.removeFromTop(10.0f);
    title.setBounds(area.removeFromTop(title.getPreferredHeight(w)).toNearestInt());
    area.removeFromTop(28.0f);
    // The heights are read in the middle of the animations, so each step puts the rows below
    // directly under the growing one.
    for (auto& row : rows)
        row->setBounds(area.removeFromTop(row->heightFor(w)).toNearestInt());
}

//==============================================================================
class HomeTab::Content final : public juce::Component
{
public:
    // The page is made once: a new window size lays it out again, so what the
    // user typed, opened or scrolled to stays.
    Content(HomeTab& ownerTab, widgets::TrameloInlineFeedbackComposer::Submit onFeedback)
        : owner(ownerTab), feedback(std::move(onFeedback))
    {
        // The order in which sections are added is relied on by index elsewhere: 0 hero, 1
        // introduction, 2 devices, 3 sharing, 4 co-producer, 5 product video, 6 FAQ, 7 feedback.
        // sectionGaps and the reveal loop in applyScroll() count on it, and so do callers of
        // HomeTab::getSection().
        auto heroBlock = std::make_unique<HomeHeroBlock>();
        hero = heroBlock.get();
        sections.push_back(std::move(heroBlock));

        auto introBlock = std::make_unique<HomeBlock>(1080.0f, 0.0f);
        intro = introBlock.get();
        intro->picture("assets/app_shell/home_app_icon.png", 64.0f, 16.0f, 20.0f, 64.0f);
        intro->text(HomeCopyPair { "Next-gen musicians.\nMeet your next-gen DAW.", "차세대 창작자에게 적합한\n차세대 DAW" }, headlineStyle(), 900.0f, 12.0f);
        intro->text(HomeCopyPair { "First-timer or pro, there's room for your sound.", "음악을 처음 시작하는 사람부터 전문가까지 당신이 누구든 음악이 되도록." }, bodyStyle(), 720.0f, 40.0f);
        // Kept because applyLayout() widens this panel from 620 to 960 in a wide window.
        introPanel = &addPanel(*intro, 620.0f,
                               std::make_unique<HomeMediaPanel>("assets/app_shell/home_work.webp",
                                                                HomeCopyPair { "A workspace that works your way.", "작업 환경에 맞춘 작업 환경" },
                                                                HomeCopyPair { "Make music without being tied to a time, place, or device. With cross-device MIDI and cloud-based projects, everyone behind the music can work together in one seamless flow.",
                                                                               "전문적으로 음악을 만드는 데 시간과 장소의 제약이 사라집니다. 기기를 가리지 않는 MIDI 작업 환경과 클라우드 기반 프로젝트로 음악을 만드는 사람이라면 누구든 함께 할 수 있어요." }));
        sections.push_back(std::move(introBlock));

        auto devicesBlock = std::make_unique<HomeBlock>(1080.0f, 0.0f);
        devices = devicesBlock.get();
        const auto deviceData = homeDevices();
        // The gap given here is zero for all stories; applyLayout() sets the real ones, which
        // depend on the arrangement.
        for (size_t i = 0; i < deviceData.size(); ++i)
        {
            auto story = std::make_unique<HomeDeviceStory>(deviceData[i], static_cast<int>(i));
            auto* raw = story.get();
            stories.push_back(raw);
            devices->add(std::move(story), 1080.0f, [raw](float w) { return raw->heightFor(w); }, 0.0f);
        }
        sections.push_back(std::move(devicesBlock));

        auto collaboration = std::make_unique<HomeBlock>(980.0f, 0.0f);
        addPanel(*collaboration, 980.0f,
                 std::make_unique<HomeMediaPanel>("assets/app_shell/home_share.webp",
                                                  HomeCopyPair { "Share every living track.\nGive feedback. Create together.", "모든 트랙이 살아있는 그대로\n공유하고, 피드백하고, 함께 만드세요" },
                                                  HomeCopyPair { "Bring everyone into the process, from first idea to final mix.", "음악이 완성되는 모든 과정에 함께할 수 있도록." }));
        sections.push_back(std::move(collaboration));

        auto ai = std::make_unique<HomeBlock>(900.0f, 0.0f);
        ai->text(HomeCopyPair { "Focus on the music.\nMeet your conversational AI Co-producer.", "작업에 집중하세요\n스마트한 대화형 AI Co-producer" }, headlineStyle(), 900.0f, 12.0f);
        ai->text(HomeCopyPair { "Ask for an edit, analyze a song, or get guidance in the moment. You decide the direction. Tramelo handles the execution.",
                                "음악과 관련한 모든 타임라인에 든든한 AI 어시스턴트가 Tramelo에 있습니다. 필요한 순간 채팅 한번에 바로 도움받을 수 있도록 눈에 보이는 곳에서 대기 중이랍니다." },
                 bodyStyle(), 720.0f, 32.0f);
        auto card = std::make_unique<HomeAiCard>();
        auto* rawCard = card.get();
        ai->add(std::move(card), 760.0f, [rawCard](float w) { return rawCard->heightFor(w); }, 0.0f);
        sections.push_back(std::move(ai));

        auto product = std::make_unique<HomeBlock>(960.0f, 0.0f);
        product->text(HomeCopyPair { "Sound production, without the barrier.", "사운드 제작의 장벽을 허물다." }, headlineStyle(), 900.0f, 12.0f);
        product->text(HomeCopyPair { "Move from a rough idea to a finished mix with a workflow trained around how producers actually work.",
                                     "실제 프로듀서의 노하우로 훈련된 AI Co-Producer와 함께 믹싱부터 마스터링까지, 음악을 완성해보세요. 마음에 들 때까지 모든 작업 과정을 안정적으로 진행할 수 있습니다." },
                      bodyStyle(), 720.0f, 32.0f);
        const auto video = widgets::AssetImage::resolve("assets/app_shell/home_feature.mp4");
        // The height comes from the width alone, 540 at 960, so the page does not jump when the
        // video becomes ready.
        product->add(std::make_unique<HomeProductVideo>(video.getFullPathName().toStdString()), 960.0f,
                     [](float w) { return HomeProductVideo::heightFor(w); }, 0.0f);
        sections.push_back(std::move(product));

        auto faqBlock = std::make_unique<HomeBlock>(880.0f, 0.0f);
        // A row's new height changes where the feedback section starts and how far the page
        // scrolls, so the whole tab is laid out again at each step.
        auto faqView = std::make_unique<HomeFaqSection>([this] { owner.resized(); });
        faq = faqView.get();
        faqBlock->add(std::move(faqView), 880.0f, [this](float w) { return faq->getPreferredHeight(w); }, 0.0f);
        sections.push_back(std::move(faqBlock));

        auto feedbackBlock = std::make_unique<HomeBlock>(420.0f, 0.0f);
        feedbackBlock->add(std::make_unique<HomeFeedbackLine>(), 2.0f, [](float) { return 48.0f; }, 20.0f);
        feedbackBlock->text(HomeCopyPair { "Built with you.", "함께 만들어가는 Tramelo." }, headlineStyle(), 420.0f, 10.0f);
        feedbackBlock->text(HomeCopyPair { "Your feedback shapes what Tramelo becomes next.", "여러분의 피드백이 Tramelo의 다음 모습을 만듭니다." }, bodyStyle(), 420.0f, 28.0f);
        auto composerView = std::make_unique<widgets::TrameloInlineFeedbackComposer>(feedback, false);
        composer = composerView.get();
        feedbackBlock->add(std::move(composerView), 420.0f, [this](float w) { return composer->getPreferredHeight(w); }, 0.0f);
        sections.push_back(std::move(feedbackBlock));

        for (auto& section : sections)
            addAndMakeVisible(*section);
    }

    static HomeMediaPanel& addPanel(HomeBlock& block, float maxWidth, std::unique_ptr<HomeMediaPanel> panel)
    {
        auto* raw = panel.get();
        return block.add(std::move(panel), maxWidth, [raw](float w) { return raw->getPreferredHeight(w); }, 0.0f);
    }

    // What the window's size decides: the hero's height, the side margins, the
    // introduction's width and the device stories' arrangement.
    void applyLayout(const HomeLayout& layout)
    {
        // Has to run before layoutSections(): the values set here decide the heights measured
        // there.
        hero->setHeroHeight(layout.heroHeight);
        // Starts at 1 because the hero spans the full width and keeps its margin of zero.
        for (size_t i = 1; i < sections.size(); ++i)
            sections[i]->setMargin(layout.sideMargin);
        intro->setItem(*introPanel, layout.wide ? 960.0f : 620.0f, 0.0f);
        for (size_t i = 0; i < stories.size(); ++i)
        {
            stories[i]->setWide(layout.wide);
            // Only the gaps between stories are set; the last one gets none, as the distance to
            // the next section comes from sectionGaps.
            devices->setItem(*stories[i], 1080.0f, i + 1 < stories.size() ? (layout.wide ? 108.0f : 88.0f) : 0.0f);
        }
    }

    float layoutSections(const HomeLayout& layout, float width, float viewHeight)
    {
        float y = 0.0f;
        // The distance below each section, one entry per section in their order; a section added
        // to the page needs an entry here as well.
        static constexpr float sectionGaps[] = { 96.0f, 120.0f, 120.0f, 120.0f, 120.0f, 120.0f, 120.0f, 0.0f };
        for (size_t i = 0; i < sections.size(); ++i)
        {
            auto& section = *sections[i];
            auto h = section.getPreferredHeight(width);
            // The hero is a block of the hero's height; its column only overflows on very narrow windows.
            if (i == 0)
                h = juce::jmax(layout.heroHeight, h);
            section.setBounds(0, juce::roundToInt(y), juce::roundToInt(width), juce::roundToInt(h));
            // Moves on by the rounded height the section really got, so the gap is counted from
            // its actual bottom edge.
            y += static_cast<float>(section.getHeight()) + sectionGaps[i];
        }
        // Room below the composer, so it can be scrolled into the upper part of the window.
        return y + ui::trameloShellBottomPadding() + 0.3f * viewHeight;
    }

    void applyScroll(const HomeLayout& layout, float offset)
    {
        const bool still = ui::MediaSettings::animationsDisabled();
        // Covers sections 1 to 5, so the layout needs a threshold for each of these five. The FAQ
        // and the feedback section are never faded or shifted.
        for (int i = 0; i < 5; ++i)
        {
            auto& section = *sections[static_cast<size_t>(i + 1)];
            if (still)
            {
                // Written out rather than skipped, because an earlier scroll may have left the
                // section half faded and shifted.
                section.setAlpha(1.0f);
                section.setTransform({});
                continue;
            }
            // The reveal takes the last 180 of scrolling before the threshold. With a threshold of
            // 400, t is 0 up to an offset of 220, 0.5 at 310 and 1 from 400 on; scrolling back up
            // hides the section again.
            const auto t = juce::jlimit(0.0f, 1.0f, (offset - layout.revealThresholds[i] + revealDistance) / revealDistance);
            section.setAlpha(ui::Curves::easeOut.transform(t));
            // The section starts 30 below its place and rises into it. A transform leaves the
            // bounds alone, so layoutSections() is not disturbed.
            section.setTransform(juce::AffineTransform::translation(0.0f, (1.0f - ui::Curves::easeOutCubic.transform(t)) * revealDrop));
        }
        const auto progress = juce::jlimit(0.0f, 1.0f, offset / layout.heroHeight);
        // Halfway through a hero of 800, at offset 400, the picture has an alpha of 0.83 and sits
        // 28 lower, so it seems to scroll more slowly than the page. The fade stops at 0.66; the
        // shift keeps growing with the offset.
        hero->picture->setAlpha(still ? 1.0f : 1.0f - 0.34f * progress);
        hero->picture->setTransform(still ? juce::AffineTransform() : juce::AffineTransform::translation(0.0f, 0.07f * offset));
    }

    // The entrances: the brand mark fades in and grows from 0.92 about its
    // centre; the headline and subline fade in rising from 18 below.
    void applyEntrance(float brandProgress, float textProgress)
    {
        auto& brand = *hero->brand;
        // getBounds() ignores the transform, so repeated calls start from the resting place and
        // the scaling does not build up. The centre does depend on the layout, which is why
        // HomeTab::resized() calls this again.
        const auto centre = brand.getBounds().toFloat().getCentre();
        const auto scale = 0.92f + 0.08f * brandProgress;
        brand.setAlpha(brandProgress);
        brand.setTransform(juce::AffineTransform::scale(scale, scale, centre.x, centre.y));
        for (auto* text : { hero->headline, hero->subline })
        {
            text->setAlpha(textProgress);
            text->setTransform(juce::AffineTransform::translation(0.0f, (1.0f - textProgress) * 18.0f));
        }
    }

    HomeTab& owner;
    widgets::TrameloInlineFeedbackComposer::Submit feedback;
    std::vector<std::unique_ptr<HomeBlock>> sections;
    // From here on the plain pointers refer to views owned, directly or through their blocks, by
    // the sections above; they are for access only.
    HomeHeroBlock* hero = nullptr;
    HomeBlock* intro = nullptr;
    HomeMediaPanel* introPanel = nullptr;
    HomeBlock* devices = nullptr;
    std::vector<HomeDeviceStory*> stories;
    HomeFaqSection* faq = nullptr;
    widgets::TrameloInlineFeedbackComposer* composer = nullptr;
};

// The count at construction is the baseline, so the first setTabReselectCount() with that same
// number does not scroll. Content only stores the reference to the tab while it is being built.
HomeTab::HomeTab(int tabReselectCount, widgets::TrameloInlineFeedbackComposer::Submit onFeedback)
    : reselectCount(tabReselectCount), content(std::make_unique<Content>(*this, std::move(onFeedback)))
{
    setComponentID("shell-home-page");
    // Holds because paint() fills the whole area with the page colour.
    setOpaque(true);
    // The false keeps ownership with the content pointer; otherwise the viewport would delete the
    // page as well.
    viewport.setViewedComponent(content.get(), false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(6);
    addAndMakeVisible(viewport);
    content->applyLayout(layout);
    viewport.onScroll = [this] { scrolled(); };
    // The desktop's animation setting changed: a half revealed section or the
    // parallax must not wait for the next scroll to take it.
    mediaChanges = ui::MediaSettings::changes().listen([this] { content->applyScroll(layout, static_cast<float>(viewport.getViewPositionY())); });

    // Both animations share one callback that applies both current values, so either may step or
    // finish first. It is attached before they start, so a value that lands at once still reaches
    // the page.
    const auto entrance = [this](float) { content->applyEntrance(brandEntrance.value(), textEntrance.value()); };
    brandEntrance.onValue = entrance;
    textEntrance.onValue = entrance;
    // Hides the brand mark and the texts before the first paint, so they do not flash at full
    // strength.
    content->applyEntrance(0.0f, 0.0f);
    // With reduced motion these land at their ends at once.
    brandEntrance.animateTo(1.0f, brandEntranceMs, ui::Curves::easeOutCubic);
    textEntrance.animateTo(1.0f, textEntranceMs, ui::Curves::easeOutCubic);

}

// Defaulted here, where Content is complete, so that its owning pointer can destroy it.
HomeTab::~HomeTab() = default;

HomeFaqSection& HomeTab::getFaq() noexcept
{
    return *content->faq;
}

widgets::TrameloInlineFeedbackComposer& HomeTab::getComposer() noexcept
{
    return *content->composer;
}

juce::Component& HomeTab::getSection(int index)
{
    return *content->sections.at(static_cast<size_t>(index));
}

juce::StringArray HomeTab::getTexts() const
{
    juce::StringArray texts;
    for (const auto& section : content->sections)
        HomeBlock::collect(*section, texts);
    return texts;
}

void HomeTab::setTabReselectCount(int count)
{
    // Any different count means a reselect, whether higher or lower; the number itself has no
    // other use.
    if (count == reselectCount)
        return;
    reselectCount = count;
    scrollToTop();
}

void HomeTab::scrollToTop()
{
    // A reselect while moving starts again from where the page is now.
    scrollMotion.start();
}

void HomeTab::scrolled()
{
    // The motion hears of the move first; the reveal and the hero's picture then follow the new
    // position, whoever caused it.
    scrollMotion.viewMoved();
    content->applyScroll(layout, static_cast<float>(viewport.getViewPositionY()));
}

void HomeTab::resized()
{
    // The order matters from here on. The layout's rules come before measuring, the viewport's
    // bounds before its visible width is read, and the content's size before the scroll position,
    // since a shorter page can pull that position back.
    layout = HomeLayout::forSize(static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    content->applyLayout(layout);
    viewport.setBounds(getLocalBounds());
    // The width left beside the scroll bar, so that the bar does not cover the sections.
    const auto width = static_cast<float>(viewport.getMaximumVisibleWidth());
    const auto height = content->layoutSections(layout, width, static_cast<float>(getHeight()));
    content->setSize(juce::roundToInt(width), juce::roundToInt(height));
    content->applyScroll(layout, static_cast<float>(viewport.getViewPositionY()));
    // The brand mark scales about the centre of its bounds, which may just have moved; without
    // this an unfinished entrance would keep using the old centre.
    content->applyEntrance(brandEntrance.value(), textEntrance.value());
}

void HomeTab::retranslate()
{
    // A section keeping its size would not lay out its new texts by itself.
    const std::function<void(juce::Component&)> layOut = [&layOut](juce::Component& c) {
        // Parents go first: their resized() gives the children new bounds, which the children then
        // lay themselves out in.
        c.resized();
        for (auto* child : c.getChildren())
            layOut(*child);
    };
    // Measures the strings the texts hold now, so they have to take their new language before this
    // runs. The sections get their new heights first, then the walk refreshes the views whose size
    // did not change.
    resized();
    layOut(*content);
    repaint();
}

void HomeTab::paint(juce::Graphics& g)
{
    g.fillAll(pageColour);
}

} // namespace tramelo
