/*
 * Checks a store that holds one pending destination until it is cleared, replaced or too old. The
 * store reads the time from a function returning the fixture's now, so a test ages a destination
 * by moving that field. A listener counts notifications, which together with serial() shows which
 * calls really changed something.
 */
#include "app/helpers/app_links/project_invitation_destinations.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;

class ProjectInvitationDestinationsTest : public ::testing::Test
{
protected:
    std::chrono::milliseconds now = 1'000'000'000ms;
    ProjectInvitationDestinations store { [this] { return now; } };
    int notified = 0;
    // Declared after the store and the counter, so it is destroyed before both.
    ui::ChangeNotifier::Subscription subscription = store.listen([this] { ++notified; });

    const ProjectInvitationDestination project { "g1", "p9", std::nullopt, false };
    const ProjectInvitationDestination group { "g1", "", std::nullopt, true };
};

TEST_F(ProjectInvitationDestinationsTest, PendingForADayAfterItWasRecorded)
{
    store.accept(project);
    EXPECT_EQ(store.pending(), project);
    // The end is exclusive: one millisecond short of the lifetime it is still pending, at exactly
    // the lifetime it is gone.
    now += ProjectInvitationDestinations::lifetime - 1ms;
    EXPECT_EQ(store.pending(), project);
    now += 1ms;
    EXPECT_EQ(store.pending(), std::nullopt);
    // A lapsed destination is replaced by the same identity again.
    store.accept(project);
    EXPECT_EQ(store.pending(), project);
    // One for each accept; lapsing by time does not notify.
    EXPECT_EQ(notified, 2);
}

TEST_F(ProjectInvitationDestinationsTest, NewIdentitiesAndClearsRaiseTheSerialAndNotify)
{
    store.accept(project);
    store.accept(project); // the same identity: nothing changes
    EXPECT_EQ(store.serial(), 1);
    store.accept(group);
    EXPECT_EQ(store.pending(), group);
    store.clear(project); // not the pending one
    EXPECT_EQ(store.pending(), group);
    // Accepting project gave 1 and group 2; the repeat and the clear of another destination added
    // nothing.
    EXPECT_EQ(store.serial(), 2);
    store.clear(group);
    EXPECT_EQ(store.pending(), std::nullopt);
    EXPECT_EQ(store.serial(), 3);
    EXPECT_EQ(notified, 3);
}

TEST_F(ProjectInvitationDestinationsTest, MalformedDestinationsAreRefused)
{
    // In order: no project id, neither member nor whole-project flag, a member id of two dots, a
    // member together with the flag, a token too short, and a leading space.
    const ProjectInvitationDestination cases[] = {
        { "", "p9", std::nullopt, false },
        { "g1", "", std::nullopt, false },
        { "g1", "..", std::nullopt, false },
        { "g1", "p9", std::nullopt, true },
        { "", "", "sl1.short", false },
        { " g1", "", std::nullopt, true },
    };
    for (const auto& destination : cases)
        EXPECT_THROW(store.accept(destination), ProjectInvitationDestinations::InvalidDestination) << destination.identity();
    // A refusal must leave the store untouched and its listeners unaware.
    EXPECT_EQ(store.pending(), std::nullopt);
    EXPECT_EQ(notified, 0);
}
} // namespace
} // namespace tramelo
