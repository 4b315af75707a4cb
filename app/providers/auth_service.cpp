#include "app/providers/auth_service.h"

#include <algorithm>

namespace tramelo
{

std::function<std::optional<std::string>()> AuthService::accountResolver() const
{
    return [this]() -> std::optional<std::string> {
        if (user.has_value())
            return user->userId;
        return std::nullopt;
    };
}

void AuthService::setSignedInUser(std::optional<AuthUserProfile> newUser)
{
    user = std::move(newUser);
    notifyListeners();
}

void AuthService::invalidateSessionOperations()
{
    ++sessionGeneration;
    notifyListeners();
}

void AuthService::addListener(Listener* listener)
{
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void AuthService::removeListener(Listener* listener)
{
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void AuthService::notifyListeners()
{
    // A listener removed by an earlier one is skipped.
    const auto snapshot = listeners;
    for (Listener* listener : snapshot)
        if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
            listener->authChanged(*this);
}

} // namespace tramelo
