#include "embedding/async/async_error.h"

namespace tramelo::async
{

bool isCancellation(const std::exception_ptr& error) noexcept
{
    if (error == nullptr)
        return false;

    try
    {
        std::rethrow_exception(error);
    }
    catch (const Cancelled&)
    {
        return true;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace tramelo::async
