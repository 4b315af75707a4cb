/*
 * Exercises halo keys and the glows that follow them through one shared highlighter. The glow
 * tests build a halo on the fixture's highlighter, change its active keys or persistent mode, then
 * read the outcome from the halo's frame, the highlighter's anchors and listeners, or rendered
 * pixels. A halo adds an anchor and listeners to the highlighter and takes them back when
 * destroyed, so the highlighter has to outlive it. Tests that need motion enable animations before
 * building the halo, and those that check exact moments also switch to the fake clock.
 */
#include "app/widgets/halo.h"
#include "app/widgets/multi_halo.h"

#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/offscreen_render.h"

#include <unordered_set>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

TEST(HaloKeyTest, EqualTextsAreEqualKeysWithEqualHashes)
{
    const HaloKey a("tutorial:export"), b("tutorial:export");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<HaloKey>()(a), std::hash<HaloKey>()(b));
    EXPECT_NE(a, HaloKey("tutorial:tempo"));
    // This looks at implicit conversion only: HaloKey("x") still compiles, while passing a
    // juce::String where a key is expected does not.
    static_assert(! std::is_convertible_v<juce::String, HaloKey>, "a key is never a plain string");
    EXPECT_EQ(std::unordered_set<HaloKey>({ a, b }).size(), 1u);
}

TEST(HaloKeyTest, StrongMarkers)
{
    struct Case
    {
        const char* text;
        bool strong;
    };
    // The marker has to be a whole part that follows a ':' or '_', ignoring case and outer spaces.
    // So "row_strong" counts, "strong:master" does not because nothing precedes the word, and
    // "headstrong" and "master:stronger" only contain it.
    const Case cases[] = {
        { "master:gain:strong", true },    { "  Master:Gain:STRONG  ", true }, { "row_strong", true },
        { "tutorial:strong:export", true }, { "strong:master", false },         { "master:gain", false },
        { "headstrong", false },           { "master:stronger", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isStrongHaloKey(HaloKey(c.text)), c.strong) << c.text;
}

class HaloTest : public tramelo::testing::KitTest
{
protected:
    // Replaces the whole active set rather than adding to it, so a key left out goes dark and
    // light({}) puts out every one.
    void light(std::initializer_list<const char*> keys)
    {
        HaloKeySet set;
        for (auto k : keys)
            set.insert(HaloKey(k));
        highlighter.activeKeys.setValue(set);
    }
    // As a fixture member it is destroyed after the halos local to a test body, which still
    // unregister from it.
    HaloHighlighter highlighter;
};

TEST_F(HaloTest, HaloGlowsWhileItsKeyIsActiveButNotInPersistentMode)
{
    Halo halo(highlighter, HaloKey("master:gain"), std::make_unique<juce::Component>());
    auto& frame = halo.getFrame();
    EXPECT_FALSE(frame.getConfig().active);
    EXPECT_EQ(highlighter.getAnchors().size(), 1u);

    light({ "master:gain" });
    EXPECT_TRUE(frame.getConfig().active);
    EXPECT_FLOAT_EQ(frame.getIntensity(), 0.78f) << "reduced motion: no pulse, full fade";
    EXPECT_FALSE(frame.isPulsing());

    highlighter.persistentMode.setValue(true);
    EXPECT_FALSE(frame.getConfig().active) << "entering persistent mode puts the glow out at once";
    // The added key makes this a real change of the set, which must not relight the frame while
    // the mode lasts.
    light({ "master:gain", "other" });
    EXPECT_FALSE(frame.getConfig().active);
    EXPECT_EQ(highlighter.getAnchors().size(), 1u) << "anchors stay for the tutorial's spotlight";

    highlighter.persistentMode.setValue(false);
    EXPECT_TRUE(frame.getConfig().active) << "leaving it lights the still active key again";
}

TEST_F(HaloTest, MultiHaloFollowsPersistentMode)
{
    MultiHalo halo(highlighter, { HaloKey("A"), HaloKey("B") }, std::make_unique<juce::Component>());
    light({ "B" });
    ASSERT_TRUE(halo.getFrame()->getConfig().active);
    highlighter.persistentMode.setValue(true);
    EXPECT_FALSE(halo.getFrame()->getConfig().active);
    highlighter.persistentMode.setValue(false);
    EXPECT_TRUE(halo.getFrame()->getConfig().active);
}

TEST_F(HaloTest, HaloWithAStrongKeyIsAlwaysStrong)
{
    Halo halo(highlighter, HaloKey("export:strong"), std::make_unique<juce::Component>());
    // No key is lit here: the strength comes from the key's text alone, unlike in a MultiHalo.
    EXPECT_TRUE(halo.getFrame().getConfig().strong);
}

TEST_F(HaloTest, MultiHaloDeduplicatesKeysAndIsStrongOnlyForAnActiveStrongKey)
{
    MultiHalo halo(highlighter, { HaloKey("A"), HaloKey("B:strong"), HaloKey("A") }, std::make_unique<juce::Component>());
    ASSERT_NE(halo.getFrame(), nullptr);
    const auto& anchor = highlighter.getAnchors().begin()->second;
    // The repeated A is dropped and first-seen order kept: A, B:strong, A becomes A, B:strong.
    EXPECT_EQ(anchor.keys, (std::vector<HaloKey> { HaloKey("A"), HaloKey("B:strong") }));

    light({ "A" });
    EXPECT_TRUE(halo.getFrame()->getConfig().active);
    EXPECT_FALSE(halo.getFrame()->getConfig().strong);
    light({ "A", "B:strong" });
    EXPECT_TRUE(halo.getFrame()->getConfig().strong);
}

TEST_F(HaloTest, MultiHaloWithoutKeysIsJustTheChildAndRegistersNothing)
{
    MultiHalo halo(highlighter, {}, std::make_unique<juce::Component>());
    // The frame is a pointer here because it can be null, while Halo returns a reference.
    EXPECT_EQ(halo.getFrame(), nullptr);
    EXPECT_TRUE(highlighter.getAnchors().empty());
    EXPECT_FALSE(highlighter.activeKeys.hasListeners());
    EXPECT_FALSE(highlighter.persistentMode.hasListeners());
}

TEST_F(HaloTest, DisposedHaloUnregistersItsAnchor)
{
    {
        // The inner scope destroys the halo before the highlighter is checked.
        Halo halo(highlighter, HaloKey("x"), std::make_unique<juce::Component>());
        EXPECT_EQ(highlighter.getAnchors().size(), 1u);
    }
    EXPECT_TRUE(highlighter.getAnchors().empty());
    EXPECT_FALSE(highlighter.activeKeys.hasListeners());
    EXPECT_FALSE(highlighter.persistentMode.hasListeners());
}

TEST_F(HaloTest, PulseRunsWithAnimationsAndRestartsOnlyAfterDeactivation)
{
    enableAnimations();
    Halo halo(highlighter, HaloKey("k"), std::make_unique<juce::Component>());
    light({ "k" });
    EXPECT_TRUE(halo.getFrame().isPulsing());
    // Without motion the glow rests at 0.78, so rising above 0.8 takes the pulse.
    ASSERT_TRUE(pumpUntil([&] { return halo.getFrame().getIntensity() > 0.8f; }));

    light({ "k", "other" }); // still active: the pulse goes on
    EXPECT_GT(halo.getFrame().getIntensity(), 0.0f);
    light({});
    EXPECT_FALSE(halo.getFrame().isPulsing());
    EXPECT_FLOAT_EQ(halo.getFrame().getIntensity(), 0.0f) << "drops to zero at once";
}

// The glow's strength drops to nothing when its key goes out, but what it
// drew fades over 160 ms rather than blinking out.
TEST_F(HaloTest, AGlowThatGoesOutFadesAwayOverItsDecorationTime)
{
    // A black child keeps the sampled red at 0 until the glow adds to it.
    struct Black : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    };
    enableAnimations();
    useFakeClock();
    Halo halo(highlighter, HaloKey("k"), std::make_unique<Black>());
    // The rim's brightness half way down the left edge.
    const auto rim = [&halo] { return tramelo::testing::renderOffscreen(halo, 60, 30).getPixelAt(1, 15).getRed(); };
    EXPECT_EQ(rim(), 0);
    light({ "k" });
    advance(400.0);
    const auto lit = rim();
    ASSERT_GT(lit, 120);

    light({});
    EXPECT_FLOAT_EQ(halo.getFrame().getIntensity(), 0.0f);
    // The fake clock has not moved since the key went out, so this is the fade's first instant.
    const auto atOnce = rim();
    advance(80.0);
    const auto halfWay = rim();
    // 80 + 100 = 180 ms, past the 160 ms fade.
    advance(100.0);
    EXPECT_GT(atOnce, lit * 3 / 4) << "still drawn the moment the key went out";
    EXPECT_LT(halfWay, atOnce);
    EXPECT_GT(halfWay, 0);
    EXPECT_EQ(rim(), 0) << "gone once the fade ended";

    light({ "k" });
    EXPECT_LT(rim(), 20) << "a new activation fades in from nothing";
}

TEST_F(HaloTest, ReactivationFadesInFromNothing)
{
    enableAnimations();
    useFakeClock();
    Halo halo(highlighter, HaloKey("k"), std::make_unique<juce::Component>());
    halo.setBounds(0, 0, 40, 24);
    light({ "k" });
    advance(400.0);
    ASSERT_GT(halo.getFrame().getIntensity(), 0.7f);

    light({});
    // No time passes between the two changes, so even an instant without the key must reset the
    // fade.
    light({ "k" });
    EXPECT_LT(halo.getFrame().getIntensity(), 0.05f) << "the fade starts again from zero";
    advance(400.0);
    EXPECT_GT(halo.getFrame().getIntensity(), 0.7f);
}

} // namespace
