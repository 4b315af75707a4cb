/*
 * Drives the diagnostics dialog against an engine whose answers the test gives by hand. Each read
 * or reset the dialog asks for leaves an unfinished task in ScriptedEngine; the test completes the
 * newest one and pumps messages until the dialog shows the result. That makes the time between
 * question and answer visible, including a dialog or editor that goes away in it. The last two
 * tests also render the dialog offscreen and compare it with golden images.
 */
#include "app/screens/audio_editor/settings/desktop_diagnostics_dialog.h"

#include "app/ui/tr.h"
#include "embedding/async/completer.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

#include <deque>
#include <functional>

namespace tramelo
{
namespace
{
// An engine whose answers the test gives, one read or reset at a time.
struct ScriptedEngine
{
    // Entries are added and never taken off, so the size is the number of reads asked for so far
    // and back() is the latest. A deque keeps references to its elements valid when it grows at
    // the end.
    std::deque<async::Completer<JuceEngineDiagnostics>> reads;
    std::deque<async::Completer<>> resets;
    std::int64_t notices = 0;

    // The callbacks point at this engine, so it must outlive any dialog built from the source.
    DesktopDiagnosticsSource source()
    {
        return {
            [this] { return reads.emplace_back().task(); },
            [this] { return resets.emplace_back().task(); },
            [this] { return notices; },
        };
    }
};

JuceEngineDiagnostics playingEngine(std::int64_t callbacks, std::int64_t overruns)
{
    JuceEngineDiagnostics d;
    d.sampleRate = 48000.0;
    d.bufferSize = 128;
    d.realtimeCallbackCount = callbacks;
    d.realtimeCallbackOverBudgetCount = overruns;
    // The time one buffer lasts: 128 samples / 48000 Hz = 2.667 ms.
    d.realtimeCallbackBudgetMs = 2.667;
    return d;
}

class DesktopDiagnosticsDialogTest : public testing::KitTest
{
protected:
    void TearDown() override
    {
        closeAllRoutes();
        // The language is global and the last test leaves it on Japanese; later tests expect
        // English.
        ui::Translation::setLanguage("en");
        KitTest::TearDown();
    }

    // Null while no dialog is up, which the tests use as the condition to wait on.
    DesktopDiagnosticsDialog* shownDialog() { return testing::findView<DesktopDiagnosticsDialog>(messenger); }

    void press(const char* id)
    {
        auto* button = testing::findViewWithId(messenger, id);
        // ASSERT leaves this helper only, not the test that called it; the failure is recorded and
        // the test goes on.
        ASSERT_NE(button, nullptr) << id;
        // The key goes directly to the button, so neither focus nor a pointer position matters.
        button->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    }

    // The card at index 3 is the realtime status. The dialog must be up when this is called.
    std::string status() { return shownDialog()->shownTexts().statCards.at(3).value; }

    // A fixture member rather than a local, so it is still alive when TearDown closes a dialog
    // that a failed test left open.
    ScriptedEngine engine;
    const L10nContext english { Locale::parse("en"), nullptr };
};

TEST_F(DesktopDiagnosticsDialogTest, ShowsTheSnapshotAndChangesOnlyOnRefreshOrReset)
{
    // The returned task covers the whole life of the dialog: it ends when the dialog is closed,
    // not when it appears.
    auto shown = showDesktopDiagnosticsDialog(home, engine.source(), english);
    EXPECT_EQ(shownDialog(), nullptr); // not before the engine answered
    ASSERT_EQ(engine.reads.size(), 1u);
    engine.reads.back().complete(playingEngine(10, 3));
    ASSERT_TRUE(pumpUntil([&] { return shownDialog() != nullptr; }));
    EXPECT_EQ(status(), "3 overruns");

    press("desktop_diagnostics_refresh");
    ASSERT_EQ(engine.reads.size(), 2u);
    EXPECT_EQ(status(), "3 overruns"); // the old snapshot until the answer
    engine.reads.back().complete(playingEngine(20, 0));
    ASSERT_TRUE(pumpUntil([&] { return status() == "OK"; }));

    // The reset comes first; the idle engine then has no callbacks to count.
    press("desktop_diagnostics_reset_rt");
    ASSERT_EQ(engine.resets.size(), 1u);
    // No new read yet: one sent before the reset has finished could bring back the old counts.
    EXPECT_EQ(engine.reads.size(), 2u);
    engine.resets.back().complete();
    // The third read follows the reset's completion without another press.
    ASSERT_TRUE(pumpUntil([&] { return engine.reads.size() == 3; }));
    engine.reads.back().complete(playingEngine(0, 0));
    ASSERT_TRUE(pumpUntil([&] { return status() == "No callbacks yet"; }));

    press("desktop_diagnostics_close");
    ASSERT_TRUE(pumpUntil([&] { return shown.isDone(); }));
    EXPECT_TRUE(shown.outcome().succeeded());
    EXPECT_EQ(shownDialog(), nullptr);
}

TEST_F(DesktopDiagnosticsDialogTest, AnswersAfterTheDialogOrTheEditorWentAreDropped)
{
    auto shown = showDesktopDiagnosticsDialog(home, engine.source(), english);
    engine.reads.back().complete(playingEngine(10, 0));
    ASSERT_TRUE(pumpUntil([&] { return shownDialog() != nullptr; }));
    // Leaves a read unanswered while the dialog closes, so the answer given below finds nobody to
    // show it to.
    press("desktop_diagnostics_refresh");
    press("desktop_diagnostics_close");
    ASSERT_TRUE(pumpUntil([&] { return shown.isDone() && navigator.getNumRoutes() == 0; }));
    engine.reads.back().complete(playingEngine(20, 5));
    settle();
    EXPECT_EQ(shownDialog(), nullptr);

    // The editor closes while the engine is still answering: no dialog comes.
    auto editor = std::make_unique<juce::Component>();
    home.addAndMakeVisible(*editor);
    auto late = showDesktopDiagnosticsDialog(*editor, engine.source(), english);
    // The component the dialog was to open from is destroyed between the question and the answer.
    editor.reset();
    engine.reads.back().complete(playingEngine(1, 0));
    // The task must still end, and with success, or a caller awaiting it would hang or see an
    // error for a normal exit.
    ASSERT_TRUE(pumpUntil([&] { return late.isDone(); }));
    EXPECT_TRUE(late.outcome().succeeded());
    EXPECT_EQ(navigator.getNumRoutes(), 0);
}

TEST_F(DesktopDiagnosticsDialogTest, ASourceWithoutTheResetIsRefused)
{
    auto source = engine.source();
    // The read and notices callbacks stay in place, so the exception can come from the missing
    // reset alone.
    source.resetRealtimeStats = nullptr;
    EXPECT_THROW(DesktopDiagnosticsDialog(JuceEngineDiagnostics {}, source, english), std::invalid_argument);
}

// A value wider than its line (a sound card's long name, a scan failure with
// its path) is cut and leaves its label in view: keeping its whole width, it
// was drawn over the label, which vanished. Compared with
// tests/golden/editor/diagnostics_long_values.png.
TEST_F(DesktopDiagnosticsDialogTest, ALongValueLeavesItsLabelInView)
{
    // The size matches the one rendered for the golden image, since the layout depends on it.
    messenger.setBounds(0, 0, 900, 900);
    auto snapshot = playingEngine(48210, 0);
    snapshot.outputDeviceName = "HDA Intel PCH, ALC3246 Analog; Direct hardware device without any conversions (hw:CARD=PCH,DEV=0), front speakers, rear speakers, centre and subwoofer";
    snapshot.pluginScanFailureCount = 1;
    snapshot.pluginScanFailures = { "/home/user/.vst3/Ultra Vintage Analog Polyphonic Synthesizer Emulation.vst3: the plug-in "
                                    "crashed while it was being scanned and was put in quarantine" };
    auto shown = showDesktopDiagnosticsDialog(home, engine.source(), english);
    engine.reads.back().complete(snapshot);
    ASSERT_TRUE(pumpUntil([&] { return shownDialog() != nullptr; }));
    for (const auto* label : { "Audio Device", "Failure" })
    {
        SCOPED_TRACE(label);
        juce::Component* line = nullptr;
        // A std::function, because the lambda has to call itself by name to walk down the tree.
        std::function<void(juce::Component&)> look = [&](juce::Component& view) {
            // A container may carry the same title; the childless view is the line that draws the
            // text.
            if (view.getTitle() == label && view.getNumChildComponents() == 0)
                line = &view;
            for (auto* child : view.getChildren())
                look(*child);
        };
        look(*shownDialog());
        ASSERT_NE(line, nullptr);
        // The label is drawn dimmed and the value at full strength: over the
        // label's own width only the label's ink may show.
        const auto labelWidth = juce::roundToInt(juce::Font(13.0f).getStringWidthFloat(label));
        // The line is drawn by itself, without what lies behind it, so a pixel's alpha tells how
        // strong the ink is there.
        const auto shot = line->createComponentSnapshot(line->getLocalBounds()).convertedToFormat(juce::Image::ARGB);
        int strongest = 0, dimmed = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < labelWidth; ++x)
            {
                const auto alpha = shot.getPixelAt(x, y).getAlpha();
                strongest = std::max<int>(strongest, alpha);
                // Counts pixels with clear ink, leaving out the faint edges of the glyphs.
                dimmed += alpha > 60 ? 1 : 0;
            }
        // Two failures are told apart: a value over the label brings alpha near 255, and a label
        // that vanished leaves too few inked pixels for the next check.
        EXPECT_LT(strongest, 200) << "the value is drawn over the label";
        EXPECT_GT(dimmed, 10) << "no label";
    }
    // An empty text means that the image matches; otherwise the text names the problem.
    EXPECT_EQ(testing::compareWithGolden(testing::renderOffscreen(messenger, 900, 900), "editor/diagnostics_long_values"), "");
    press("desktop_diagnostics_close");
    ASSERT_TRUE(pumpUntil([&] { return shown.isDone() && navigator.getNumRoutes() == 0; }));
}

// The dialog with ten scan failures (six listed) in each language:
// tests/golden/editor/diagnostics_<language>.png.
TEST_F(DesktopDiagnosticsDialogTest, LooksAsDesignedInEachLanguage)
{
    messenger.setBounds(0, 0, 900, 900);
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        // Set globally as well as in the context passed below, so that text taken from either
        // source is in the same language.
        ui::Translation::setLanguage(language);
        engine.notices = 2;
        auto snapshot = playingEngine(48210, 2);
        snapshot.cpuUsage = 0.183;
        snapshot.realtimeCallbackMaxMs = 3.1;
        snapshot.realtimeCallbackAvgMs = 0.82;
        snapshot.realtimeCallbackLastMs = 0.79;
        snapshot.realtimeCallbackMaxSamples = 128;
        snapshot.knownPluginCount = 14;
        snapshot.pluginsScanned = true;
        // The count is a field of its own, apart from the list filled below, so both are set to
        // ten.
        snapshot.pluginScanFailureCount = 10;
        for (int i = 1; i <= 10; ++i)
            snapshot.pluginScanFailures.push_back("Broken Synth " + std::to_string(i) + ": the bundle has no binary");
        snapshot.outputDeviceName = "Built-in Output";
        snapshot.rowCount = 6;
        snapshot.clipCount = 19;
        snapshot.inputChannelCount = 2;
        snapshot.outputChannelCount = 2;
        auto shown = showDesktopDiagnosticsDialog(home, engine.source(), L10nContext { Locale::parse(language), nullptr });
        engine.reads.back().complete(snapshot);
        ASSERT_TRUE(pumpUntil([&] { return shownDialog() != nullptr; }));
        EXPECT_EQ(shownDialog()->shownTexts().failureLines.size(), 6u);
        EXPECT_EQ(testing::compareWithGolden(testing::renderOffscreen(messenger, 900, 900), juce::String("editor/diagnostics_") + language), "");
        press("desktop_diagnostics_close");
        // The dialog must be gone before the next language, or shownDialog() would find the old
        // one and the wait for the new one would pass at once.
        ASSERT_TRUE(pumpUntil([&] { return shown.isDone() && navigator.getNumRoutes() == 0; }));
    }
}

} // namespace
} // namespace tramelo
