#pragma once

#include <cstdlib>

namespace tramelo::testing
{

// The environment setting with which a process asks the engine for its
// virtual audio device; without it the engine sees only the machine's own
// devices. Tests ask for it in-process or in a child's environment.
inline constexpr const char* virtualAudioVariable = "TRAMELO_VIRTUAL_AUDIO";
inline constexpr const char* virtualAudioRequest = "TRAMELO_VIRTUAL_AUDIO=1";

inline void requestVirtualAudioDevice()
{
    ::setenv(virtualAudioVariable, "1", 1);
}

inline void withdrawVirtualAudioRequest()
{
    ::unsetenv(virtualAudioVariable);
}

} // namespace tramelo::testing
