#pragma once

// Marks the hosted plug-in a thread is processing, so that a crash inside its
// process call leaves the pending-load marker naming it and the next start
// quarantines it, as after a crashed load. Each watched plug-in's marker is
// written out in advance; the audio thread only stores atomics, and the crash
// handler writes the marker with async-signal-safe calls alone.

#include "engine_plugin/hosting/plugin_float_environment.h"

#include <juce_core/juce_core.h>

namespace tramelo_engine
{

// The marker's contexts for a crash in a process call.
inline constexpr const char* instrumentProcessContext = "MIDI instrument plugin process";
inline constexpr const char* effectProcessContext = "Effect plugin process";

// Not on the audio thread. The plug-in's watch id, or 0 (nothing is marked)
// for a blank identifier or when every slot is taken. Installs the crash
// handler, without which the mark would be written by no one.
int watchProcessedPlugin(const juce::String& pluginId, const char* context);
// Not on the audio thread, and never while the plug-in processes.
void unwatchProcessedPlugin(int watchId);

// The calling thread processes (or prepares) the plug-in while this lives.
// Neither allocates nor locks, so the audio thread may use it; nothing for id 0.
// Marks may nest: a crash names the innermost.
class ScopedPluginProcessing
{
public:
    explicit ScopedPluginProcessing(int watchId) noexcept;
    ~ScopedPluginProcessing();

    ScopedPluginProcessing(const ScopedPluginProcessing&) = delete;
    ScopedPluginProcessing& operator=(const ScopedPluginProcessing&) = delete;

    // An exception leaves the plug-in's call: the mark stays held after this
    // scope, so that the program's end for it still names the plug-in.
    void keepThroughUnwind() noexcept { kept = true; }

private:
    int lane = -1;
    bool kept = false;
};

// Runs call with the plug-in marked, in a floating-point environment of its
// own. An exception leaving it, whichever C++ runtime threw it, keeps the
// mark held: when the program ends for it (it passes a noexcept frame or
// nothing catches it), the crash handler writes the marker; a thread that
// catches it and goes on releases the mark with releaseKeptPluginProcessing,
// or with its next mark. Nothing is written at the throw, so a caught
// exception leaves nothing on disk.
template <typename Call>
void whileProcessingPlugin(int watchId, Call&& call)
{
    const ScopedPluginFloatEnvironment environment;
    ScopedPluginProcessing processing(watchId);
    try
    {
        call();
    }
    catch (...)
    {
        processing.keepThroughUnwind();
        throw;
    }
}

// Where an exception out of a plug-in's call is caught and the thread goes
// on: the marks it kept are released, so a later crash does not name them.
void releaseKeptPluginProcessing() noexcept;

// Once per process: on SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT in a thread
// that processes a watched plug-in, writes its marker; then the signal goes
// on to the handling there was before.
void installPluginCrashHandler();

} // namespace tramelo_engine
