#pragma once

#include "app/screens/signed_in_shell/home_copy.h"
#include "app/ui/animation_controller.h"
#include "app/ui/change_notifier.h"
#include "app/ui/scroll_to_top_motion.h"
#include "app/ui/retranslatable.h"
#include "app/widgets/tramelo_inline_feedback_composer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

namespace tramelo
{

// The questions and answers, one open at a time.
class HomeFaqSection : public juce::Component, public ui::PreferredHeight, public ui::Retranslatable
{
public:
    explicit HomeFaqSection(std::function<void()> onHeightChanged);
    ~HomeFaqSection() override;

    std::optional<int> getOpenIndex() const noexcept { return openIndex; }
    // A tap on a question: opens it, or closes it when it is the open one.
    void toggle(int index);
    int getNumRows() const noexcept { return static_cast<int>(rows.size()); }
    juce::Button& getRowHeader(int index);
    // How far a row's plus has turned, in turns (an eighth when open).
    float getIconTurn(int index) const;

    static constexpr int turnMs = 220, sizeMs = 280;

    float getPreferredHeight(float width) const override;
    void resized() override;
    void retranslate() override;

private:
    class Row;
    ui::KitText label, title;
    std::vector<std::unique_ptr<Row>> rows;
    std::optional<int> openIndex;
    std::function<void()> heightChanged;
};

// The first tab of the signed-in shell: one long page presenting the product,
// ending with the feedback composer.
class HomeTab : public juce::Component, public ui::Retranslatable
{
public:
    HomeTab(int tabReselectCount, widgets::TrameloInlineFeedbackComposer::Submit onFeedback);
    ~HomeTab() override;

    // The shell's reselect count: a change scrolls the page back to its top.
    void setTabReselectCount(int count);
    bool isScrollingToTop() const noexcept { return scrollMotion.isRunning(); }

    static constexpr int brandEntranceMs = 700, textEntranceMs = 850, scrollToTopMs = ui::ScrollToTopMotion::durationMs;

    juce::Viewport& getViewport() noexcept { return viewport; }
    const HomeLayout& getLayout() const noexcept { return layout; }
    HomeFaqSection& getFaq() noexcept;
    widgets::TrameloInlineFeedbackComposer& getComposer() noexcept;
    // The sections in order: hero, introduction, devices, collaboration, AI, product, FAQ, feedback.
    juce::Component& getSection(int index);
    // Every text the page shows, in order (for checks of the copy).
    juce::StringArray getTexts() const;

    void resized() override;
    void paint(juce::Graphics& g) override;
    // Lays the page out again once its texts took the new language; the
    // scroll position, the open question and the composer's text stay.
    void retranslate() override;

private:
    class Content;
    void scrollToTop();
    void scrolled();

    // The page's scroll view, telling the page when its position moves.
    class ScrollView final : public juce::Viewport
    {
    public:
        std::function<void()> onScroll;
        void visibleAreaChanged(const juce::Rectangle<int>&) override
        {
            if (onScroll)
                onScroll();
        }
    };

    int reselectCount;
    HomeLayout layout;
    ScrollView viewport;
    std::unique_ptr<Content> content;
    ui::AnimationController brandEntrance, textEntrance;
    ui::ScrollToTopMotion scrollMotion { viewport };
    ui::ChangeNotifier::Subscription mediaChanges;
};

} // namespace tramelo
