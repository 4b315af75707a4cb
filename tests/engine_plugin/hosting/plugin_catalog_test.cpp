#include "engine_plugin/hosting/plugin_catalog.h"

#include "engine_plugin/effects/effect_parameter_access.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/engine_plugin/hosting/plugin_test_paths.h"
#include "tests/engine_plugin/hosting/stand_in_plugin_instance.h"
#include "tests/support/debug_capture.h"
#include "tests/support/stub_script.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tramelo_engine
{
namespace
{
juce::File asFile(const std::filesystem::path& path)
{
    return juce::File(juce::String(path.string()));
}

// A stand-in plug-in instance that describes itself as told.
class DescribedInstance final : public testing::StandInPluginInstance
{
public:
    explicit DescribedInstance(juce::PluginDescription d) : description(std::move(d)) {}
    void fillInPluginDescription(juce::PluginDescription& out) const override { out = description; }
    const juce::String getName() const override { return description.name; }

private:
    juce::PluginDescription description;
};

juce::PluginDescription described(const juce::String& name, const juce::String& file, int uniqueId = 1)
{
    juce::PluginDescription description;
    description.name = name;
    description.fileOrIdentifier = file;
    description.pluginFormatName = "VST3";
    description.manufacturerName = "Maker";
    description.uniqueId = uniqueId;
    description.version = "2.0";
    return description;
}

bool waitFor(const std::function<bool()>& condition)
{
    for (const auto limit = juce::Time::getMillisecondCounter() + 20000; juce::Time::getMillisecondCounter() < limit;)
    {
        if (condition())
            return true;
        juce::Thread::sleep(20);
    }
    return condition();
}

// The scanner children of this process, running or left unreaped.
std::vector<pid_t> scannerChildren()
{
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (! std::getline(stat, line))
            continue;
        const auto nameStart = line.find('(');
        const auto nameEnd = line.rfind(") ");
        if (nameStart == std::string::npos || nameEnd == std::string::npos)
            continue;
        std::istringstream rest(line.substr(nameEnd + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && line.compare(nameStart + 1, 15, "tramelo-plugin-") == 0)
            children.push_back(std::stoi(entry.path().filename().string()));
    }
    return children;
}

class PluginCatalogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No plug-ins of the machine's own folders reach these tests.
        environment.set("HOME", (temporary / "home").string());
        environment.set("XDG_CACHE_HOME", (temporary / "cache").string());
    }

    juce::File folder(const std::string& name) const { return asFile(temporary / name); }
    // A shell script standing in for the scanner, called as it is.
    juce::File scannerScript(const juce::String& body, const std::string& name = "scanner.sh") const
    {
        const auto script = tramelo::testing::writeStubScript(temporary.path(), name, body.toStdString());
        EXPECT_TRUE(std::filesystem::is_regular_file(script));
        EXPECT_NE(std::filesystem::status(script).permissions() & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
        return asFile(script);
    }
    juce::File scanPedal() const
    {
        return asFile(temporary / "cache" / "tramelo" / ("plugin-scan-" + std::to_string(::getpid())) / "scan-pedal.txt");
    }
    bool scannerIsOn(const juce::String& file) const
    {
        return waitFor([&] { return scanPedal().loadFileAsString().contains(file); });
    }
    // A scan the test could not end by cancelling is ended by killing its child.
    static bool endsSoon(std::future<juce::Array<juce::PluginDescription>>& scan)
    {
        if (scan.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
            return true;
        for (const auto child : scannerChildren())
            ::kill(child, SIGKILL);
        scan.wait();
        return false;
    }
    static juce::String namesOf(const juce::Array<juce::PluginDescription>& plugins)
    {
        juce::StringArray names;
        for (const auto& plugin : plugins)
            names.add(plugin.name);
        return names.joinIntoString(";");
    }

    tramelo::testing::TemporaryFolder temporary;
    tramelo::testing::ScopedEnvironment environment;
    ScannedPluginList known;
};

TEST_F(PluginCatalogTest, SearchFoldersAreTrimmedKeptOnceAndFollowTheDefaults)
{
    EXPECT_EQ(normalisedPluginSearchPaths({ "  /plugs  ", "/plugs", "", "   ", "/Plugs" }),
              juce::StringArray({ "/plugs", "/Plugs" }));

    const auto home = (temporary / "home").string();
    EXPECT_EQ(defaultVst3Folders().joinIntoString(";"), juce::String(home + "/.vst3;/usr/lib/vst3;/usr/local/lib/vst3"));
    environment.set("HOME", std::nullopt);
    EXPECT_EQ(defaultVst3Folders(), juce::StringArray({ "/usr/lib/vst3", "/usr/local/lib/vst3" }));

    // A given folder equal to a default one, or inside another listed one, is searched once;
    // a relative text names no folder.
    const auto search = pluginScanSearchPath({ "/usr/lib/vst3", "/opt/plugs", "/opt/plugs/inner", "relative" });
    EXPECT_EQ(search.toString(), "/usr/lib/vst3;/usr/local/lib/vst3;/opt/plugs");
}

TEST_F(PluginCatalogTest, OnlyChangedFoldersInvalidateTheListAndRescanAlwaysScans)
{
    PluginCatalog catalog(known, testing::pluginScannerProgram(), 10000);
    const auto plugs = folder("plugs");
    testing::copyTestPlugins(plugs, { "Tramelo Test Gain" });
    const auto other = folder("other").getFullPathName();
    const juce::StringArray paths { plugs.getFullPathName(), other };

    EXPECT_TRUE(catalog.setPluginSearchPaths(paths));
    EXPECT_EQ(catalog.getKnownPlugins().size(), 1);
    EXPECT_TRUE(catalog.scanDone());

    EXPECT_FALSE(catalog.setPluginSearchPaths({ " " + paths[0] + " ", paths[1], "" })) << "same folders, same order";
    EXPECT_TRUE(catalog.scanDone());

    EXPECT_TRUE(catalog.setPluginSearchPaths({ paths[1], paths[0] })) << "another order";
    EXPECT_FALSE(catalog.scanDone());
    EXPECT_EQ(known.getNumTypes(), 1) << "kept for the loads until the next scan replaces it";

    EXPECT_EQ(catalog.getKnownPlugins().size(), 1);
    // A plug-in added since is found only because rescanning ignores the unchanged folders.
    testing::copyTestPlugins(plugs, { "Tramelo Test Instrument" });
    EXPECT_EQ(catalog.getKnownPlugins().size(), 1);
    EXPECT_EQ(catalog.rescanPlugins({ paths[1], paths[0] }).size(), 2);
}

TEST_F(PluginCatalogTest, AScanListsWorkingPluginsAndReportsCrashingAndHangingOnesAsFailed)
{
    environment.set("TRAMELO_TEST_CRASH_AT", "load");
    const auto plugs = folder("plugs");
    const auto files = testing::copyTestPlugins(
        plugs, { "Tramelo Test Crasher", "Tramelo Test Gain", "Tramelo Test Hanger", "Tramelo Test Instrument" });
    PluginCatalog catalog(known, testing::pluginScannerProgram(), 3000);
    catalog.setPluginSearchPaths({ plugs.getFullPathName() });

    const auto started = juce::Time::getMillisecondCounter();
    const auto plugins = catalog.getKnownPlugins();
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 15000u) << "the hanging plug-in is given up after its time-out";

    ASSERT_EQ(plugins.size(), 2);
    EXPECT_EQ(plugins[0].name, "Tramelo Test Gain");
    EXPECT_FALSE(plugins[0].isInstrument);
    EXPECT_EQ(plugins[0].fileOrIdentifier, files[1]);
    EXPECT_EQ(plugins[1].name, "Tramelo Test Instrument");
    EXPECT_TRUE(plugins[1].isInstrument);
    EXPECT_EQ(catalog.pluginScanReport().joinIntoString(";"), files[0] + ";" + files[2]);

    const auto work = temporary / "cache" / "tramelo" / ("plugin-scan-" + std::to_string(::getpid()));
    EXPECT_FALSE(std::filesystem::exists(work)) << "the scan's work folder is left behind";
}

// The scanner's children write their results into a private work folder. Without
// a writable cache the runtime folder serves and the scan still lists the
// plug-ins; without either every file read as failed, and a rescan emptied
// the list: the scan fails instead and keeps the list, its failures and its state.
TEST_F(PluginCatalogTest, AScanWithoutAWritableCacheWorksInTheRuntimeFolderAndWithoutEitherFailsKeepingTheList)
{
    environment.set("TRAMELO_TEST_CRASH_AT", "load");
    const auto plugs = folder("plugs");
    const auto files = testing::copyTestPlugins(plugs, { "Tramelo Test Crasher", "Tramelo Test Gain" });
    // A file where the folder should be: no user, root included, can make it.
    std::ofstream(temporary / "blocked") << "x";
    environment.set("XDG_CACHE_HOME", (temporary / "blocked").string());
    environment.set("XDG_RUNTIME_DIR", (temporary / "run").string());
    std::filesystem::create_directories(temporary / "run"); // the session makes it
    PluginCatalog catalog(known, testing::pluginScannerProgram(), 10000);
    catalog.setPluginSearchPaths({ plugs.getFullPathName() });
    EXPECT_EQ(namesOf(catalog.getKnownPlugins()), "Tramelo Test Gain");
    EXPECT_EQ(catalog.pluginScanReport().joinIntoString(";"), files[0]);
    EXPECT_FALSE(std::filesystem::exists(temporary / "run" / "tramelo" / ("plugin-scan-" + std::to_string(::getpid()))));

    environment.set("XDG_RUNTIME_DIR", (temporary / "blocked").string());
    const tramelo::testing::DebugCapture log;
    EXPECT_THROW(catalog.rescanPlugins({ plugs.getFullPathName() }), std::runtime_error);
    EXPECT_EQ(namesOf(known.getTypes()), "Tramelo Test Gain");
    EXPECT_TRUE(catalog.scanDone());
    EXPECT_EQ(catalog.pluginScanReport().joinIntoString(";"), files[0]);
    // On other folders: the kept list's failures stay with it, and the new folders wait for the next scan.
    EXPECT_THROW(catalog.rescanPlugins({ plugs.getFullPathName(), folder("more").getFullPathName() }), std::runtime_error);
    EXPECT_EQ(namesOf(known.getTypes()), "Tramelo Test Gain");
    EXPECT_FALSE(catalog.scanDone());
    EXPECT_EQ(catalog.pluginScanReport().joinIntoString(";"), files[0]);
    catalog.setPluginSearchPaths({ plugs.getFullPathName(), folder("other").getFullPathName() });
    EXPECT_THROW(catalog.getKnownPlugins(), std::runtime_error) << "new folders are scanned, and that fails too";
    EXPECT_EQ(namesOf(known.getTypes()), "Tramelo Test Gain");
}

// A scanner that cannot be started, or ends on its own without a result (its
// loader failing after a partial upgrade), loads no file, which says nothing
// about the file: a rescan dropped every plug-in the loads find, and the
// editor's catalogue with them. Each such file keeps what the list held for it,
// is reported as failed and stays out of the record, so the next scan loads it
// again. A child killed by a signal ended in the plug-in's code: the file
// found nothing, and the record says so.
TEST_F(PluginCatalogTest, AScannerThatCannotStartKeepsWhatTheListHeld)
{
    const auto plugs = folder("plugs");
    const auto gain = testing::copyTestPlugins(plugs, { "Tramelo Test Gain" })[0];
    PluginCatalog catalog(known, testing::pluginScannerProgram(), 10000);
    ASSERT_EQ(namesOf(catalog.rescanPlugins({ plugs.getFullPathName() })), "Tramelo Test Gain");

    const struct
    {
        const char* name;
        juce::File scanner;
        juce::String namesAfter;
        bool recorded;
    } scanners[] = {
        { "missing", folder("no-such-scanner"), "Tramelo Test Gain", false },
        { "not a program", juce::File(gain).getChildFile("Contents"), "Tramelo Test Gain", false },
        { "exits at once", scannerScript("exit 127", "exits.sh"), "Tramelo Test Gain", false },
        // The pedal still names the file: the plug-in's own code ended the child.
        { "ended by the plug-in while loaded", scannerScript("printf '%s\\n' \"$3\" > \"$2\"; exit 1", "ends.sh"), "", true },
        { "killed by a signal", scannerScript("kill -SEGV $$", "killed.sh"), "", true },
    };
    for (const auto& c : scanners)
    {
        SCOPED_TRACE(c.name);
        catalog.setScannerProgram(c.scanner);
        const tramelo::testing::DebugCapture log;
        EXPECT_EQ(namesOf(catalog.rescanPlugins({ plugs.getFullPathName() })), c.namesAfter);
        EXPECT_EQ(namesOf(known.getTypes()), c.namesAfter);
        EXPECT_EQ(catalog.pluginScanReport().joinIntoString(";"), gain);
        EXPECT_TRUE(catalog.scanDone());
        const auto record = readPluginScanRecord(pluginScanRecordFile());
        const auto entry = record.find(gain);
        EXPECT_EQ(entry != record.end(), c.recorded);
        if (entry != record.end())
            EXPECT_TRUE(entry->second.plugins.isEmpty());
    }
    catalog.setScannerProgram(testing::pluginScannerProgram());
    EXPECT_EQ(namesOf(catalog.rescanPlugins({ plugs.getFullPathName() })), "Tramelo Test Gain");
    EXPECT_TRUE(catalog.pluginScanReport().isEmpty());
}

// The first scan of a later process takes over what each unchanged file gave
// the last scan, its failure included, without loading it again: a plug-in
// that hung or crashed the scanner costs its time-out once, not at every
// start. A changed file, and every file of a forced rescan, is loaded again.
TEST_F(PluginCatalogTest, AnUnchangedFileKeepsItsLastOutcomeUntilItChangesOrARescanLoadsIt)
{
    environment.set("TRAMELO_TEST_CRASH_AT", "load");
    const auto plugs = folder("plugs");
    const auto files = testing::copyTestPlugins(plugs, { "Tramelo Test Crasher", "Tramelo Test Gain", "Tramelo Test Hanger" });
    const juce::StringArray paths { plugs.getFullPathName() };
    const auto scan = [&paths](const juce::File& scanner, bool forced) {
        ScannedPluginList list;
        PluginCatalog catalog(list, scanner, 3000);
        juce::StringArray names;
        for (const auto& plugin : forced ? catalog.rescanPlugins(paths)
                                         : (catalog.setPluginSearchPaths(paths), catalog.getKnownPlugins()))
            names.add(plugin.name + " " + plugin.fileOrIdentifier);
        return std::pair(names.joinIntoString(";"), catalog.pluginScanReport().joinIntoString(";"));
    };
    const auto gain = "Tramelo Test Gain " + files[1];
    ASSERT_EQ(scan(testing::pluginScannerProgram(), false), std::pair(gain, files[0] + ";" + files[2]));

    // The crasher no longer crashes, but it has not changed; and no scanner
    // is there to load anything: what is listed comes from the last scan.
    environment.set("TRAMELO_TEST_CRASH_AT", std::nullopt);
    const auto noScanner = folder("no-scanner");
    EXPECT_EQ(scan(noScanner, false), std::pair(gain, files[0] + ";" + files[2]));

    // A binary replaced inside its bundle is a changed file.
    const auto binary = juce::File(files[1]).findChildFiles(juce::File::findFiles, true, "*.so");
    ASSERT_EQ(binary.size(), 1);
    ASSERT_TRUE(binary[0].setLastModificationTime(binary[0].getLastModificationTime() + juce::RelativeTime::minutes(1)));
    EXPECT_EQ(scan(noScanner, false), std::pair(juce::String(), files.joinIntoString(";")));
    // Not being loaded said nothing about it: the next scan tries it again.
    EXPECT_EQ(scan(testing::pluginScannerProgram(), false), std::pair(gain, files[0] + ";" + files[2]));

    EXPECT_EQ(scan(testing::pluginScannerProgram(), true), std::pair("Tramelo Test Crasher " + files[0] + ";" + gain, files[2]))
        << "a rescan loads the remembered failures again";
}

// A scanner left on a hanging plug-in when the program that started it ends
// (a quit or a crash in the middle of a scan) ends with it, instead of running
// for good beside every later run.
TEST_F(PluginCatalogTest, AScannerOnAHangingPluginEndsWithTheProgramThatStartedIt)
{
    const auto files = testing::copyTestPlugins(folder("plugs"), { "Tramelo Test Hanger" });
    const auto pedal = temporary / "pedal.txt";
    std::vector<std::string> arguments { testing::pluginScannerProgram().getFullPathName().toStdString(),
                                         (temporary / "result.xml").string(), pedal.string(), files[0].toStdString() };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int report[2] = { -1, -1 };
    ASSERT_EQ(::pipe(report), 0);
    // The starter stands in for the program: it starts the scanner, then waits to be killed.
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0)
    {
        pid_t started = -1;
        if (::posix_spawn(&started, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            ::_exit(1);
        [[maybe_unused]] const auto written = ::write(report[1], &started, sizeof started);
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    pid_t scanner = -1;
    const auto read = ::read(report[0], &scanner, sizeof scanner);
    ::close(report[0]);
    const auto running = [scanner] {
        std::ifstream stat("/proc/" + std::to_string(scanner) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto state = line.find(") ");
        return state != std::string::npos && line.compare(state + 2, 1, "Z") != 0;
    };
    const bool hanging = read == static_cast<ssize_t>(sizeof scanner)
                         && waitFor([&] { return asFile(pedal).loadFileAsString().contains(files[0]); });
    ::kill(starter, SIGKILL);
    ::waitpid(starter, nullptr, 0);
    ASSERT_TRUE(hanging) << "the scanner never reached the plug-in";
    const bool ended = waitFor([&] { return ! running(); });
    if (! ended)
        ::kill(scanner, SIGKILL);
    EXPECT_TRUE(ended) << "the scanner outlived the program that started it";
}

// A hanging plug-in holds the scan thread until its time-out, here longer than
// any test: a cancel ends the rescan on it at once, so the next scan does not
// wait behind it, and nothing of the cancelled rescan is kept.
TEST_F(PluginCatalogTest, ACancelKillsTheRescansScannerAtOnceAndKeepsWhatWasKnown)
{
    environment.set("TRAMELO_TEST_CRASH_AT", "load");
    const auto plugs = folder("plugs");
    const auto crasher = testing::copyTestPlugins(plugs, { "Tramelo Test Crasher", "Tramelo Test Gain" })[0];
    PluginCatalog catalog(known, testing::pluginScannerProgram(), 600000);
    ASSERT_EQ(catalog.rescanPlugins({ plugs.getFullPathName() }).size(), 1);
    ASSERT_EQ(catalog.pluginScanReport().joinIntoString(";"), crasher);
    const auto record = asFile(temporary / "cache" / "tramelo" / "plugin-scan-record.xml");
    const auto recorded = record.loadFileAsString();
    ASSERT_TRUE(recorded.contains("Tramelo Test Gain"));

    // Sorted after the others, which the rescan has therefore scanned again before it hangs.
    const auto added = testing::copyTestPlugins(plugs, { "Tramelo Test Hanger", "Tramelo Test Instrument" });
    auto rescan = std::async(std::launch::async, [&] { return catalog.rescanPlugins({ plugs.getFullPathName() }); });
    const bool hanging = scannerIsOn(added[0]);
    catalog.cancelPluginScan();
    ASSERT_TRUE(endsSoon(rescan)) << "the cancelled rescan went on waiting for the hanging plug-in";
    ASSERT_TRUE(hanging) << "the scanner never reached the hanging plug-in";

    EXPECT_EQ(namesOf(rescan.get()), "Tramelo Test Gain");
    EXPECT_EQ(namesOf(known.getTypes()), "Tramelo Test Gain") << "the list lost what the rescan had not reached";
    EXPECT_EQ(record.loadFileAsString(), recorded) << "the record forgot the files the rescan had not reached";
    EXPECT_EQ(catalog.pluginScanReport().joinIntoString(";"), crasher) << "the last scan's failures are forgotten";
    EXPECT_TRUE(catalog.scanDone());
    EXPECT_TRUE(scannerChildren().empty()) << "the killed scanner is left running or unreaped";
    EXPECT_FALSE(scanPedal().getParentDirectory().exists());

    // The next rescan scans as any other.
    ASSERT_TRUE(juce::File(added[0]).deleteRecursively());
    EXPECT_EQ(namesOf(catalog.rescanPlugins({ plugs.getFullPathName() })), "Tramelo Test Gain;Tramelo Test Instrument");
}

// A rescan asked for while an unforced scan holds the scan thread waits for it;
// a cancel sent meanwhile keeps it from scanning at all, while the unforced
// scan, which loads wait for, goes on. A rescan asked for after the cancel runs.
TEST_F(PluginCatalogTest, ACancelReachesARescanStillWaitingButNotTheScanBeforeItNorOneAskedForLater)
{
    const auto hanging = folder("hanging");
    const auto hanger = testing::copyTestPlugins(hanging, { "Tramelo Test Gain", "Tramelo Test Hanger" })[1];
    const auto instruments = folder("instruments");
    testing::copyTestPlugins(instruments, { "Tramelo Test Instrument" });
    PluginCatalog catalog(known, testing::pluginScannerProgram(), 3000);
    catalog.setPluginSearchPaths({ hanging.getFullPathName() });

    auto unforced = std::async(std::launch::async, [&] { return catalog.getKnownPlugins(); });
    ASSERT_TRUE(scannerIsOn(hanger));
    const auto request = catalog.requestRescan();
    auto waiting = std::async(std::launch::async,
                              [&] { return catalog.rescanPlugins({ instruments.getFullPathName() }, request); });
    catalog.cancelPluginScan();

    // Answered at once or after the unforced scan, with whatever was known then.
    EXPECT_FALSE(namesOf(waiting.get()).contains("Instrument")) << "the cancelled rescan scanned";
    EXPECT_EQ(namesOf(unforced.get()), "Tramelo Test Gain") << "the unforced scan was cut short";
    EXPECT_EQ(namesOf(known.getTypes()), "Tramelo Test Gain");
    EXPECT_EQ(catalog.pluginSearchPaths().joinIntoString(";"), hanging.getFullPathName());
    EXPECT_EQ(catalog.pluginScanReport().joinIntoString(";"), hanger);
    EXPECT_EQ(namesOf(catalog.rescanPlugins({ instruments.getFullPathName() })), "Tramelo Test Instrument");
}

// The record lives in the user's cache, where anything may have changed it:
// it never adds a plug-in that no scan found in the file it is listed under.
TEST_F(PluginCatalogTest, TheScanRecordTakesBackOnlyWhatAFileItselfGave)
{
    const auto record = folder("record.xml");
    const std::vector<ScannedPluginFile> files {
        { "/plugs/A.vst3", "1:2:3", { described("A", "/plugs/A.vst3") } },
        { "/plugs/B.vst3", "1:2:3", { described("B", "/elsewhere/B.vst3") } },
        { "/plugs/Failed.vst3", "1:2:3", {} },
        { "/plugs/Mixed.vst3", "1:2:3", { described("M", "/plugs/Mixed.vst3"), described("N", "/other/N.vst3") } },
    };
    ASSERT_TRUE(writePluginScanRecord(record, files));
    const auto read = readPluginScanRecord(record);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_EQ(read.count("/plugs/A.vst3"), 1u);
    EXPECT_EQ(read.at("/plugs/A.vst3").fingerprint, "1:2:3");
    ASSERT_EQ(read.at("/plugs/A.vst3").plugins.size(), 1);
    EXPECT_EQ(read.at("/plugs/A.vst3").plugins[0].name, "A");
    EXPECT_TRUE(read.at("/plugs/Failed.vst3").plugins.isEmpty());

    ASSERT_TRUE(record.replaceWithText("<PLUGIN_SCAN_RECORD><FILE path="));
    const tramelo::testing::DebugCapture capture;
    EXPECT_TRUE(readPluginScanRecord(record).empty()) << "an unreadable record holds nothing";
    EXPECT_NE(capture.text().find("The plug-in scan record " + record.getFullPathName().toStdString() + " cannot be read"),
              std::string::npos);
    EXPECT_TRUE(readPluginScanRecord(folder("none.xml")).empty());
    EXPECT_EQ(capture.text().find("none.xml"), std::string::npos) << "a missing record is no error";
}

// The scanner child runs the plug-in's own code, which may write anything in
// place of the result: what is too large or too deeply nested to read safely
// leaves the file failed, and remembered as such, instead of exhausting the
// engine's memory or stack; plug-ins it names for other files are not taken.
TEST_F(PluginCatalogTest, AResultIsTakenOnlyWhenSafeToReadAndOnlyForTheScannedFile)
{
    const auto plugs = folder("plugs");
    const auto file = testing::copyTestPlugins(plugs, { "Tramelo Test Gain" })[0];
    juce::KnownPluginList listed;
    listed.addType(described("Tramelo Test Gain", file));
    juce::XmlElement result("PLUGIN_SCAN");
    result.addChildElement(listed.createXml().release());
    const auto sound = result.toString();
    listed.addType(described("Elsewhere", "/elsewhere/Elsewhere.vst3", 2));
    auto otherFormat = described("Other Format", file, 3);
    otherFormat.pluginFormatName = "LADSPA";
    listed.addType(otherFormat);
    juce::XmlElement widened("PLUGIN_SCAN");
    widened.addChildElement(listed.createXml().release());
    const auto closing = sound.lastIndexOf("</PLUGIN_SCAN>");
    ASSERT_GT(closing, 0);

    struct Case
    {
        const char* name;
        juce::String written;
        bool listed;
    };
    const Case cases[] = {
        { "sound", sound, true },
        // A result may name only the file the child scanned, and only as a VST3.
        { "naming other plug-ins", widened.toString(), true },
        { "larger than any result", sound + juce::String::repeatedString(" ", 9 << 20), false },
        { "nested a million deep", sound.substring(0, closing) + juce::String::repeatedString("<a>", 1000000), false },
        { "nesting hidden in a quoted value",
          sound.substring(0, closing) + juce::String::repeatedString("<a b=\"<c>\">", 1000) + "</PLUGIN_SCAN>", false },
    };
    for (const auto& c : cases)
    {
        // Stands in for the scanner: writes the case's text as its result.
        const auto written = folder(std::string("written-") + c.name);
        ASSERT_TRUE(written.replaceWithText(c.written));
        const auto scanner = scannerScript("exec /bin/cp '" + written.getFullPathName() + "' \"$1\"\n");
        const auto work = folder("work");
        ASSERT_TRUE(work.createDirectory());

        const auto outcome = scanPluginsInChildPrograms(scanner, pluginScanSearchPath({ plugs.getFullPathName() }), 10000, work);
        EXPECT_EQ(namesOf(outcome.plugins), c.listed ? "Tramelo Test Gain" : "") << c.name;
        EXPECT_EQ(outcome.failedFiles.joinIntoString(";"), c.listed ? "" : file) << c.name;
        ASSERT_EQ(outcome.files.size(), 1u) << c.name << ": the outcome is not kept for the next scan";
        EXPECT_EQ(outcome.files[0].plugins.size(), c.listed ? 1 : 0) << c.name;
    }
}

// A plug-in module that hangs as it is unloaded, after it described its
// plug-ins, has not failed: the scanner ends once its result is written
// instead of waiting out its time-out, and a child killed at the time-out
// after writing its whole result still counts by that result.
TEST_F(PluginCatalogTest, AModuleHangingAsItIsUnloadedIsListedAndNotFailed)
{
    const auto plugs = folder("plugs");
    testing::copyTestPlugins(plugs, { "Tramelo Test Gain", "Tramelo Test Unload Hanger" });
    const auto work = folder("work");
    ASSERT_TRUE(work.createDirectory());
    // A time-out no scan here should reach: the real scanner must end on its own.
    auto scan = std::async(std::launch::async, [&] {
        return scanPluginsInChildPrograms(testing::pluginScannerProgram(), pluginScanSearchPath({ plugs.getFullPathName() }),
                                          10 * 60 * 1000, work);
    });
    const bool endedOnItsOwn = scan.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (! endedOnItsOwn)
        for (const auto child : scannerChildren())
            ::kill(child, SIGKILL);
    const auto outcome = scan.get();
    ASSERT_TRUE(endedOnItsOwn) << "the scanner waited on the unloading module";
    EXPECT_EQ(namesOf(outcome.plugins), "Tramelo Test Gain;Tramelo Test Unload Hanger");
    EXPECT_EQ(outcome.failedFiles.joinIntoString(";"), "");

    // A scanner that lingers after its result, killed at the time-out.
    juce::KnownPluginList listed;
    const auto written = folder("written");
    const auto lone = folder("lone");
    const auto gain = testing::copyTestPlugins(lone, { "Tramelo Test Gain" })[0];
    listed.addType(described("Tramelo Test Gain", gain));
    juce::XmlElement loneResult("PLUGIN_SCAN");
    loneResult.addChildElement(listed.createXml().release());
    ASSERT_TRUE(written.replaceWithText(loneResult.toString()));
    const auto lingering = scannerScript("/bin/cp '" + written.getFullPathName() + "' \"$1\"\nexec /bin/sleep 600\n");
    const auto killed = scanPluginsInChildPrograms(lingering, pluginScanSearchPath({ lone.getFullPathName() }), 1000, work);
    EXPECT_EQ(namesOf(killed.plugins), "Tramelo Test Gain");
    EXPECT_EQ(killed.failedFiles.joinIntoString(";"), "");
    ASSERT_EQ(killed.files.size(), 1u);
    EXPECT_EQ(killed.files[0].plugins.size(), 1);
}

// What one child leaves in the work folder, a folder where the result goes
// included, costs the next file nothing.
TEST_F(PluginCatalogTest, WhatAChildLeavesInPlaceOfItsResultDoesNotFailTheNextFile)
{
    const auto plugs = folder("plugs");
    const auto files = testing::copyTestPlugins(plugs, { "Tramelo Test Gain", "Tramelo Test Instrument" });
    const auto scanner = scannerScript("case \"$3\" in\n*Gain.vst3) /bin/mkdir -p \"$1/in-the-way\" \"$2/in-the-way\" ;;\n"
                                       "*) exec '" + testing::pluginScannerProgram().getFullPathName() + "' \"$@\" ;;\nesac\n");
    const auto work = folder("work");
    ASSERT_TRUE(work.createDirectory());

    const auto outcome = scanPluginsInChildPrograms(scanner, pluginScanSearchPath({ plugs.getFullPathName() }), 10000, work);
    EXPECT_EQ(namesOf(outcome.plugins), "Tramelo Test Instrument");
    EXPECT_EQ(outcome.failedFiles.joinIntoString(";"), files[0]);
    EXPECT_EQ(work.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

// Links back to a folder already searched, in a plug-in folder, inside a
// bundle or as a second search folder, are not followed again: each plug-in
// is scanned once, and its bundle's fingerprint counts the link alone. Two
// such links in one folder would otherwise keep every scan going for good.
TEST_F(PluginCatalogTest, LinksBackToASearchedFolderAreNotSearchedAgain)
{
    const auto plugs = folder("plugs");
    const auto files = testing::copyTestPlugins(plugs, { "Tramelo Test Gain" });
    const auto bundle = temporary / "plugs" / "Tramelo Test Gain.vst3";
    const auto entriesOf = [](const juce::String& fingerprint) { return fingerprint.fromLastOccurrenceOf(":", false, false); };
    const auto bytesOf = [](const juce::String& fingerprint) {
        return fingerprint.fromFirstOccurrenceOf(":", false, false).upToFirstOccurrenceOf(":", false, false);
    };
    const auto before = pluginFileFingerprint(juce::File(files[0]));
    std::filesystem::create_directory_symlink(".", temporary / "plugs" / "again");
    std::filesystem::create_directory_symlink("..", bundle / "Contents" / "up");
    std::filesystem::create_directory_symlink(temporary / "plugs", temporary / "alias");
    const auto after = pluginFileFingerprint(juce::File(files[0]));
    EXPECT_EQ(entriesOf(after).getIntValue(), entriesOf(before).getIntValue() + 1) << before << " then " << after;
    EXPECT_EQ(bytesOf(after), bytesOf(before));

    const auto work = folder("work");
    ASSERT_TRUE(work.createDirectory());
    const auto outcome = scanPluginsInChildPrograms(
        testing::pluginScannerProgram(), pluginScanSearchPath({ plugs.getFullPathName(), folder("alias").getFullPathName() }),
        10000, work);
    EXPECT_EQ(namesOf(outcome.plugins), "Tramelo Test Gain");
    ASSERT_EQ(outcome.files.size(), 1u);
    EXPECT_EQ(outcome.files[0].file, files[0]);
    EXPECT_TRUE(outcome.failedFiles.isEmpty());
}

TEST_F(PluginCatalogTest, IdentifiersResolveByFileThenBySameFileOnDiskThenByName)
{
    const auto real = folder("plugs/Real.vst3");
    real.createDirectory();
    const auto realPath = real.getFullPathName();
    const auto sameFileOtherText = folder("plugs").getFullPathName() + "/../plugs/./Real.vst3";
    const juce::Array<juce::PluginDescription> known {
        described("Missing", "/nowhere/Missing.vst3"),
        described("Real", realPath),
        described(realPath, "/elsewhere/Named.vst3"),
        described("/nowhere/Gone.vst3", "/elsewhere/Fallback.vst3"),
    };

    struct Case
    {
        juce::String identifier;
        juce::String expectedFile; // empty: no match
    };
    const Case cases[] = {
        { "/nowhere/Missing.vst3", "/nowhere/Missing.vst3" },        // exact file text, not on disk
        { sameFileOtherText, realPath },                            // another text of an existing file
        { realPath, realPath },                                      // a path beats a name equal to it
        { "/nowhere/Gone.vst3", "/elsewhere/Fallback.vst3" },        // missing on disk: by name
        { "Real", realPath },
        { " Real", "" },                                             // names compare exactly
        { "/nowhere/../nowhere/Missing.vst3", "" },                  // not on disk, so not the same file
        { "", "" },
    };
    for (const auto& c : cases)
    {
        auto description = described("untouched", "untouched");
        const bool found = findPluginDescription(known, c.identifier, description);
        EXPECT_EQ(found, c.expectedFile.isNotEmpty()) << c.identifier;
        EXPECT_EQ(description.fileOrIdentifier, found ? c.expectedFile : juce::String("untouched")) << c.identifier;
    }
}

TEST_F(PluginCatalogTest, DescriptorIdentityWritesTheUniqueIdInShortHex)
{
    struct Case
    {
        juce::PluginDescription description;
        juce::String expected;
    };
    auto unnamedMaker = described("Plug", "/p.vst3", 5);
    unnamedMaker.manufacturerName = "";
    auto quoted = described("Say \"hi\"", "/p.vst3", 0x1f);
    quoted.version = "";
    const Case cases[] = {
        { described("Plug", "/p.vst3", -1), R"(plugin_descriptor_v1:["VST3", "Maker", "Plug", "ffffffff", "2.0"])" },
        { quoted, R"(plugin_descriptor_v1:["VST3", "Maker", "Say \"hi\"", "1f", ""])" },
        { described("Plug", "/p.vst3", 0), "" },
        { unnamedMaker, "" },
    };
    for (const auto& c : cases)
    {
        DescribedInstance instance(c.description);
        EXPECT_EQ(pluginDescriptorIdentity(instance), c.expected) << c.description.name;
    }
}

TEST_F(PluginCatalogTest, TheTestGainPluginHasItsExactIdentity)
{
    const auto plugs = folder("plugs");
    testing::copyTestPlugins(plugs, { "Tramelo Test Gain" });
    PluginCatalog catalog(known, testing::pluginScannerProgram(), 10000);
    catalog.setPluginSearchPaths({ plugs.getFullPathName() });
    const auto plugins = catalog.getKnownPlugins();
    ASSERT_EQ(plugins.size(), 1);

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::String error;
    const auto instance = format.createInstanceFromDescription(plugins[0], 48000.0, 256, error);
    ASSERT_NE(instance, nullptr) << error;
    EXPECT_EQ(pluginDescriptorIdentity(*instance),
              R"(plugin_descriptor_v1:["VST3", "Tramelo Tests", "Tramelo Test Gain", "dcaab404", "1.2.3"])");
}

} // namespace
} // namespace tramelo_engine
