#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace tramelo_engine
{

// Holds the device callback lock, then the engine mutex: the engine's lock
// order. Released in reverse.
class ScopedDeviceAndEngineLock
{
public:
    ScopedDeviceAndEngineLock(const juce::CriticalSection& deviceCallbackLock, std::recursive_mutex& mutex)
        : deviceLock(&deviceCallbackLock), engineMutex(&mutex)
    {
        deviceLock->enter();
        engineMutex->lock();
        engineLocked = true;
    }

    ~ScopedDeviceAndEngineLock()
    {
        if (engineLocked)
            engineMutex->unlock();
        deviceLock->exit();
    }

    ScopedDeviceAndEngineLock(const ScopedDeviceAndEngineLock&) = delete;
    ScopedDeviceAndEngineLock& operator=(const ScopedDeviceAndEngineLock&) = delete;

private:
    const juce::CriticalSection* deviceLock;
    std::recursive_mutex* engineMutex;
    bool engineLocked = false;
};

} // namespace tramelo_engine
