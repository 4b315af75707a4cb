/*
 * Checks which pairs of input and output devices count as a usable recording route, using a
 * made-up card list and device links in a temporary folder instead of the machine's own. The
 * fixture writes the list, links each card to a path that shows its bus, and builds the classifier
 * on both folders. The tests then pass device names to checkRecordingRoute, or to the classifier
 * itself, and compare the verdict and endpoint ids.
 */
#include "engine_plugin/bridge/recording_route_check.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tramelo_engine
{
namespace
{
// A fake /proc/asound and /sys/class/sound: a PCI codec, a USB interface and
// a card behind a Bluetooth link.
class RecordingRouteCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto proc = root / "proc";
        const auto sys = root / "sys";
        std::filesystem::create_directories(proc);
        std::filesystem::create_directories(sys);
        // The text in brackets is the card id, which returns in the endpoint ids as "hw:PCH". The
        // name after the dash is what device names such as "HDA Intel PCH, ALC892 Analog" begin
        // with.
        juce::File((proc / "cards").string())
            .replaceWithText(" 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                             "                      HDA Intel PCH at 0xf7f10000 irq 32\n"
                             " 1 [Interface      ]: USB-Audio - USB Audio Interface\n"
                             "                      Maker USB Audio Interface at usb-0000:00:14.0-2\n"
                             " 2 [Headset        ]: BT-Audio - Headset\n"
                             "                      Headset\n");
        link(sys, 0, "devices/pci0000:00/0000:00:1f.3");
        link(sys, 1, "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0");
        link(sys, 2, "devices/virtual/bluetooth/hci0/hci0:1");
        // Built last, once the list and the links it is pointed at are in place.
        classifier = std::make_unique<AudioEndpointClassifier>(juce::File(proc.string()), juce::File(sys.string()));
    }

    // Makes sys/cardN/device a link to a folder whose path names the bus, such as usb1 or
    // bluetooth. The target is created first, so the link resolves.
    void link(const std::filesystem::path& sys, int card, const std::string& devicePath)
    {
        const auto target = root / devicePath;
        std::filesystem::create_directories(target);
        std::filesystem::create_directories(sys / ("card" + std::to_string(card)));
        std::filesystem::create_directory_symlink(target, sys / ("card" + std::to_string(card)) / "device");
    }

    tramelo::testing::TemporaryFolder root;
    std::unique_ptr<AudioEndpointClassifier> classifier;
};

TEST_F(RecordingRouteCheckTest, WiredCardsAndSoundServerPortsAreUsableBluetoothIsNot)
{
    struct Case
    {
        const char* name;
        const char* input;
        const char* output;
        bool usable;
        const char* inputId;
        const char* outputId;
    };
    // One Bluetooth end is enough to refuse the route, yet both ids are still reported. Without an
    // input device both ids stay empty, even though the output is a known card.
    const Case cases[] = {
        { "USB microphone, PCI speakers", "USB Audio Interface, USB Audio", "HDA Intel PCH, ALC892 Analog", true, "hw:Interface", "hw:PCH" },
        { "card ids", "hw:Interface,0", "hw:PCH,0", true, "hw:Interface", "hw:PCH" },
        { "Bluetooth headset", "Headset, Mono", "HDA Intel PCH, ALC892 Analog", false, "hw:Headset", "hw:PCH" },
        { "sound server ports", "pipewire", "default", true, "pipewire", "default" },
        { "Bluetooth sound server port", "bluez_input.00_11_22", "pipewire", false, "bluez_input.00_11_22", "pipewire" },
        { "no input device", "", "HDA Intel PCH, ALC892 Analog", false, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto check = checkRecordingRoute(c.input, c.output, *classifier);
        EXPECT_EQ(check.usable, c.usable);
        EXPECT_EQ(check.inputEndpointId, c.inputId);
        EXPECT_EQ(check.outputEndpointId, c.outputId);
    }
}

TEST_F(RecordingRouteCheckTest, ACardWithoutAKnownBusIsNotWired)
{
    // Removes only the link. The card is still in the list, so it is found, but nothing tells
    // which bus it is on.
    std::filesystem::remove(root / "sys" / "card0" / "device");
    const auto endpoint = classifier->classify("HDA Intel PCH, ALC892 Analog");
    EXPECT_TRUE(endpoint.found);
    EXPECT_FALSE(endpoint.wired);
    // The USB input is still wired; the output with its unknown bus alone makes the route
    // unusable.
    EXPECT_FALSE(checkRecordingRoute("USB Audio Interface, USB Audio", "HDA Intel PCH, ALC892 Analog", *classifier).usable);
}
} // namespace
} // namespace tramelo_engine
