#include "embedding/async/async_error.h"

namespace tramelo::async
{

namespace
{
template <typename Error>
bool isOfType(const std::exception_ptr& error) noexcept
{
    if (error == nullptr)
        return false;

    try
    {
        std::rethrow_exception(error);
    }
    catch (const Error&)
    {
        return true;
    }
    catch (...)
    {
        return false;
    }
}
} // namespace

bool isCancellation(const std::exception_ptr& error) noexcept { return isOfType<Cancelled>(error); }

bool isAbandonment(const std::exception_ptr& error) noexcept { return isOfType<AbandonedError>(error); }

} // namespace tramelo::async
