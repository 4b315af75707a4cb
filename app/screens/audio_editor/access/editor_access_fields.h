#pragma once

// The editor's fields about the open project's access, owned by the access
// area: the shared project's status line and its refreshes, the loss of edit
// access and the private draft it keeps, the running copy and the viewer's
// request for edit access.

#include "app/helpers/cloud/cloud_edit_request_attempt.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tramelo
{

struct EditorSharedAccessFields
{
    // Only the newest of overlapping access refreshes may change the policy.
    std::int64_t sharedAccessRefreshGeneration = 0;
    // The access status line of the shared-project header (English; the header localises it).
    std::string sharedAccessStatusText;
    bool sharedAccessReduced = false;
    std::optional<std::string> pendingSharedAccessRole;
    bool sharedAccessCheckRunning = false;
    // Set while the private draft of a shared copy could not be kept; it
    // blocks leaving and viewer copies until a retry succeeds.
    std::optional<std::string> draftRecoveryFailureMessage;
    bool publicationRecoveryPending = false;
    // The private draft is not yet safe: its keeping failed, or an access
    // reduction still has to keep it.
    bool draftRecoveryOutstanding() const noexcept
    {
        return draftRecoveryFailureMessage.has_value() || pendingSharedAccessRole.has_value();
    }
    // A viewer or account copy runs; a second one does not start.
    bool savingAccountCopy = false;
    // One per editor, so repeated requests of one session reuse one request identity.
    CloudEditRequestAttempt editRequestAttempt;
};

} // namespace tramelo
