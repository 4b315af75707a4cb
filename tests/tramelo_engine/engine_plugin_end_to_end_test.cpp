// The client against the real engine plug-in library, registered on the same
// messenger as the host would, every call crossing as encoded bytes: the
// flow starts the engine, adds a row, plays and reads meters.
#include "embedding/messenger_link.h"
#include "embedding/plugin_registrar_manager.h"
#include "tests/support/build_paths.h"
#include "tests/support/debug_capture.h"
#include "tests/support/task_loop_fixture.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/virtual_audio_request.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/tramelo_engine.h"

#include <gmock/gmock.h>

#include <cmath>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>

namespace tramelo
{
namespace
{
using RegisterFunction = void (*)(TrameloDesktopPluginRegistrarRef);

// Stays loaded for the whole run: handlers and posted messages hold its code.
void* loadEnginePlugin()
{
    // The static makes dlopen run once for all tests, and nothing closes the handle. RTLD_NOW
    // makes unresolved functions fail here instead of at a later call, and RTLD_LOCAL keeps the
    // library's symbols out of the global scope, so they are looked up through this handle.
    static void* handle = dlopen(testing::enginePluginPath(), RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// Each test calls startEnginePlugin itself. The link has two ends: the plug-in is registered on
// the platform end and the client is attached to the application end.
class EnginePluginEndToEndTest : public testing::TaskLoopTest
{
protected:
    // The flow plays: on the virtual device, whatever sound hardware the machine has.
    void SetUp() override
    {
        TaskLoopTest::SetUp();
        // The request is made before the test body can load the plug-in and initialise the engine.
        testing::requestVirtualAudioDevice();
    }

    void TearDown() override
    {
        // The client is detached and the registrar handle released while the link they were set up
        // with still exists; the link goes after them.
        TrameloEngine::attach({});
        if (handle != nullptr)
            embedding::PluginRegistrarManager::getInstance().releaseHandle(handle);
        link.reset();
        TaskLoopTest::TearDown();
    }

    // Registers the engine plug-in as the host does and points the client at it.
    void startEnginePlugin()
    {
        void* library = loadEnginePlugin();
        // A failed ASSERT leaves only this function, with the registrar handle still null, which
        // is why TearDown checks it. The message carries the loader's own reason.
        ASSERT_NE(library, nullptr) << dlerror();
        // The name must match the exported symbol exactly, and the cast must match its real
        // signature, since the compiler can check neither.
        const auto registerPlugin =
            reinterpret_cast<RegisterFunction>(dlsym(library, "TrameloEnginePluginCApiRegisterWithRegistrar"));
        ASSERT_NE(registerPlugin, nullptr);
        // The plug-in is registered before the client is attached, so its handlers are in place
        // when the first call is sent.
        handle = embedding::PluginRegistrarManager::getInstance().createHandle(link->platform());
        registerPlugin(handle);
        TrameloEngine::attach(link->application());
    }

    std::unique_ptr<embedding::MessengerLink> link = std::make_unique<embedding::MessengerLink>();
    TrameloDesktopPluginRegistrarRef handle = nullptr;
};

// A mono 16-bit WAV of a quiet tone: one second at 44.1 kHz.
void writeToneWav(const std::filesystem::path& file)
{
    constexpr std::uint32_t rate = 44100;
    constexpr std::uint32_t frames = rate;
    std::ofstream out(file, std::ios::binary);
    // The bytes go out in memory order, while WAV fields are little-endian, so this relies on a
    // little-endian machine.
    const auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out the 8 bytes up to and including this field: 36 bytes of remaining
    // header and 88200 of samples give 88236, in a file of 88244 bytes.
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    // The format chunk has 16 bytes: integer PCM, one channel, 44100 frames a second, 88200 bytes
    // a second, 2 bytes a frame and 16 bits a sample. The byte figures follow from the others, so
    // changing the channels or the sample size means changing them too.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    // A step of 0.0627 radians a frame gives about 440 Hz at this rate, and the peak of 3000 is
    // under a tenth of full scale. The value passes through a signed type first, because
    // converting a negative double straight to an unsigned one is undefined.
    for (std::uint32_t i = 0; i < frames; ++i)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(3000.0 * std::sin(i * 0.0627))));
}

TEST_F(EnginePluginEndToEndTest, SessionFlowAgainstTheEnginePlugin)
{
    startEnginePlugin();

    // Capture starts before the first engine call, so the check at the end covers the whole flow.
    testing::DebugCapture debug;
    EXPECT_TRUE(finish(TrameloEngine::initialise()).value());
    EXPECT_GT(finish(TrameloEngine::addRow("Track 2", 0)).value(), 0);
    EXPECT_TRUE(finish(TrameloEngine::play()).value());
    // The meters come as one flat list in groups of five, and at least one group must be there.
    const auto meters = finish(TrameloEngine::getAllMeterValues()).value();
    EXPECT_GE(meters.size(), 5u);
    EXPECT_EQ(meters.size() % 5, 0u);
    // One insert-chain session on the new row.
    EXPECT_TRUE(finish(TrameloEngine::insertTrackEffect(1, " Gain ")).value());
    // The same effect may be inserted twice, giving two separate entries. The padded name before
    // it is listed below without its spaces.
    EXPECT_TRUE(finish(TrameloEngine::insertTrackEffect(1, "Gain")).value());
    // An unknown name is an ordinary answer of false; the task itself does not fail.
    EXPECT_FALSE(finish(TrameloEngine::insertTrackEffect(1, "not a scanned plug-in")).value());
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(1)).value(), (std::vector<std::string> { "Gain", "Gain" }));
    EXPECT_TRUE(finish(TrameloEngine::bypassRowEffect(1, 0, true)).succeeded());
    // The target is a position counted before the move, so 2 in a list of two means behind the
    // last entry. The bypass state travels with the effect: index 0 now holds the one that was
    // never bypassed.
    EXPECT_TRUE(finish(TrameloEngine::reorderTrackEffects(1, 0, 2)).succeeded());
    EXPECT_FALSE(finish(TrameloEngine::getRowEffectBypassState(1, 0)).value());
    EXPECT_TRUE(finish(TrameloEngine::getRowEffectBypassState(1, 1)).value()) << "the bypassed effect moved to the end";
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectInstanceIdsForRow(1)).value().size(), 2u);
    EXPECT_TRUE(finish(TrameloEngine::setTrackEffect(1, 0, "Volume", 1.5)).succeeded());
    EXPECT_EQ(finish(TrameloEngine::getTrackPluginParameters(1, 0)).value().size(), 1u);
    EXPECT_TRUE(finish(TrameloEngine::setTrackEffectState(1, 0, "")).value());
    // This removes the bypassed copy at the end, leaving one Gain at index 0 for the checks that
    // follow.
    EXPECT_TRUE(finish(TrameloEngine::removeTrackEffect(1, 1)).succeeded());
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectIdsForRow(1)).value(), std::vector<std::string> { "Gain" });
    EXPECT_TRUE(finish(TrameloEngine::insertMasterEffect("Gain")).value());
    EXPECT_EQ(finish(TrameloEngine::getMasterEffectIds(true)).value(), std::vector<std::string> { "" });
    // The effect at this place is a Gain, and the meter still answers with five zeros instead of
    // failing.
    EXPECT_EQ(finish(TrameloEngine::getRowCompressorMeter(1, 0)).value(), std::vector<double>(5, 0.0));
    EXPECT_EQ(finish(TrameloEngine::getEngineCapabilities()).value(), (JuceEngineCapabilities { true, { "VST3" }, true }));
    EXPECT_TRUE(finish(TrameloEngine::closeHostedPluginEditors()).succeeded());
    EXPECT_EQ(finish(TrameloEngine::currentAudioHoldReason()).value(), "none");
    EXPECT_TRUE(finish(TrameloEngine::shutdown()).succeeded());

    // Searching backwards from position 0 can match only at the start of the line, so npos means
    // the line lacks this prefix. A line that has it fails the test even if the call's own answer
    // passed. Shutdown runs first, so its lines count too.
    for (const auto& line : debug.lines())
        EXPECT_EQ(line.rfind("TrameloEngine.", 0), std::string::npos) << line;
}

TEST_F(EnginePluginEndToEndTest, MixAndAutomationOperationsAgainstTheEnginePlugin)
{
    startEnginePlugin();

    testing::DebugCapture debug;
    EXPECT_TRUE(finish(TrameloEngine::initialise()).value());
    EXPECT_GT(finish(TrameloEngine::addRow("Track 2", 0)).value(), 0);
    // The effect automation calls below address effect 0 of row 1, so an effect has to be there
    // first.
    EXPECT_TRUE(finish(TrameloEngine::insertTrackEffect(1, "Gain")).value());
    EXPECT_TRUE(finish(TrameloEngine::play()).value());

    const auto mixPoint = [](double x, double value) {
        return embedding::EncodableValue(embedding::EncodableMap { { embedding::EncodableValue("x"), embedding::EncodableValue(x) },
                                                                   { embedding::EncodableValue("value"), embedding::EncodableValue(value) } });
    };
    const embedding::EncodableList ramp { mixPoint(0.0, 0.2), mixPoint(500.0, 0.9) };
    // This operation is given its level under the key "volume", where the other point lists use
    // "value".
    const embedding::EncodableList volume { embedding::EncodableValue(embedding::EncodableMap {
        { embedding::EncodableValue("x"), embedding::EncodableValue(0.0) },
        { embedding::EncodableValue("volume"), embedding::EncodableValue(0.75) } }) };

    // Every operation reaches its engine branch: none answers "not implemented".
    const std::vector<std::pair<const char*, async::Task<>>> operations = [&] {
        // The calls are made in this order and their results are checked later in the same order.
        // Each clear comes after the call that sets the automation it removes.
        std::vector<std::pair<const char*, async::Task<>>> list;
        list.emplace_back("setMasterGain", TrameloEngine::setMasterGain(1.5));
        list.emplace_back("setMasterPan", TrameloEngine::setMasterPan(0.4));
        list.emplace_back("setRowGain", TrameloEngine::setRowGain(1, 2.5));
        list.emplace_back("setRowPan", TrameloEngine::setRowPan(1, 0.7));
        list.emplace_back("muteRow", TrameloEngine::muteRow(1, true));
        list.emplace_back("setRowMetersEnabled", TrameloEngine::setRowMetersEnabled(true));
        list.emplace_back("setMasterMeterEnabled", TrameloEngine::setMasterMeterEnabled(true));
        list.emplace_back("setRowGainAutomationPoints", TrameloEngine::setRowGainAutomationPoints(1, ramp));
        list.emplace_back("setRowPanAutomationPoints", TrameloEngine::setRowPanAutomationPoints(1, ramp));
        list.emplace_back("setMasterGainAutomationPoints", TrameloEngine::setMasterGainAutomationPoints(ramp));
        list.emplace_back("setMasterPanAutomationPoints", TrameloEngine::setMasterPanAutomationPoints(ramp));
        list.emplace_back("setTrackAutomationPoints", TrameloEngine::setTrackAutomationPoints(1, volume));
        list.emplace_back("setTrackEffectAutomationPoints",
                          TrameloEngine::setTrackEffectAutomationPoints(1, 0, "Volume", 0.0, 3.0, ramp));
        list.emplace_back("clearTrackEffectAutomationForRow", TrameloEngine::clearTrackEffectAutomationForRow(1));
        // No master effect was inserted in this test, yet the call still has to succeed.
        list.emplace_back("setMasterEffectAutomationPoints",
                          TrameloEngine::setMasterEffectAutomationPoints(0, "Volume", 0.0, 3.0, ramp));
        list.emplace_back("clearMasterEffectAutomation", TrameloEngine::clearMasterEffectAutomation());
        return list;
    }();
    // These tasks carry no value, so success is the only thing to check; the name tells which
    // operation failed.
    for (const auto& [name, task] : operations)
        EXPECT_TRUE(finish(task).succeeded()) << name;
    // A single row reads as four values, not as a five-value group like those of
    // getAllMeterValues.
    EXPECT_EQ(finish(TrameloEngine::getRowMeterValues(1)).value().size(), 4u);
    EXPECT_TRUE(finish(TrameloEngine::shutdown()).succeeded());

    for (const auto& line : debug.lines())
        EXPECT_EQ(line.rfind("TrameloEngine.", 0), std::string::npos) << line;
}

using embedding::EncodableMap;
using embedding::EncodableValue;

TEST_F(EnginePluginEndToEndTest, ClipOperationsAgainstTheEnginePlugin)
{
    startEnginePlugin();
    testing::TemporaryFolder folder;
    const auto wav = (folder / "tone.wav").string();
    writeToneWav(wav);
    using Result = JuceMutationResult;

    EXPECT_TRUE(finish(TrameloEngine::initialise()).value());
    // The answer doubles as the row id for the loads below, so the test stops unless it is above
    // zero.
    const auto row = finish(TrameloEngine::addRow("Clips", 0)).value();
    ASSERT_GT(row, 0);
    EXPECT_TRUE(finish(TrameloEngine::beginProjectClipLoad()).succeeded());
    EXPECT_EQ(finish(TrameloEngine::loadClipDetailed(4, row, wav, 0.5, 0.0, 0.25)).value(), Result::success);
    EXPECT_EQ(finish(TrameloEngine::loadClipDetailed(7, row, wav, 2.0, 0.5, 0.0)).value(), Result::success);
    // A missing file fails only its own clip: the two loaded before it stay, and closing the load
    // still reports success.
    EXPECT_EQ(finish(TrameloEngine::loadClipDetailed(8, row, wav + ".missing", 0.0, 0.0, 0.0)).value(),
              Result::missingMedia);
    EXPECT_EQ(finish(TrameloEngine::endProjectClipLoadDetailed()).value(), Result::success);
    EXPECT_EQ(finish(TrameloEngine::endProjectClipLoadDetailed()).value(), Result::invalidInput)
        << "no load open answers 1";
    // The file lasts 1 s and the clip was loaded with trims of 0.0 and 0.25, which leaves 0.75.
    // Its start at 0.5 does not count.
    EXPECT_DOUBLE_EQ(finish(TrameloEngine::getTrackDuration(4)).value(), 0.75);

    // The start moves to 1.0 and the trims become 0.5 and 0.0, so 0.5 s of the file remains.
    EXPECT_TRUE(finish(TrameloEngine::setClipTime(4, 1.0, 0.5, 0.0)).succeeded());
    EXPECT_DOUBLE_EQ(finish(TrameloEngine::getTrackDuration(4)).value(), 0.5);
    EXPECT_TRUE(finish(TrameloEngine::setClipGain(4, 1.5)).succeeded());
    EXPECT_TRUE(finish(TrameloEngine::setClipExtraGainLinear(4, 2.0)).succeeded());
    EXPECT_TRUE(finish(TrameloEngine::setClipPitch(4, 3.0)).succeeded());
    EXPECT_TRUE(finish(TrameloEngine::setClipReversed(4, true)).succeeded());
    EXPECT_TRUE(finish(TrameloEngine::setClipStretchOptions(4, 1.5, true)).succeeded());
    EXPECT_TRUE(finish(TrameloEngine::setClipFades(4, 0.1, 0.1, 1)).succeeded());
    EXPECT_TRUE(finish(TrameloEngine::moveClipToRow(7, 1)).succeeded());

    // Builds one batch entry from key and value pairs; a key given twice would keep its last
    // value.
    const auto update = [](std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
        EncodableMap map;
        for (const auto& [key, value] : entries)
            map[EncodableValue(key)] = value;
        return EncodableValue(std::move(map));
    };
    // The answer counts the clips that were updated. Clip 99 is not loaded, so it is passed over
    // without failing the batch, and two entries give 1.
    EXPECT_EQ(finish(TrameloEngine::updateClipTimelineBatch(
                         { update({ { "clip", EncodableValue(4) }, { "rowId", EncodableValue(row) },
                                    { "startSec", EncodableValue(3.0) } }),
                           update({ { "clip", EncodableValue(99) }, { "muted", EncodableValue(true) } }) }))
                  .value(),
              1);
    EXPECT_EQ(finish(TrameloEngine::updateClipFadesBatch({ update({ { "clip", EncodableValue(7) },
                                                                    { "fadeInSec", EncodableValue(0.2) } }) }))
                  .value(),
              1);
    // A batch with no change between its begin and end must also succeed.
    EXPECT_TRUE(finish(TrameloEngine::beginGraphMutationBatch()).succeeded());
    EXPECT_TRUE(finish(TrameloEngine::endGraphMutationBatch()).succeeded());

    // Clip 4 is listed twice on purpose: a repeated id must not fail the call, although unloading
    // a clip that is already gone fails when done singly, as clip 7 shows below.
    EXPECT_EQ(finish(TrameloEngine::unloadClipsDetailed({ 4, 4, 7 })).value(), Result::success);
    // An unloaded clip answers a duration of zero, not an error.
    EXPECT_DOUBLE_EQ(finish(TrameloEngine::getTrackDuration(4)).value(), 0.0);
    EXPECT_EQ(finish(TrameloEngine::unloadClipDetailed(7)).value(), Result::internalFailure)
        << "the engine refuses a clip that is not loaded";
    EXPECT_TRUE(finish(TrameloEngine::shutdown()).succeeded());
}

// Nothing sets the asset folder here: the engine library finds the sampled
// instruments generated beside it, wherever the program and JUCE live.
TEST_F(EnginePluginEndToEndTest, LoadsASampledInstrumentFromBesideTheEngineLibrary)
{
    startEnginePlugin();
    EXPECT_TRUE(finish(TrameloEngine::initialise()).value());
    const auto row = finish(TrameloEngine::addRow("Marimba", 0)).value();
    ASSERT_GT(row, 0);
    // One note is enough here, since the test asks whether the instrument loads and not how it
    // sounds.
    const embedding::EncodableList notes { embedding::EncodableMap { { "id", "n1" }, { "pitch", 60 }, { "startBeat", 0.0 },
                                               { "lengthBeats", 1.0 }, { "velocity", 0.8 } } };
    // The load must answer true, not merely complete. Its request id is drawn from the client's
    // own source instead of being a fixed number.
    EXPECT_TRUE(finish(TrameloEngine::loadMidiClip(5, row, "sfz.vsco.marimba", "Marimba", notes, {}, 120.0, 0.0, 2.0, 0.0,
                                                   TrameloEngine::nextMidiClipLoadRequestId()))
                    .value());
    EXPECT_TRUE(finish(TrameloEngine::shutdown()).succeeded());
}

} // namespace
} // namespace tramelo
