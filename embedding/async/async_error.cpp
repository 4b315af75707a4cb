/*
 * Tests a stored failure by rethrowing it and seeing which handler catches it, so a null pointer
 * matches neither type.
 */
#include "embedding/async/async_error.h"

namespace tramelo::async
{

bool isCancellation(const std::exception_ptr& error) noexcept { return isOfType<Cancelled>(error); }

bool isAbandonment(const std::exception_ptr& error) noexcept { return isOfType<AbandonedError>(error); }

} // namespace tramelo::async
