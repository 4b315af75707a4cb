/*
 * Takes the row, master and clip-level effect methods through the channel and checks that their
 * replies agree with the chains in the engine. Many calls leave out an argument on purpose, since
 * the defaults are part of what is checked: a missing row or effect means index 0. Where a reply
 * alone cannot show the result, tests keep a pointer to an inserted effect, look at its graph node
 * or render blocks on the virtual device.
 */
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"
#include "tests/engine_plugin/effects/frame_test_effect.h"

namespace tramelo_engine::testing
{
namespace
{
// The elements are built as std::string so that they have the same value type as the texts in a
// reply and compare equal to them.
EncodableValue textListOf(std::initializer_list<const char*> texts)
{
    EncodableList list;
    for (const auto* text : texts)
        list.emplace_back(std::string(text));
    return EncodableValue(list);
}

// The chain families through the channel, on an initialised engine with two rows.
class EffectChainMethodsTest : public EngineChannelTest
{
protected:
    void SetUp() override
    {
        EngineChannelTest::SetUp();
        ASSERT_EQ(callQuietly("initialise"), MethodReply::makeSuccess({}));
        // Row 0 comes with the initialised engine, so this adds row 1, the one most tests work on.
        ASSERT_TRUE(call("addRow").value.is<std::int32_t>());
    }

    MethodReply quietCall(const std::string& name, EncodableValue arguments = {})
    {
        const EngineLogCapture quiet;
        return call(name, std::move(arguments));
    }

    static MethodReply ok(EncodableValue value = {}) { return MethodReply::makeSuccess(std::move(value)); }
};

TEST_F(EffectChainMethodsTest, RowChainSessionThroughTheChannel)
{
    const auto row1 = args({ { "row", EncodableValue("1") } });
    // The spaces around the name do not stop the insert, and the chain lists the effect as plain
    // "Gain" below.
    EXPECT_EQ(quietCall("insertTrackEffect", args({ { "row", EncodableValue(1) }, { "path", EncodableValue(" Gain ") } })),
              ok(EncodableValue(true)));
    // A path that is not text answers false in a success reply, not an error, and adds nothing:
    // the chain holds two effects after the three inserts.
    EXPECT_EQ(quietCall("insertTrackEffect", args({ { "row", EncodableValue(1) }, { "path", EncodableValue(7) } })),
              ok(EncodableValue(false)))
        << "a non-text path is empty";
    EXPECT_EQ(quietCall("insertTrackEffect", args({ { "row", EncodableValue(1) }, { "path", EncodableValue("Gain") } })),
              ok(EncodableValue(true)));
    EXPECT_EQ(call("getTrackEffectsForRow", row1), ok(textListOf({ "Gain", "Gain" }))) << "row given as text";

    const auto ids = call("getTrackEffectInstanceIdsForRow", row1);
    ASSERT_TRUE(ids.value.is<EncodableList>());
    ASSERT_EQ(ids.value.as<EncodableList>().size(), 2u);
    EXPECT_TRUE(ids.value.as<EncodableList>()[0].is<std::string>()) << "decimal texts, not numbers";

    const auto secondEffect = args({ { "row", EncodableValue(1) }, { "effect", EncodableValue(1) } });
    EXPECT_EQ(call("bypassRowEffect", args({ { "row", EncodableValue(1) }, { "effect", EncodableValue(1) },
                                             { "bypass", EncodableValue(true) } })),
              ok());
    EXPECT_EQ(call("getRowEffectBypassState", secondEffect), ok(EncodableValue(true)));
    // The bypassed effect moves from index 1 to index 0. The next query names no effect and so
    // reads index 0, which shows that the bypass travels with the effect and does not stay with
    // the position.
    EXPECT_EQ(call("reorderTrackEffects", args({ { "row", EncodableValue(1) }, { "from", EncodableValue(1) },
                                                 { "to", EncodableValue(0) } })),
              ok());
    EXPECT_EQ(call("getRowEffectBypassState", args({ { "row", EncodableValue(1) } })), ok(EncodableValue(true)));
    EXPECT_EQ(call("removeTrackEffect", secondEffect), ok());
    EXPECT_EQ(call("getTrackEffectInstanceIdsForRow", row1).value.as<EncodableList>().size(), 1u);
    EXPECT_EQ(call("getTrackEffectsForRow"), ok(textListOf({}))) << "row 0 by default";
}

TEST_F(EffectChainMethodsTest, MasterChainAndClipLevelFamily)
{
    EXPECT_EQ(quietCall("insertMasterEffect", args({ { "path", EncodableValue("Gain") } })), ok(EncodableValue(true)));
    EXPECT_EQ(call("getMasterEffects"), ok(textListOf({ "Gain" })));
    // The chain has one effect, so index 1 names none. The reply is still a plain success, and the
    // instance id count further down confirms that nothing was removed.
    EXPECT_EQ(call("removeMasterEffect", args({ { "effect", EncodableValue(1) } })), ok()) << "out of range";
    EXPECT_EQ(call("bypassMasterEffect", args({ { "bypass", EncodableValue(true) } })), ok());
    EXPECT_EQ(call("getMasterEffectBypassState"), ok(EncodableValue(true)));
    // With one effect in the chain, position 1 lies past its end. The call still answers success
    // and the chain keeps its single effect.
    EXPECT_EQ(call("reorderMasterEffects", args({ { "to", EncodableValue(1) } })), ok());
    EXPECT_EQ(call("getMasterEffectInstanceIds").value.as<EncodableList>().size(), 1u);
    EXPECT_EQ(call("removeMasterEffect"), ok());
    EXPECT_EQ(call("getMasterEffects"), ok(textListOf({})));

    EXPECT_EQ(quietCall("getTrackEffects", args({ { "track", EncodableValue(3) } })), ok(textListOf({})));
    EXPECT_EQ(call("getPluginBypassState"), ok(EncodableValue(false)));
    // These clip-level calls carry no arguments at all and must still answer an empty success.
    for (const char* name : { "insertEffect", "removeEffect", "reorderEffects", "bypassPlugin" })
        EXPECT_EQ(quietCall(name), ok()) << name;
    {
        // The capture has its own scope so that the lines it holds come from the two setEffect
        // calls alone.
        EngineLogCapture log;
        EXPECT_EQ(call("setEffect"), ok());
        EXPECT_TRUE(log.lines().empty()) << "no value: the engine is not reached";
        // A "value" key holding null counts as present, unlike a missing key, so this call does
        // reach the engine and leaves its log line.
        EXPECT_EQ(call("setEffect", args({ { "value", EncodableValue() } })), ok());
        EXPECT_EQ(log.lines(), std::vector<std::string> { "[JUCE] Clip-level FX disabled (setEffectParameter ignored)" });
    }
}

TEST_F(EffectChainMethodsTest, ParametersStateAndIdsOfAFrameEffect)
{
    auto& engineRef = JuceEngine::getInstance();
    auto effect = std::make_unique<FrameTestEffect>();
    // The chain takes ownership of the effect on the next line. This plain pointer lets the test
    // read and move the parameter directly, and holds only while the effect stays in the chain.
    auto* plain = effect.get();
    JuceEngineTestAccess::addRowChainNode(engineRef, 1, std::move(effect));
    // Builds arguments for row 1. With no "effect" among the extras they address index 0, the
    // frame test effect.
    const auto at = [](std::initializer_list<std::pair<const char*, EncodableValue>> more) {
        std::vector<std::pair<const char*, EncodableValue>> entries { { "row", EncodableValue(1) } };
        entries.insert(entries.end(), more);
        EncodableMap map;
        for (auto& [key, value] : entries)
            map[EncodableValue(std::string(key))] = value;
        return EncodableValue(map);
    };

    const auto described = call("getTrackPluginParameters", at({}));
    ASSERT_TRUE(described.value.is<EncodableList>());
    const auto& list = described.value.as<EncodableList>();
    ASSERT_EQ(list.size(), 4u);
    const auto& level = list[1].as<EncodableMap>();
    EXPECT_EQ(level.at(EncodableValue("id")), EncodableValue("level"));
    // The same default is published under two keys, and both must be filled.
    EXPECT_EQ(level.at(EncodableValue("defaultValue")), EncodableValue(0.0));
    EXPECT_EQ(level.at(EncodableValue("default")), EncodableValue(0.0));
    EXPECT_EQ(list[3].as<EncodableMap>().at(EncodableValue("choice_1")), EncodableValue("Medium"));

    // "Level" differs in case from the id "level" and still finds the parameter. The value is in
    // the parameter's own units, not the normalised 0 to 1 range, so 12.0 reads back as 12.
    EXPECT_EQ(call("setTrackEffect", at({ { "paramId", EncodableValue("Level") }, { "value", EncodableValue(12.0) } })),
              ok());
    EXPECT_FLOAT_EQ(plain->level->get(), 12.0f);
    EXPECT_EQ(call("setTrackEffect", at({ { "paramId", EncodableValue("level") } })), ok());
    EXPECT_FLOAT_EQ(plain->level->get(), 12.0f) << "no value: nothing set";

    const auto state = call("getTrackEffectState", at({}));
    ASSERT_TRUE(state.value.is<std::string>());
    EXPECT_FALSE(state.value.as<std::string>().empty());
    // This setter takes a normalised value, so 0.0 sends the level to the bottom of its range.
    // Reading 12 afterwards can then come only from the restored state.
    plain->level->setValueNotifyingHost(0.0f);
    EXPECT_EQ(call("setTrackEffectState", at({ { "stateBase64", state.value } })), ok(EncodableValue(true)));
    EXPECT_FLOAT_EQ(plain->level->get(), 12.0f);
    // Blank text and a value that is not text both answer true, while text that cannot be a state
    // answers false. None of them may touch the parameter, which is checked at 12 again after the
    // last refusal.
    EXPECT_EQ(call("setTrackEffectState", at({ { "stateBase64", EncodableValue("  ") } })), ok(EncodableValue(true)));
    EXPECT_EQ(call("setTrackEffectState", at({ { "stateBase64", EncodableValue(42) } })), ok(EncodableValue(true)));
    EXPECT_EQ(call("setTrackEffectState", at({ { "stateBase64", EncodableValue("no full stop") } })),
              ok(EncodableValue(false)));
    // The fuzzer's call: a state text of the one byte 0xFB is refused at the
    // conversion, before anything trims it.
    EXPECT_EQ(call("setTrackEffectState", at({ { "stateBase64", EncodableValue(std::string("\xFB")) } })),
              MethodReply::makeError("JUCE_ERROR", std::string("Invalid UTF-8 in a text argument")));
    EXPECT_FLOAT_EQ(plain->level->get(), 12.0f);
    // The state itself is good, as it was restored above. The false comes from index 3, which
    // names no effect in this chain.
    EXPECT_EQ(call("setTrackEffectState", at({ { "effect", EncodableValue(3) }, { "stateBase64", state.value } })),
              ok(EncodableValue(false)));
    EXPECT_EQ(call("getMasterEffectState", args({ { "effect", EncodableValue(9) } })), ok(EncodableValue("")));

    // Inserted behind the frame test effect, so the row's ids come back in chain order with "Gain"
    // second.
    EXPECT_EQ(quietCall("insertTrackEffect", at({ { "path", EncodableValue(" Gain ") } })), ok(EncodableValue(true)));
    EXPECT_EQ(call("getTrackEffectIdsForRow", at({})), ok(textListOf({ "Frame Test", "Gain" })))
        << "the seam named the test effect by its processor";
    EXPECT_EQ(call("getTrackEffectIdsForRow", at({ { "modelIdentity", EncodableValue(true) } })),
              ok(textListOf({ "", "" })));
    auto* node = JuceEngineTestAccess::graph(engineRef).getNodeForId(
        JuceEngineTestAccess::rows(engineRef)[1].chainNodeIds[0]);
    EXPECT_TRUE(node->properties.contains("tramelo.producerPluginIdentity.v1")) << "cached on the node";
}

TEST_F(EffectChainMethodsTest, RowEqWaveformShowsThePlayingEqAndABypassKeepsIt)
{
    auto& engineRef = JuceEngine::getInstance();
    // A constant makes the expected waveform the same at each sample. The source takes index 0, so
    // the EQ inserted next is at index 1, the effect that eqArguments addresses.
    JuceEngineTestAccess::addRowChainNode(engineRef, 1, std::make_unique<ConstantSourceProcessor>(0.25f));
    EXPECT_EQ(quietCall("insertTrackEffect", args({ { "row", EncodableValue(1) }, { "path", EncodableValue("EQ Parametric") } })),
              ok(EncodableValue(true)));
    const auto eqArguments = [](std::initializer_list<std::pair<const char*, EncodableValue>> more) {
        EncodableMap map { { EncodableValue("row"), EncodableValue(1) }, { EncodableValue("effect"), EncodableValue(1) } };
        for (const auto& [key, value] : more)
            map[EncodableValue(std::string(key))] = value;
        return EncodableValue(map);
    };
    // The high-pass would take the constant away; a +6 dB low shelf doubles it.
    EXPECT_EQ(call("setTrackEffect", eqArguments({ { "paramId", EncodableValue("hpfBypass") }, { "value", EncodableValue(true) } })),
              ok());
    EXPECT_EQ(call("setTrackEffect", eqArguments({ { "paramId", EncodableValue("band1Gain") }, { "value", EncodableValue(6.0) } })),
              ok());
    EXPECT_EQ(callQuietly("play"), ok(EncodableValue(true)));

    // Pumps first so that messages posted by earlier calls have run before the blocks are
    // rendered. A failed ASSERT leaves this lambda only, not the test around it.
    const auto render = [] {
        EXPECT_TRUE(pumpPending());
        auto* device = dynamic_cast<VirtualAudioIODevice*>(JuceEngine::getInstance().getDeviceManager().getCurrentAudioDevice());
        ASSERT_NE(device, nullptr);
        device->renderBlocks(8);
    };
    render();
    const auto waveform = call("getRowEqWaveform", eqArguments({ { "sampleCount", EncodableValue(64) } }));
    ASSERT_TRUE(waveform.value.is<std::vector<float>>());
    const auto& values = waveform.value.as<std::vector<float>>();
    ASSERT_EQ(values.size(), 64u);
    // A gain of 6 dB is a factor of 10^(6/20), about 1.995, so 0.25 becomes about 0.499.
    const double doubled = 0.25 * std::pow(10.0, 6.0 / 20.0);
    for (const float value : values)
        ASSERT_NEAR(value, doubled, 1.0e-3);
    // No "effect" is given, so this asks index 0. The reply still has the 64 samples requested,
    // all zero.
    EXPECT_EQ(call("getRowEqWaveform", args({ { "row", EncodableValue(1) }, { "sampleCount", EncodableValue(64) } })),
              ok(EncodableValue(std::vector<float>(64, 0.0f))))
        << "the source at index 0 keeps no ring";

    EXPECT_EQ(call("bypassRowEffect", eqArguments({ { "bypass", EncodableValue(true) } })), ok());
    // The gain changes while the EQ is bypassed. If the ring were still being written, -12 dB
    // would bring the constant down to about 0.063, so a reply equal to the first one shows that
    // it was left alone.
    EXPECT_EQ(call("setTrackEffect", eqArguments({ { "paramId", EncodableValue("band1Gain") }, { "value", EncodableValue(-12.0) } })),
              ok());
    render();
    EXPECT_EQ(call("getRowEqWaveform", eqArguments({ { "sampleCount", EncodableValue(64) } })), waveform)
        << "a bypassed EQ keeps its last ring";
    EXPECT_EQ(callQuietly("pause"), ok());
}

} // namespace
} // namespace tramelo_engine::testing
