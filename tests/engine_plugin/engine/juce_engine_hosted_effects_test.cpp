#include "engine_plugin/effects/plugin_host_guard.h"
#include "tests/engine_plugin/engine/engine_test_access.h"
#include "tests/engine_plugin/engine/scanned_test_plugins.h"

#include <gtest/gtest.h>

namespace tramelo_engine::testing
{
namespace
{
// A row chain with a scanned VST3 effect: the test gain plug-in, copied into a
// folder of its own and scanned through the scanning child.
class JuceEngineHostedEffectsTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
        engine->addRow("Row", 0);
        drainMessages();
        scanned = dataHome.folder.getChildFile("scanned");
        unscanned = dataHome.folder.getChildFile("unscanned");
        gainPlugin = scanTestPlugins(*engine, scanned, { "Tramelo Test Gain" })[0];
        unscannedCopy = copyTestPlugins(unscanned, { "Tramelo Test Gain" })[0];
    }

    ScopedDataHome dataHome; // the quarantine records live here
    juce::File scanned, unscanned;
    juce::String gainPlugin, unscannedCopy;
};

TEST_F(JuceEngineHostedEffectsTest, AScannedPluginJoinsTheChainAndProcessesTheRow)
{
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(0.2f));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, gainPlugin, false));
    ASSERT_EQ(rows()[0].chainNodeIds.size(), 2);
    EXPECT_EQ(rows()[0].chainNames[1], gainPlugin);
    EXPECT_FALSE(pendingLoadMarkerFile().exists()) << "the guarded load ended";

    auto* node = JuceEngineTestAccess::graph(*engine).getNodeForId(rows()[0].chainNodeIds[1]);
    ASSERT_NE(node, nullptr);
    auto* gain = node->getProcessor()->getParameters()[0];
    gain->setValueNotifyingHost(0.25f); // 0.5 on the plug-in's 0..2 scale
    EXPECT_NEAR(lastSample(render(4), 0), 0.1f, 1.0e-6f);

    engine->effectChains().removeTrackEffect(0, 1, false);
    EXPECT_NEAR(lastSample(render(4), 0), 0.2f, 1.0e-6f);
}

TEST_F(JuceEngineHostedEffectsTest, QuarantineIsCheckedBeforeTheListAndAnUnscannedFileIsRefused)
{
    ASSERT_TRUE(writeQuarantineRecord(gainPlugin, "crashed while loading"));
    const struct
    {
        juce::String identifier;
        bool master;
        juce::String line;
    } cases[] = {
        { gainPlugin, false, "[JUCE] insertTrackEffect skipped quarantined plugin '" + gainPlugin + "'" },
        { gainPlugin, true, "[JUCE] insertMasterEffect skipped quarantined plugin '" + gainPlugin + "'" },
        { unscannedCopy, false,
          "[JUCE] insertTrackEffect failed for '" + unscannedCopy + "': No scanned plug-in is known as '"
              + unscannedCopy + "'" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.identifier);
        EngineLogCapture log;
        EXPECT_FALSE(c.master ? engine->effectChains().insertMasterEffect(c.identifier)
                              : engine->effectChains().insertTrackEffect(0, c.identifier, false));
        EXPECT_EQ(log.lines(), std::vector<std::string> { c.line.toStdString() });
        EXPECT_FALSE(pendingLoadMarkerFile().exists());
    }
    EXPECT_TRUE(rows()[0].chainNodeIds.isEmpty());
    EXPECT_TRUE(engine->effectChains().getMasterEffects().isEmpty());
}

// Effects and instruments resolve an identifier alike: by file, else by name.
TEST_F(JuceEngineHostedEffectsTest, AnEffectIsFoundByItsNameAsAnInstrumentIs)
{
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<ConstantSourceProcessor>(0.2f));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Tramelo Test Gain", false));
    ASSERT_EQ(rows()[0].chainNodeIds.size(), 2);
    EXPECT_TRUE(engine->effectChains().insertMasterEffect(" " + gainPlugin + " "));
}

} // namespace
} // namespace tramelo_engine::testing
