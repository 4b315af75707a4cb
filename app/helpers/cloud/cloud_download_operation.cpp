#include "app/helpers/cloud/cloud_download_operation.h"

#include "app/helpers/cloud/cloud_error.h"
#include "app/helpers/sign_in/auth_service.h"
#include "embedding/async/scheduler.h"

namespace tramelo
{

CloudDownloadOperation::CloudDownloadOperation(AuthService& service) : state(std::make_shared<State>())
{
    state->authService = &service;
    state->account = service.signedInUserId();
    state->generation = service.sessionGeneration();
    // Work that starts while nobody is signed in has no account to belong to;
    // refused before the listener is added, which would outlive the throw.
    if (! state->account.has_value() || state->account->empty())
        throw CloudError(cancelledCode, cancelledMessage);
    listenerId = service.addListener([shared = state.get()] { shared->compareSession(); });
}

CloudDownloadOperation::~CloudDownloadOperation()
{
    dispose();
}

void CloudDownloadOperation::State::compareSession()
{
    if (authService->signedInUserId() != account || authService->sessionGeneration() != generation)
        cancelled.store(true);
}

void CloudDownloadOperation::State::check()
{
    // The service may switch accounts before it tells its listeners (a new
    // sign-in announces itself only once stored), so a check on the message
    // thread compares the session itself.
    if (! cancelled.load() && async::Scheduler::current().isMessageThread())
        compareSession();
    if (cancelled.load())
        throw CloudError(cancelledCode, cancelledMessage);
}

void CloudDownloadOperation::check() const
{
    state->check();
}

std::function<void()> CloudDownloadOperation::checker() const
{
    return [shared = state] { shared->check(); };
}

void CloudDownloadOperation::cancel() noexcept
{
    state->cancelled.store(true);
}

void CloudDownloadOperation::dispose()
{
    cancel();
    if (state->authService != nullptr && listenerId != 0)
        state->authService->removeListener(listenerId);
    listenerId = 0;
    state->authService = nullptr;
}

} // namespace tramelo
