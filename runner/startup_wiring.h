#pragma once

#include "app/main/startup_actions.h"
#include "embedding/binary_messenger.h"

namespace tramelo
{

// The start-up actions of the services this build has, for the application
// on that messenger. Services not built yet leave their steps empty.
// desktopSettingsRead ends once the desktop's settings the first frame
// follows are in (see StartupActions).
StartupActions makeStartupActions(const embedding::BinaryMessenger& applicationMessenger, async::Task<void> desktopSettingsRead);

} // namespace tramelo
