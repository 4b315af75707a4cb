#include "engine_plugin/engine/editor_window_keys.h"
#include "tests/engine_plugin/engine/midi_clip_engine_test.h"
#include "tests/support/xvfb_session.h"

#include <gtest/gtest.h>

namespace tramelo_engine::testing
{
namespace
{
// The test instrument's editor in real top-level windows on a private X server.
class JuceEngineHostedInstrumentEditorsTest : public MidiClipEngineTest
{
protected:
    static void SetUpTestSuite()
    {
        xvfb = &tramelo::testing::XvfbSession::forProcess();
        MidiClipEngineTest::SetUpTestSuite();
    }

    void SetUp() override
    {
        if (! xvfb->isRunning())
            GTEST_SKIP() << "Xvfb is not installed (Debian: xvfb); editor window tests skipped";
        MidiClipEngineTest::SetUp();
    }

    void TearDown() override
    {
        if (xvfb->isRunning())
            MidiClipEngineTest::TearDown();
    }

    std::vector<PluginHosting::EditorWindowInfo> windows() const { return engine->pluginHost().getWindowsPluginEditorDiagnostics(); }

    WindowsHostedPluginEditorWindow* onlyWindow() const
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = dynamic_cast<WindowsHostedPluginEditorWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
                return window;
        return nullptr;
    }

    static tramelo::testing::XvfbSession* xvfb;
};

tramelo::testing::XvfbSession* JuceEngineHostedInstrumentEditorsTest::xvfb = nullptr;

TEST_F(JuceEngineHostedInstrumentEditorsTest, ClipsAndTheLiveVoiceOfARowShareOneWindowNamedForThePlugin)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->instrumentEditing().openMidiClipPluginEditor(0));
    ASSERT_EQ(windows().size(), 1u);
    auto* window = onlyWindow();
    ASSERT_NE(window, nullptr);
    window->setVisible(false);

    ASSERT_TRUE(engine->instrumentEditing().openMidiClipPluginEditor(1)) << "the second clip brings the row's window to the front";
    const auto shown = windows();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Instrument: Tramelo Test Instrument");
    EXPECT_TRUE(shown[0].visible);
    EXPECT_GT(shown[0].width, 0);

    ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, instrumentFile(), "Voice", {}, ""));
    drainMessages();
    EXPECT_TRUE(engine->instrumentEditing().openLiveMidiInstrumentRowEditor(firstRow));
    EXPECT_EQ(windows().size(), 1u) << "the live instrument shares the row's window";
    EXPECT_FALSE(engine->instrumentEditing().openLiveMidiInstrumentRowEditor(firstRow + 1));
}

TEST_F(JuceEngineHostedInstrumentEditorsTest, AClosedEditorOpensAgainAndTheLiveEditorNeedsTheArmedVoice)
{
    const int second = engine->addRow("B", 0);
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, second, instrumentFile())));
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(engine->instrumentEditing().openMidiClipPluginEditor(0));
        auto* window = onlyWindow();
        ASSERT_NE(window, nullptr);
        window->closeButtonPressed();
        drainMessages();
        EXPECT_TRUE(windows().empty());
    }

    ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, instrumentFile(), "Voice", {}, ""));
    drainMessages();
    ASSERT_TRUE(engine->instrumentEditing().openLiveMidiInstrumentRowEditor(firstRow));
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_EQ(windows()[0].title, "Instrument: Voice") << "named for the live instrument";

    // Withdrawing the voice closes its window, and the row opens nothing more.
    ASSERT_TRUE(engine->liveMidi().disarmLiveMidiInstrumentRow());
    EXPECT_TRUE(pumpUntil([this] { return windows().empty(); }));
    EXPECT_FALSE(engine->instrumentEditing().openLiveMidiInstrumentRowEditor(firstRow));
}

// Closing goes on a later message: an open asked for before then must not
// answer with the window that is about to go.
TEST_F(JuceEngineHostedInstrumentEditorsTest, AnEditorOpenedWhileItsWindowIsClosingShowsAWindow)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->instrumentEditing().openMidiClipPluginEditor(0));
    auto* window = onlyWindow();
    ASSERT_NE(window, nullptr);
    window->closeButtonPressed();

    ASSERT_TRUE(engine->instrumentEditing().openMidiClipPluginEditor(0));
    drainMessages();
    const auto shown = windows();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].visible);
}

// Opening a clip's editor aims live input at the clip, which withdraws the
// row's voice and with it the row's window; the window the open then shows
// (new or brought to the front) must stay.
TEST_F(JuceEngineHostedInstrumentEditorsTest, AClipEditorOpenedOnTheArmedRowStaysOpen)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    for (const bool alreadyOpen : { false, true })
    {
        SCOPED_TRACE(alreadyOpen);
        ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, instrumentFile(), "Voice", {}, ""));
        drainMessages();
        if (alreadyOpen)
            ASSERT_TRUE(engine->instrumentEditing().openLiveMidiInstrumentRowEditor(firstRow));
        ASSERT_TRUE(engine->instrumentEditing().openMidiClipPluginEditor(0));
        drainMessages();
        const auto shown = windows();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].visible);
        engine->pluginHost().closeEditorWindowAsync(liveRowEditorKey(firstRow));
        EXPECT_TRUE(pumpUntil([this] { return windows().empty(); })) << "a later close still closes it";
    }
}

// A row without an instrument of its own takes clips of different plug-ins:
// each clip's editor edits the instance that clip plays, in the row's one
// window, whichever plug-in the row loaded last and whichever window is open.
TEST_F(JuceEngineHostedInstrumentEditorsTest, EachClipOfARowPlayingAnotherPluginOpensTheEditorOfItsOwnInstance)
{
    // By file and by name: two identifiers, so two instances on the row.
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, "Tramelo Test Instrument")));
    const auto instanceOf = [this](int clip) { return hosted(clip)->getHostedInstrument()->getInstance(); };
    ASSERT_NE(instanceOf(0), instanceOf(1));
    drainMessages();

    const auto edited = [this]() -> const juce::AudioProcessor* {
        auto* window = onlyWindow();
        auto* editor = window != nullptr ? dynamic_cast<juce::AudioProcessorEditor*>(window->getContentComponent()) : nullptr;
        return editor != nullptr ? editor->getAudioProcessor() : nullptr;
    };
    for (const int clip : { 0, 1, 0 })
    {
        SCOPED_TRACE(clip);
        ASSERT_TRUE(engine->instrumentEditing().openMidiClipPluginEditor(clip));
        drainMessages();
        EXPECT_EQ(windows().size(), 1u);
        EXPECT_EQ(edited(), instanceOf(clip));
    }

    // The row's live voice: a third instance, as the row's last one is the other plug-in's.
    ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, instrumentFile(), "Voice", {}, ""));
    drainMessages();
    ASSERT_TRUE(engine->instrumentEditing().openMidiClipPluginEditor(0));
    ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(firstRow, instrumentFile(), "Voice", {}, ""));
    drainMessages();
    const auto* voice = dynamic_cast<ExternalMidiPluginClipProcessor*>(rows().front().liveInstrument.get());
    ASSERT_NE(voice, nullptr);
    ASSERT_NE(voice->getHostedInstrument()->getInstance(), instanceOf(0));
    ASSERT_TRUE(engine->instrumentEditing().openLiveMidiInstrumentRowEditor(firstRow));
    drainMessages();
    EXPECT_EQ(windows().size(), 1u);
    EXPECT_EQ(edited(), voice->getHostedInstrument()->getInstance());

    // A built-in instrument has no editor: the row's open window is not its.
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(2, firstRow, "tramelo.basic_synth")));
    ASSERT_TRUE(engine->instrumentEditing().openMidiClipPluginEditor(0));
    drainMessages();
    EXPECT_FALSE(engine->instrumentEditing().openMidiClipPluginEditor(2));
    drainMessages();
    EXPECT_EQ(windows().size(), 1u);
    EXPECT_EQ(edited(), instanceOf(0));
}

TEST_F(JuceEngineHostedInstrumentEditorsTest, ARowThatChangesInstrumentClosesItsEditorEvenWhenTheNewOneFailsToLoad)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->instrumentEditing().openMidiClipPluginEditor(0));
    ASSERT_EQ(windows().size(), 1u);

    const EngineLogCapture quiet;
    EXPECT_FALSE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, "/no/such/Instrument.vst3")));
    EXPECT_TRUE(pumpUntil([this] { return windows().empty(); }));
}

} // namespace
} // namespace tramelo_engine::testing
