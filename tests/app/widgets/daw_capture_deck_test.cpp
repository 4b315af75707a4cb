// The capture deck's states (preparing, recording, rendering, idle) with
// their labels, icons and enabled actions, its footers, the levels it draws
// and the form the application window's width chooses.
#include "app/widgets/daw_capture_deck.h"

#include "app/widgets/editor_glass_button.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/expect_refused.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;

// Searches depth first from the root, which can itself be the match, and returns the first
// component with the ID or null.
juce::Component* findById(juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;
    for (auto* c : root.getChildren())
        if (auto* found = findById(*c, id))
            return found;
    return nullptr;
}

class DawCaptureDeckTest : public testing::KitTest
{
protected:
    // A complete set that a deck accepts, with every action permitted and no state flag set, so a
    // test changes only what it is about. The callbacks write into this fixture and must not
    // outlive it.
    DawCaptureDeck::Params params()
    {
        DawCaptureDeck::Params p;
        // Makes a callback that records a name. The pointer is copied into it and refers to a
        // literal, so it is still good after params() returns.
        const auto note = [this](const char* what) { return [this, what] { calls.push_back(what); }; };
        p.onFullscreenChanged = [this](bool on) { calls.push_back(on ? "fullscreen on" : "fullscreen off"); };
        p.onClose = note("close");
        p.onRecord = note("record");
        p.onStopRecording = note("stop");
        p.onCaptureMix = note("capture");
        p.onExportMix = note("export");
        p.onBounceSelection = note("bounce");
        p.onFreezeRow = note("freeze");
        p.onCleanUpRecording = note("clean");
        p.canBounceSelection = p.canFreezeRow = p.canCleanUpRecording = true;
        return p;
    }

    // Names of the callbacks run, in order, so a test sees both which one ran and that no other
    // did.
    std::vector<std::string> calls;
};

TEST_F(DawCaptureDeckTest, EachStateLabelsTheRecordButtonAndEnablesTheActionsItAllows)
{
    enum State
    {
        preparing,
        recording,
        rendering,
        idle
    };
    // One row for each state. The record button changes its meaning with the state: it stops while
    // preparing or recording, does nothing while rendering and records when idle.
    const struct
    {
        State state;
        const char* status;
        const char* wideRecord;
        const char* compactRecord;
        EditorChromeIcon recordIcon;
        const char* recordCalls; // nullptr: disabled
        bool othersEnabled;
        bool spinner;
    } cases[] = {
        { preparing, "Preparing recording…", "Cancel recording start", "Cancel recording start", EditorChromeIcon::hourglass, "stop", false, true },
        { recording, "Recording input", "Stop Recording", "Stop", EditorChromeIcon::stop, "stop", false, false },
        { rendering, "Rendering audio", "Record Input", "Record", EditorChromeIcon::fiberRecord, nullptr, false, true },
        { idle, "Ready", "Record Input", "Record", EditorChromeIcon::fiberRecord, "record", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        auto p = params();
        p.preparingRecording = c.state == preparing;
        // Preparing wins over recording for the record button.
        p.recording = c.state == recording || c.state == preparing;
        p.rendering = c.state == rendering;
        if (c.state == preparing)
            p.recording = false;
        EXPECT_EQ(DawCaptureDeck::statusText(p), c.status);
        for (const bool compact : { false, true })
        {
            const auto actions = DawCaptureDeck::actionsFor(p, compact);
            // Must hold before the entries are read by index; the record button is always expected
            // first.
            ASSERT_EQ(actions.size(), 6u);
            EXPECT_EQ(actions[0].id, "capture_deck_record_button");
            EXPECT_EQ(actions[0].label, compact ? c.compactRecord : c.wideRecord);
            EXPECT_EQ(actions[0].icon, c.recordIcon);
            // Both forms share the list, so the wide form's call must not count for the compact
            // one.
            calls.clear();
            if (c.recordCalls == nullptr)
                EXPECT_EQ(actions[0].onPressed, nullptr);
            else
            {
                ASSERT_NE(actions[0].onPressed, nullptr);
                actions[0].onPressed();
                EXPECT_EQ(calls, (std::vector<std::string> { c.recordCalls }));
            }
            // The other five actions go together: all enabled when idle and all without a callback
            // in the other states.
            for (std::size_t i = 1; i < actions.size(); ++i)
                EXPECT_EQ(actions[i].onPressed != nullptr, c.othersEnabled) << actions[i].id;
        }
        DawCaptureDeck deck(p);
        EXPECT_EQ(deck.isSpinnerShown(), c.spinner);
        // Compares two truths, so it fails if the bars are faint in another state as well as if
        // they are not while rendering.
        EXPECT_EQ(DawCaptureDeck::barColour(p).getFloatAlpha() < 0.6f, c.state == rendering) << "bars fainter only while rendering";
    }

    // The selection's permissions take away only their own actions.
    auto p = params();
    // With two permissions gone, just entries 3 and 5 lose their callbacks; the record, capture
    // mix, export and bounce actions keep theirs.
    p.canCleanUpRecording = false;
    p.canFreezeRow = false;
    const auto actions = DawCaptureDeck::actionsFor(p, false);
    const std::vector<std::string> ids { "capture_deck_record_button", "capture_deck_capture_mix_button", "capture_deck_export_button",
                                         "capture_deck_cleanup_button", "capture_deck_bounce_button", "capture_deck_freeze_button" };
    const std::vector<bool> enabled { true, true, true, false, true, false };
    for (std::size_t i = 0; i < actions.size(); ++i)
    {
        EXPECT_EQ(actions[i].id, juce::String(ids[i]));
        EXPECT_EQ(actions[i].onPressed != nullptr, enabled[i]) << ids[i];
    }
    // No recording or rendering flag is set here, so the playing transport is what replaces
    // "Ready".
    p.transportPlaying = true;
    EXPECT_EQ(DawCaptureDeck::statusText(p), "Transport playing");
}

// The deck offers every action, so a build or an update without one is refused.
TEST_F(DawCaptureDeckTest, ADeckBuiltOrUpdatedWithoutAnyOfItsCallbacksIsRefused)
{
    using P = DawCaptureDeck::Params;
    // Each row removes one callback from an otherwise complete set, so a refusal can be traced to
    // the callback it names.
    const std::initializer_list<testing::RemovedService<P>> cases {
        { "onFullscreenChanged", [](P& p) { p.onFullscreenChanged = nullptr; } },
        { "onClose", [](P& p) { p.onClose = nullptr; } },
        { "onRecord", [](P& p) { p.onRecord = nullptr; } },
        { "onStopRecording", [](P& p) { p.onStopRecording = nullptr; } },
        { "onCaptureMix", [](P& p) { p.onCaptureMix = nullptr; } },
        { "onExportMix", [](P& p) { p.onExportMix = nullptr; } },
        { "onBounceSelection", [](P& p) { p.onBounceSelection = nullptr; } },
        { "onFreezeRow", [](P& p) { p.onFreezeRow = nullptr; } },
        { "onCleanUpRecording", [](P& p) { p.onCleanUpRecording = nullptr; } },
    };
    testing::expectEachRefused<P>(cases, [this] { return params(); }, [](P p) { DawCaptureDeck deck(std::move(p)); });
    DawCaptureDeck deck(params());
    // Goes through the same rows against a deck that already exists, since update() has to check
    // its parameters as the constructor does.
    testing::expectEachRefused<P>(cases, [this] { return params(); }, [&deck](P p) { deck.update(std::move(p)); });
}

TEST_F(DawCaptureDeckTest, TheFooterNamesTheSelection)
{
    auto p = params();
    const struct
    {
        int count;
        const char* text;
    } cases[] = { { 0, "No clip selected" }, { -2, "No clip selected" }, { 1, "Vocal take 2" }, { 3, "3 clips selected" } };
    // Set for every row, so the count alone decides whether the label is used: just 1 shows it,
    // and a negative count reads as none.
    p.selectedClipLabel = "Vocal take 2";
    for (const auto& c : cases)
    {
        p.selectedClipCount = c.count;
        EXPECT_EQ(DawCaptureDeck::footerText(p), c.text);
    }
}

TEST_F(DawCaptureDeckTest, OnlyTheNewestLevelsTheWidthCanDrawSpreadAcrossIt)
{
    std::vector<float> many(1000);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<float>(i) / 1000.0f;
    // A width of 340 has room for 100 levels, so of the 1000 the view starts at index 1000 - 100 =
    // 900. It points into many, which must outlive it.
    const auto drawn = DawCaptureDeck::drawnLevels(many, 340.0f);
    ASSERT_EQ(drawn.size(), 100u);
    EXPECT_EQ(drawn.data(), many.data() + 900) << "a view of the newest, not a copy";
    const auto bars = DawCaptureDeck::levelBars(many, { 340.0f, 100.0f });
    ASSERT_EQ(bars.size(), 100u);
    // The outer bars are centred on the edges themselves, so half of each lies outside the width.
    EXPECT_FLOAT_EQ(bars.front().getCentreX(), 0.0f);
    EXPECT_FLOAT_EQ(bars.back().getCentreX(), 340.0f);
    EXPECT_EQ(DawCaptureDeck::drawnLevels(many, 10.0f).size(), 12u) << "never fewer than 12";

    // Covers silence, the middle, the top, a level above 1 and one that is not a number. The last
    // still has to give a bar, or the count and the spacing would change.
    const std::vector<float> five { 0.0f, 0.5f, 1.0f, 2.0f, std::nanf("") };
    const auto fiveBars = DawCaptureDeck::levelBars(five, { 340.0f, 100.0f });
    ASSERT_EQ(fiveBars.size(), 5u);
    EXPECT_FLOAT_EQ(fiveBars[0].getCentreX(), 0.0f);
    EXPECT_FLOAT_EQ(fiveBars[4].getCentreX(), 340.0f);
    EXPECT_FLOAT_EQ(fiveBars[0].getHeight(), 3.0f) << "silence still shows";
    // A full level is 86 high in a box of 100, so 0.5 gives 0.5 * 86 = 43, and 2.0 is held at 86.
    EXPECT_FLOAT_EQ(fiveBars[1].getHeight(), 43.0f);
    EXPECT_FLOAT_EQ(fiveBars[3].getHeight(), 86.0f) << "above 1 counts as 1";
    EXPECT_FLOAT_EQ(fiveBars[1].getCentreY(), 50.0f);
    EXPECT_FLOAT_EQ(fiveBars[0].getWidth(), 1.2f);
    EXPECT_FLOAT_EQ(DawCaptureDeck::levelBars(five, { 720.0f, 100.0f })[0].getWidth(), 2.0f);
    const std::vector<float> one { 0.5f };
    // A single bar has no neighbour to be spaced from, so its place must not come from a division
    // by the number of gaps, which is zero.
    EXPECT_FLOAT_EQ(DawCaptureDeck::levelBars(one, { 340.0f, 100.0f })[0].getCentreX(), 0.0f);
}

TEST_F(DawCaptureDeckTest, TheApplicationWindowsWidthChoosesTheFormEvenFullscreen)
{
    juce::Component window;
    auto p = params();
    DawCaptureDeck deck(p);
    EXPECT_EQ(deck.getComponentID(), "daw_capture_deck");
    window.addAndMakeVisible(deck);
    // The deck is only 600 wide but its window is 620, and it keeps the wide form: the window's
    // width is what counts.
    window.setBounds(0, 0, 620, 500);
    deck.setBounds(0, 0, 600, 400);
    EXPECT_FALSE(deck.isCompact());
    auto* record = dynamic_cast<EditorGlassButton*>(findById(deck, "capture_deck_record_button"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getHeight(), 46);
    EXPECT_EQ(record->getWidth(), 250);
    EXPECT_TRUE(record->isTappable());

    p.fullscreen = true;
    deck.update(p);
    // One pixel under 620 gives the compact form, fullscreen or not. The window is resized before
    // the deck, so the deck's own layout already finds the new width.
    window.setBounds(0, 0, 619, 500);
    deck.setBounds(0, 0, 619, 500);
    EXPECT_TRUE(deck.isCompact());
    // Looked up after the change of form, so the size measured is that of the compact button.
    auto* mini = findById(deck, "capture_deck_freeze_button");
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(mini->getWidth(), 104);
    EXPECT_EQ(mini->getHeight(), 42);
}

} // namespace
} // namespace tramelo
