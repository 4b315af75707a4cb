/*
 * Creates one shared handler table and gives both ends access to it, the application as side 0 and
 * the platform as side 1.
 */
#include "embedding/messenger_link.h"

#include "embedding/messenger_link_state.h"

namespace tramelo::embedding
{

MessengerLink::MessengerLink()
    : state(std::make_shared<MessengerLinkState>()), applicationSide(state, 0), platformSide(state, 1)
{
}

MessengerLink::~MessengerLink() = default;

} // namespace tramelo::embedding
