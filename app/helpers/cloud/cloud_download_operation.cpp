#include "app/helpers/cloud/cloud_download_operation.h"

#include "app/helpers/cloud/cloud_error.h"
#include "app/helpers/sign_in/auth_service.h"

namespace tramelo
{

namespace
{
void throwWhenCancelled(const std::atomic<bool>& cancelled)
{
    if (cancelled.load())
        throw CloudError(CloudDownloadOperation::cancelledCode, CloudDownloadOperation::cancelledMessage);
}
} // namespace

CloudDownloadOperation::CloudDownloadOperation(AuthService& service)
    : authService(&service), account(service.signedInUserId()), generation(service.sessionGeneration())
{
    // Work that starts while nobody is signed in has no account to belong to;
    // refused before the listener is added, which would outlive the throw.
    if (! account.has_value() || account->empty())
        throw CloudError(cancelledCode, cancelledMessage);
    // The session is compared when it changes, on the message thread, so a
    // check on a worker reads only the flag.
    listenerId = authService->addListener([this] { compareSession(); });
}

CloudDownloadOperation::~CloudDownloadOperation()
{
    dispose();
}

void CloudDownloadOperation::compareSession()
{
    if (authService->signedInUserId() != account || authService->sessionGeneration() != generation)
        cancel();
}

void CloudDownloadOperation::check() const
{
    throwWhenCancelled(*cancelled);
}

std::function<void()> CloudDownloadOperation::checker() const
{
    return [flag = cancelled] { throwWhenCancelled(*flag); };
}

void CloudDownloadOperation::cancel() noexcept
{
    cancelled->store(true);
}

void CloudDownloadOperation::dispose()
{
    cancel();
    if (authService != nullptr && listenerId != 0)
        authService->removeListener(listenerId);
    listenerId = 0;
    authService = nullptr;
}

} // namespace tramelo
