#include "app/helpers/listener_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tramelo
{
namespace
{

// Listeners changing the registry while it calls them: one removed by an
// earlier listener is no longer called (its owner may be gone), one added
// waits for the next value, and the others are all called.
TEST(ListenerRegistryTest, ChangesMadeWhileCallingTakeEffectAtOnce)
{
    ListenerRegistry<int> registry;
    std::vector<std::string> heard;
    int second = 0;
    int added = 0;

    registry.add([&](const int& value) {
        heard.push_back("first " + std::to_string(value));
        registry.remove(second);
        if (added == 0)
            added = registry.add([&](const int& later) { heard.push_back("added " + std::to_string(later)); });
    });
    second = registry.add([&](const int& value) { heard.push_back("second " + std::to_string(value)); });
    registry.add([&](const int& value) {
        heard.push_back("third " + std::to_string(value));
        registry.remove(added);
    });

    registry.notify(1);
    EXPECT_EQ(heard, (std::vector<std::string> { "first 1", "third 1" }));

    heard.clear();
    registry.notify(2);
    EXPECT_EQ(heard, (std::vector<std::string> { "first 2", "third 2" })) << "the one added and removed is gone";
}

// A listener that clears the registry ends the round: none after it is called.
TEST(ListenerRegistryTest, ClearingWhileCallingStopsTheRound)
{
    ListenerRegistry<int> registry;
    int later = 0;
    registry.add([&](const int&) { registry.clear(); });
    registry.add([&](const int&) { ++later; });
    registry.notify(1);
    registry.notify(2);
    EXPECT_EQ(later, 0);
}

} // namespace
} // namespace tramelo
