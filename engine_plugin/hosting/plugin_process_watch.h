#pragma once

// Marks the hosted plug-in a thread is processing, so that a crash inside its
// process call leaves the pending-load marker naming it and the next start
// quarantines it, as after a crashed load. Each watched plug-in's marker is
// written out in advance; the audio thread only stores atomics, and the crash
// handler writes the marker with async-signal-safe calls alone.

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
// An exception leaving the plug-in's call marks it as a crash would: the
// unwinding passes here before the program is ended for it.
class ScopedPluginProcessing
{
public:
    explicit ScopedPluginProcessing(int watchId) noexcept;
    ~ScopedPluginProcessing();

    ScopedPluginProcessing(const ScopedPluginProcessing&) = delete;
    ScopedPluginProcessing& operator=(const ScopedPluginProcessing&) = delete;

private:
    int lane = -1;
    int exceptionsAtStart = 0;
};

// Once per process: on SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT in a thread
// that processes a watched plug-in, writes its marker; then the signal goes
// on to the handling there was before.
void installPluginCrashHandler();

} // namespace tramelo_engine
