/*
 * Holds the single key, which the first call to rootNavKey constructs.
 */
#include "app/main/root_nav_key.h"

namespace tramelo
{

RootNavKey& rootNavKey()
{
    static RootNavKey key;
    return key;
}

} // namespace tramelo
