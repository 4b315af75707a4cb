#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class AuthService;

// A cancellation token bound to the signed-in account and session of the moment
// it was made. Its check fails once it was cancelled or disposed, or the account
// or session changed since. Made, cancelled and disposed on the message thread;
// check() (and the function checker() gives) may run on any thread, where it
// reads only the cancelled flag.
class CloudDownloadOperation
{
public:
    static constexpr const char* cancelledCode = "CANCELLED";
    static constexpr const char* cancelledMessage = "Cloud opening was cancelled. Please try again.";

    // The service must outlive the operation or its dispose(). Throws CloudError
    // with cancelledCode while nobody is signed in.
    explicit CloudDownloadOperation(AuthService& authService);
    ~CloudDownloadOperation();
    CloudDownloadOperation(const CloudDownloadOperation&) = delete;
    CloudDownloadOperation& operator=(const CloudDownloadOperation&) = delete;

    const std::optional<std::string>& accountId() const noexcept { return state->account; }
    // Throws CloudError with cancelledCode when the operation may not go on.
    void check() const;
    // The same check as a value that stays valid after the operation is gone.
    std::function<void()> checker() const;
    void cancel() noexcept;
    // Cancels and stops listening to the sign-in service; a second call does nothing.
    void dispose();

private:
    // Shared with the checkers; the service is read only on the message thread
    // and only while the operation is live (dispose cancels first).
    struct State
    {
        AuthService* authService = nullptr;
        std::optional<std::string> account;
        std::int64_t generation = 0;
        std::atomic<bool> cancelled { false };

        void compareSession();
        void check();
    };

    std::shared_ptr<State> state;
    int listenerId = 0;
};

} // namespace tramelo
