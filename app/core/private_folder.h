#pragma once

// The private-folder helper lives in embedding/, which the engine plug-in
// links too; the application keeps including it from here.
#include "embedding/private_folder.h"
