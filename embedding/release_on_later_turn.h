#pragma once

#include <memory>

namespace tramelo
{

// Lets go of what it owns on a later turn of the message loop, from any
// thread: a view replaced from inside one of its own callbacks outlives that
// callback, and an object that must die on the message thread is not
// destroyed on the caller's. With no loop to post to (none made, or one that
// is quitting), here.
void releaseOnLaterTurn(std::shared_ptr<const void> owned);

} // namespace tramelo
