#include "app/helpers/effect_chains/timed_native_operation.h"

namespace tramelo::timed_native_operation_detail
{

void log(const NativeOperationLogger& logger, const std::string& line)
{
    if (logger)
        logger(line);
    else
        debugPrint(line);
}

std::string elapsedMs(std::chrono::milliseconds started)
{
    return std::to_string((async::Scheduler::current().now() - started).count());
}

} // namespace tramelo::timed_native_operation_detail
