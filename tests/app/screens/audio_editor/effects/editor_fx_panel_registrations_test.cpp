// The panels' registrations with the editor: a registration of a disposed
// panel is never called, a later one replaces the earlier, and one without a
// lifetime that could end is refused.
#include "app/screens/audio_editor/effects/editor_fx_panel_registrations.h"

#include "embedding/async/cancellation_source.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

// Follows one slot through two owners. A call answers true when a handler ran and false when the
// slot is empty.
TEST(EditorFxPanelRegistrationsTest, ADisposedPanelsRegistrationIsWithdrawnAndALaterOneReplacesIt)
{
    EditorFxPanelRegistrations registrations;
    std::vector<std::string> calls;
    // Held by pointer so that the first panel's source can be destroyed in the middle of the test.
    auto first = std::make_unique<async::CancellationSource>();
    registrations.masterFxPanelRevealParameter.set(
        [&](std::int64_t index, const std::string& id) { calls.push_back("first " + std::to_string(index) + " " + id); }, first->token());
    EXPECT_TRUE(registrations.masterFxPanelRevealParameter(2, "Mix"));

    // The panel is rebuilt: the new one registers, the old one goes later.
    async::CancellationSource second;
    registrations.masterFxPanelRevealParameter.set([&](std::int64_t index, const std::string&) { calls.push_back("second " + std::to_string(index)); },
                                                   second.token());
    // Cancelled after the second handler took the slot: an ending lifetime may withdraw only its
    // own registration, not whichever is there now.
    first->cancel();
    first.reset();
    EXPECT_TRUE(registrations.masterFxPanelRevealParameter(1, "Mix")) << "the old panel's disposal leaves the new registration";

    second.cancel();
    EXPECT_FALSE(registrations.masterFxPanelRevealParameter.isSet());
    EXPECT_FALSE(registrations.masterFxPanelRevealParameter(3, "Mix"));
    // Three calls leave two entries, because the last found the slot empty.
    EXPECT_EQ(calls, (std::vector<std::string> { "first 2 Mix", "second 1" }));
}

TEST(EditorFxPanelRegistrationsTest, ARegistrationNeedsALifetimeThatCanEndAndAGoneOneRegistersNothing)
{
    EditorFxPanelRegistrations registrations;
    // A default token has no source that could cancel it, so the handler could never be withdrawn.
    EXPECT_THROW(registrations.tabletRowFxPlaybackRefresh.set([] {}, async::CancellationToken {}), std::invalid_argument);
    async::CancellationSource panel;
    EXPECT_THROW(registrations.tabletRowFxPlaybackRefresh.set(nullptr, panel.token()), std::invalid_argument);

    panel.cancel();
    int calls = 0;
    // A token already cancelled is no error, unlike the two cases above: the handler is dropped
    // quietly and the slot stays unset.
    registrations.tabletRowFxPlaybackRefresh.set([&] { ++calls; }, panel.token());
    EXPECT_FALSE(registrations.tabletRowFxPlaybackRefresh.isSet());
    registrations.refreshPanelsForPlayback(2);
    EXPECT_EQ(calls, 0);
}

TEST(EditorFxPanelRegistrationsTest, ACallThatDisposesItsOwnPanelFinishesAndIsTheLast)
{
    EditorFxPanelRegistrations registrations;
    async::CancellationSource panel;
    int calls = 0;
    // The handler ends its own lifetime while it is still running, so withdrawing it must not
    // destroy the function under execution.
    registrations.masterFxPanelReload.set(
        [&] {
            ++calls;
            panel.cancel();
        },
        panel.token());
    // Still true, since the handler ran, although its registration is gone by the time the call
    // returns.
    EXPECT_TRUE(registrations.masterFxPanelReload());
    EXPECT_FALSE(registrations.masterFxPanelReload());
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace tramelo
