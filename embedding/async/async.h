#pragma once

// Everything application code needs to write asynchronous flows.
#include "embedding/async/async_error.h"
#include "embedding/async/await_callback.h"
#include "embedding/async/broadcast_stream.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/completer.h"
#include "embedding/async/context_key.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/task.h"
#include "embedding/async/waits.h"
#include "embedding/async/when_all.h"
#include "embedding/async/with_timeout.h"
