#pragma once

// Everything application code needs to write asynchronous flows.
//
// Two pitfalls of coroutines with g++ 12, both met while building this:
//   - A coroutine lambda must take what it uses as parameters: its captures
//     live in the lambda object, which is gone after the first wait.
//   - A closure (or aggregate) with owning captures written inside a co_await
//     expression is destroyed twice by g++ 12. Name it first:
//         auto job = [clip = std::move(clip)] { return analyse(clip); };
//         co_await runOnWorker("analyse", std::move(job));
//     Lambdas capturing only references, numbers or pointers are safe inline.
//     Braced lists inside a co_await expression do not compile ("array used
//     as initializer"); build the value first.
#include "embedding/async/async_error.h"
#include "embedding/async/await_callback.h"
#include "embedding/async/broadcast_stream.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/channel_awaitables.h"
#include "embedding/async/completer.h"
#include "embedding/async/context_key.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/task.h"
#include "embedding/async/waits.h"
#include "embedding/async/when_all.h"
#include "embedding/async/with_timeout.h"
