#pragma once

#include "app/helpers/cloud/cloud_error.h"
#include "app/helpers/project_library/device_storage.h"
#include "embedding/async/completer.h"

#include <functional>
#include <optional>
#include <vector>

namespace tramelo::testing
{

// The cloud as the device storage sees it: a fixed listing, optionally held
// back by a gate, changed or failed while it is asked.
class FakeCloudProjectService : public CloudProjectService
{
public:
    std::vector<CloudProjectItem> items;
    std::function<void()> duringListing;
    std::optional<async::Completer<>> gate;
    bool failListing = false;
    bool closed = false;

    async::Task<std::vector<CloudProjectItem>> listProjects(std::function<void()> check) override
    {
        check();
        if (gate.has_value())
        {
            auto waiting = gate->task();
            co_await waiting;
        }
        if (duringListing)
            duringListing();
        if (failListing)
            throw CloudError("UNAVAILABLE", "The cloud is unavailable.");
        check();
        co_return items;
    }

    async::Task<> resolveInvitation(std::string, std::string, std::string, std::function<void()>) override
    {
        return async::Task<>::completed();
    }

    void close() override { closed = true; }
};

} // namespace tramelo::testing
