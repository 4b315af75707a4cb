#pragma once

// The engine's known plug-ins as the last finished scan left them. Loads on
// the message thread read a copy while a scan on the catalog's thread builds
// the next list; the result replaces the whole list in one step, so a load
// during a scan finds the list from before it, never an empty or half one.

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>

namespace tramelo_engine
{

class ScannedPluginList
{
public:
    juce::Array<juce::PluginDescription> getTypes() const
    {
        const std::lock_guard<std::mutex> lock(typesLock);
        return types;
    }

    int getNumTypes() const
    {
        const std::lock_guard<std::mutex> lock(typesLock);
        return types.size();
    }

    // As JUCE's list adds one: a plug-in listed already is replaced in
    // place, a new one goes first.
    void addType(const juce::PluginDescription& type)
    {
        const std::lock_guard<std::mutex> lock(typesLock);
        for (auto& listed : types)
            if (listed.isDuplicateOf(type))
            {
                listed = type;
                return;
            }
        types.insert(0, type);
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock(typesLock);
        types.clear();
    }

    void replaceAll(juce::Array<juce::PluginDescription> scanned)
    {
        const std::lock_guard<std::mutex> lock(typesLock);
        types.swapWith(scanned);
    }

private:
    mutable std::mutex typesLock;
    juce::Array<juce::PluginDescription> types;
};

} // namespace tramelo_engine
