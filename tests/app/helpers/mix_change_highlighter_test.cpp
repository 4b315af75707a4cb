/*
 * Checks which keys are lit, for how long, and where the halos that carry them lie in the window.
 * Tests call trigger(), move the fake clock by exact steps and then read activeKeys,
 * persistentMode and the number of pending expiries, so no test waits in real time. The fixture's
 * listener counts the changes announced by activeKeys. Halos are built against the same
 * highlighter, which is how targetBounds() can find them by key.
 */
#include "app/helpers/mix_change_highlighter.h"

#include "app/ui/media_settings.h"
#include "app/widgets/halo.h"
#include "app/widgets/multi_halo.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

namespace
{
using namespace tramelo;
using namespace std::chrono_literals;
using widgets::HaloKey;

class MixChangeHighlighterTest : public tramelo::testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        changes = highlighter->activeKeys.listen([this] { ++notifications; });
        window.setVisible(true);
        window.setBounds(0, 0, 800, 600);
    }
    void TearDown() override
    {
        // The order matters: the subscription listens to the highlighter and the halos hold a
        // reference to it, so both go before it does. The highlighter in turn was built on the
        // fixture's scheduler and goes before the base class tears down.
        changes.reset();
        halos.clear();
        highlighter.reset();
        FakeTimeTest::TearDown();
    }

    bool isActive(const char* key) const { return highlighter->activeKeys.value().contains(HaloKey(key)); }

    // The returned reference stays valid while halos grows, since the vector moves only the
    // pointers. It dangles once that entry is erased.
    widgets::Halo& addHalo(const char* key, juce::Rectangle<int> bounds)
    {
        halos.push_back(std::make_unique<widgets::Halo>(*highlighter, HaloKey(key), std::make_unique<juce::Component>()));
        window.addAndMakeVisible(*halos.back());
        halos.back()->setBounds(bounds);
        return static_cast<widgets::Halo&>(*halos.back());
    }

    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
    std::unique_ptr<MixChangeHighlighter> highlighter = std::make_unique<MixChangeHighlighter>(scheduler);
    ui::ChangeNotifier::Subscription changes;
    int notifications = 0;
    juce::Component window;
    std::vector<std::unique_ptr<juce::Component>> halos;
};

// A trigger without a duration lasts 800 ms. The first would end at 800 ms, the second, made at
// 500 ms, at 1300 ms. The clock stands at 1299 ms for the first check, well past the earlier
// deadline, and at 1300 ms for the next. The three notices are two triggers and one expiry.
TEST_F(MixChangeHighlighterTest, RetriggeredKeyExpiresOnlyAfterTheSecondTriggersDuration)
{
    highlighter->trigger({ HaloKey("master:gain") });
    scheduler.advance(500ms);
    highlighter->trigger({ HaloKey("master:gain") });
    EXPECT_EQ(notifications, 2) << "a trigger of a lit key is announced as well";

    scheduler.advance(799ms);
    EXPECT_TRUE(isActive("master:gain")) << "the first trigger's timer was cancelled";
    scheduler.advance(1ms);
    EXPECT_FALSE(isActive("master:gain"));
    EXPECT_EQ(highlighter->pendingExpiries(), 0u);
    EXPECT_EQ(notifications, 3);
}

TEST_F(MixChangeHighlighterTest, KeysExpireOnTheirOwnTimersAndKeepTheirOrder)
{
    highlighter->trigger({ HaloKey("b"), HaloKey("a") }, 300ms);
    highlighter->trigger({ HaloKey("c") });
    // Copied into vectors so that the comparison covers order: b stays ahead of a, as they were
    // triggered, not as they would sort.
    EXPECT_EQ(std::vector<HaloKey>(highlighter->activeKeys.value().begin(), highlighter->activeKeys.value().end()),
              (std::vector<HaloKey> { HaloKey("b"), HaloKey("a"), HaloKey("c") }));
    scheduler.advance(300ms);
    EXPECT_FALSE(isActive("a"));
    EXPECT_FALSE(isActive("b"));
    EXPECT_TRUE(isActive("c"));
}

TEST_F(MixChangeHighlighterTest, PersistentKeysStayAndNoHaloGlowsUntilClear)
{
    auto& lit = addHalo("tutorial:export", { 0, 0, 40, 40 });
    auto& later = addHalo("tutorial:tempo", { 50, 0, 40, 40 });

    highlighter->trigger({ HaloKey("tutorial:export") });
    // The key already has an 800 ms expiry running. Turning it persistent must cancel that timer,
    // or the key would go dark during the 24 hours that follow.
    highlighter->trigger({ HaloKey("tutorial:export") }, { .persistent = true });
    EXPECT_TRUE(highlighter->persistentMode.value());
    scheduler.advance(24h);
    EXPECT_TRUE(isActive("tutorial:export")) << "the persistent trigger cancelled the running expiry";
    // Persistent mode separates being lit from glowing: the key is active, yet its halo draws
    // nothing. Its place can still be asked for through targetBounds(), as the check further down
    // does.
    EXPECT_FALSE(lit.getFrame().getConfig().active);

    highlighter->trigger({ HaloKey("tutorial:tempo") });
    EXPECT_TRUE(highlighter->persistentMode.value()) << "a later brief trigger leaves tutorial mode on";
    EXPECT_FALSE(later.getFrame().getConfig().active);
    EXPECT_EQ(highlighter->targetBounds({ HaloKey("tutorial:export") }), (std::vector<juce::Rectangle<float>> { { 0, 0, 40, 40 } }));

    highlighter->clear();
    EXPECT_TRUE(highlighter->activeKeys.value().empty());
    highlighter->trigger({ HaloKey("tutorial:tempo") });
    EXPECT_TRUE(later.getFrame().getConfig().active) << "clear restores glowing";
}

TEST_F(MixChangeHighlighterTest, EmptyTriggerClearsPersistentKeysToo)
{
    highlighter->trigger({ HaloKey("a") }, { .persistent = true });
    highlighter->trigger({ HaloKey("b") });
    // An empty trigger acts as a clear: it drops the persistent key and the brief one together,
    // ends persistent mode and cancels b's timer. It is the third notice after the two triggers,
    // and the second that then passes would have let b's 800 ms run out.
    highlighter->trigger({});
    EXPECT_TRUE(highlighter->activeKeys.value().empty());
    EXPECT_FALSE(highlighter->persistentMode.value());
    EXPECT_EQ(highlighter->pendingExpiries(), 0u);
    scheduler.advance(1s);
    EXPECT_EQ(notifications, 3) << "the cancelled expiry never fires";
}

// Clearing counts as a change only if something was lit. This differs from triggering a key that
// is already lit, which is announced again.
TEST_F(MixChangeHighlighterTest, ClearOnAnEmptySetNotifiesNobody)
{
    highlighter->clear();
    highlighter->trigger({});
    EXPECT_EQ(notifications, 0);
}

TEST_F(MixChangeHighlighterTest, TargetBoundsAnswerOneRectanglePerHaloInRegistrationOrder)
{
    // Registered first but placed lower: the order is the registration's, not the screen's.
    addHalo("row:0:mute", { 10, 200, 30, 20 });
    addHalo("row:0:mute", { 10, 100, 30, 20 });
    addHalo("row:1:mute", { 10, 300, 30, 20 });
    // Two halos share one key and each answers with its own rectangle; row:1:mute has another key
    // and stays out.
    const std::vector<juce::Rectangle<float>> expected { { 10, 200, 30, 20 }, { 10, 100, 30, 20 } };
    EXPECT_EQ(highlighter->targetBounds({ HaloKey("row:0:mute") }), expected);

    halos[0]->setVisible(false);
    EXPECT_EQ(highlighter->targetBounds({ HaloKey("row:0:mute") }).size(), 1u) << "a hidden halo is not on screen";
    // A width of 0 is enough to make the box empty, though the height is still 20. With the first
    // halo hidden, nothing remains for this key.
    halos[1]->setSize(0, 20);
    EXPECT_TRUE(highlighter->targetBounds({ HaloKey("row:0:mute") }).empty()) << "an empty box is skipped";

    halos.erase(halos.begin() + 2);
    EXPECT_TRUE(highlighter->targetBounds({ HaloKey("row:1:mute") }).empty()) << "a disposed halo is gone";
    EXPECT_TRUE(highlighter->targetBounds({ HaloKey("never:built") }).empty());
}

TEST_F(MixChangeHighlighterTest, RebuiltFrameIsFoundByItsNewKeysOnlyAndKeepsItsPlace)
{
    auto& first = addHalo("old", { 0, 0, 10, 10 });
    addHalo("other", { 20, 0, 10, 10 });
    // Replaces the whole key list, so "old" no longer finds this halo. Its registration keeps its
    // place, so for "other" its rectangle comes before that of the halo which had the key from the
    // start.
    first.getFrame().update({ { HaloKey("new"), HaloKey("other") } });
    EXPECT_TRUE(highlighter->targetBounds({ HaloKey("old") }).empty());
    const std::vector<juce::Rectangle<float>> expected { { 0, 0, 10, 10 }, { 20, 0, 10, 10 } };
    EXPECT_EQ(highlighter->targetBounds({ HaloKey("other") }), expected);
}

TEST_F(MixChangeHighlighterTest, TargetBoundsAreInWindowCoordinates)
{
    juce::Component panel;
    window.addAndMakeVisible(panel);
    panel.setBounds(100, 50, 200, 200);
    widgets::Halo halo(*highlighter, HaloKey("tutorial:export"), std::make_unique<juce::Component>());
    panel.addAndMakeVisible(halo);
    halo.setBounds(5, 6, 30, 20);
    // The halo's own position is relative to its panel: 100 + 5 and 50 + 6 give 105 and 56.
    EXPECT_EQ(highlighter->targetBounds({ HaloKey("tutorial:export") }), (std::vector<juce::Rectangle<float>> { { 105, 56, 30, 20 } }));
}

TEST_F(MixChangeHighlighterTest, DestroyedHighlighterLeavesNoTimerBehind)
{
    highlighter->trigger({ HaloKey("a") });
    // Released before the highlighter it listens to, as in TearDown(), which afterwards finds both
    // members already empty. The trigger left an 800 ms expiry pending, so the highlighter's
    // destructor has to cancel it.
    changes.reset();
    highlighter.reset();
    EXPECT_FALSE(scheduler.nextTimerDue().has_value());
}

} // namespace
