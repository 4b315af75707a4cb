#pragma once

#include "embedding/async/task.h"
#include "tramelo_engine/audio_route_v2.h"

namespace tramelo
{

// Which route implementation an editor session uses.
struct BluetoothImplementationSessionV2
{
    BluetoothImplementationV2 implementation = BluetoothImplementationV2::legacy;
};

// Desktop sessions always take the legacy route: the engine is started with
// "initialise" and no route coordinator exists.
class BluetoothImplementationSessionResolverV2
{
public:
    constexpr BluetoothImplementationSessionResolverV2() = default;

    async::Task<BluetoothImplementationSessionV2> loadSession() const
    {
        return async::Task<BluetoothImplementationSessionV2>::completed({ BluetoothImplementationV2::legacy });
    }
};

} // namespace tramelo
