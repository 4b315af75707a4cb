/*
 * Gives each access request its random operation id and clears all progress when a new request
 * begins.
 */
#include "app/helpers/cloud/cloud_edit_request_attempt.h"

#include "app/core/uuid.h"

namespace tramelo
{

CloudEditRequestAttempt::CloudEditRequestAttempt() : id(uuidV4()) {}

void CloudEditRequestAttempt::newRequest()
{
    id = uuidV4();
    started = false;
    completed = false;
    shareToken.reset();
    tokenResolved = false;
}

} // namespace tramelo
