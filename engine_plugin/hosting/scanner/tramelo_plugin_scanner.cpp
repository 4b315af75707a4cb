// The plug-in scanning child program. The engine starts it once per plug-in
// file, so a plug-in that crashes or hangs while it is loaded ends only this
// process:
//   tramelo-plugin-scanner <result file> <dead-man's-pedal file> <plug-in file>
// The pedal names the file while it is being loaded; the result (the found
// descriptions, or the file as failed) is written to a sibling temporary file
// and renamed over the result file, so a half-written result is never read;
// the program ends as soon as it is there.
// It is killed when the thread that started it ends, so with the program.
#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <cstdlib>

#include <sys/prctl.h>

int main(int argc, char** argv)
{
    // Ended with the program that started it: a plug-in hanging here would
    // otherwise outlive a quit, or a crash, in the middle of a scan for good.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 4)
        return 2;
    const juce::File resultFile(juce::String::fromUTF8(argv[1]));
    const juce::File pedalFile(juce::String::fromUTF8(argv[2]));
    const auto pluginFile = juce::String::fromUTF8(argv[3]);
    if (! juce::File::isAbsolutePath(resultFile.getFullPathName()) || ! juce::File::isAbsolutePath(pluginFile))
        return 2;

    // VST3 modules expect a message manager; plug-ins made with JUCE share ours.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::AudioPluginFormat* vst3 = nullptr;
    for (auto* format : formats.getFormats())
        if (format->getName() == "VST3")
            vst3 = format;
    if (vst3 == nullptr)
        return 3;

    juce::KnownPluginList found;
    juce::PluginDirectoryScanner scanner(found, *vst3, {}, false, pedalFile, false);
    scanner.setFilesOrIdentifiersToScan({ pluginFile });
    juce::String name;
    while (scanner.scanNextFile(false, name))
        name.clear();

    juce::XmlElement result("PLUGIN_SCAN");
    if (auto plugins = found.createXml())
        result.addChildElement(plugins.release());
    for (const auto& failed : scanner.getFailedFiles())
        result.createNewChildElement("FAILED")->setAttribute("file", failed);

    juce::TemporaryFile temporary(resultFile);
    const int code = result.writeTo(temporary.getFile()) && temporary.overwriteTargetFileWithTemporary() ? 0 : 4;
    if (code != 0)
        temporary.deleteTemporaryFile();
    // Ends without unloading the modules: one that hangs as it is unloaded
    // would hold the scan until the time-out, after its result is written.
    std::_Exit(code);
}
