// The chain entries' views kept by stable key, as the master list and the
// row strip hold them: what stays keeps its views, what goes is freed.
#include "app/widgets/effects_panel/effect_chain_entries.h"

#include "tests/app/widgets/kit_test_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tramelo::widgets
{
namespace
{
struct LiveView : juce::Component
{
    int shows = 0;
};
using Entry = EffectEntryViews<LiveView>;

EffectChainEntry live(const std::string& key, std::int64_t index) { return { key, index, nullptr }; }
EffectChainEntry missing(const std::string& key) { return { key, std::nullopt, nullptr }; }

class EffectChainEntriesTest : public testing::KitTest
{
protected:
    void refresh(const std::vector<EffectChainEntry>& wanted)
    {
        keepEffectEntriesByKey(
            entries, wanted, parent,
            [this] {
                ++made;
                return std::make_unique<LiveView>();
            },
            [](const EffectChainEntry& w) { return std::make_unique<UnavailableEffectTile>(juce::String(w.key), nullptr, false, nullptr); },
            [](Entry& entry, const EffectChainEntry&) { ++entry.device->shows; });
    }

    juce::Component* at(std::int64_t position) const { return effectEntryViewAt(entries, position); }

    juce::Component parent;
    std::vector<std::unique_ptr<Entry>> entries;
    int made = 0;
};

TEST_F(EffectChainEntriesTest, AKeptKeyKeepsItsViewsInTheNewOrderAndAGoneKeysViewsAreFreed)
{
    refresh({ live("Reverb#1", 0), live("Delay#1", 1), missing("unavailable:vst3.x#1") });
    ASSERT_EQ(entries.size(), 3u);
    juce::Component::SafePointer<juce::Component> reverb(at(0));
    auto* delay = at(1);
    auto* tile = at(2);
    EXPECT_EQ(made, 2);

    refresh({ live("Delay#1", 0), missing("unavailable:vst3.x#1"), live("Chorus#1", 1) });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(at(0), delay);
    EXPECT_EQ(entries[0]->live, 0) << "a kept entry takes its new engine index";
    EXPECT_EQ(entries[0]->device->shows, 2) << "a kept live view is brought up to date";
    EXPECT_EQ(at(1), tile);
    EXPECT_EQ(made, 3) << "only the new key made a view";
    EXPECT_EQ(entries[2]->key, "Chorus#1");
    EXPECT_EQ(reverb.getComponent(), nullptr) << "the gone key's view is freed";
    EXPECT_EQ(parent.getNumChildComponents(), 3);
    EXPECT_EQ(at(-1), nullptr);
    EXPECT_EQ(at(3), nullptr);

    refresh({});
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(parent.getNumChildComponents(), 0);
}

TEST_F(EffectChainEntriesTest, AKeyThatTurnsFromLiveToMissingAndBackGetsNewViews)
{
    refresh({ live("Amp#1", 0) });
    juce::Component::SafePointer<juce::Component> first(at(0));

    refresh({ missing("Amp#1") });
    EXPECT_EQ(first.getComponent(), nullptr);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->device, nullptr);
    ASSERT_NE(entries[0]->missing, nullptr);
    EXPECT_EQ(at(0), entries[0]->missing.get());

    refresh({ live("Amp#1", 0) });
    ASSERT_NE(entries[0]->device, nullptr);
    EXPECT_EQ(entries[0]->missing, nullptr);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(parent.getNumChildComponents(), 1);
}

} // namespace
} // namespace tramelo::widgets
