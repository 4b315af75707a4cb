#pragma once

// One viewer's request for access to a shared project, kept by whoever opens
// the request panel so that a retry sends the same operation id until the
// service has accepted one request.

#include <optional>
#include <string>

namespace tramelo
{

class CloudEditRequestAttempt
{
public:
    // A fresh random operation id, every flag clear.
    CloudEditRequestAttempt();

    const std::string& operationId() const noexcept { return id; }

    // Only a send after an accepted request starts a new one.
    void newRequest();

    bool started = false;
    bool completed = false;
    std::optional<std::string> shareToken;
    bool tokenResolved = false;

private:
    std::string id;
};

} // namespace tramelo
