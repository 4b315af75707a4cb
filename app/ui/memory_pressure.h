#pragma once

#include "app/ui/change_notifier.h"

namespace tramelo::ui
{

// The application is short of memory: observers drop what they can rebuild.
// Message thread only.
class MemoryPressure
{
public:
    static ChangeNotifier& notices() noexcept
    {
        static ChangeNotifier notifier;
        return notifier;
    }
};

} // namespace tramelo::ui
