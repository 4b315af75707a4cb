#pragma once

#include "app/helpers/app_links/project_invitation_destinations.h"
#include "embedding/async/broadcast_stream.h"
#include "embedding/async/task.h"
#include "embedding/method_channel.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

// The application's side of "tramelo/open_file": the project bundles and app
// links the runner hands over, passed on to the screens through two streams.
// The first of each is kept for a screen that starts listening later; the
// destination of a link is recorded as pending before the link is published.
// One per application, started without being awaited. Message thread only.
class OpenTrameloService : public std::enable_shared_from_this<OpenTrameloService>
{
public:
    static constexpr const char* channelName = "tramelo/open_file";
    static constexpr std::chrono::milliseconds hostAnswerLimit { 2000 };

    OpenTrameloService(const embedding::BinaryMessenger& messenger, ProjectInvitationDestinations& destinations);
    ~OpenTrameloService();

    // Installs the handler of "openTrameloPath" and "openTrameloUrl", then
    // asks the runner for the bundle and the link it started with. A runner
    // that does not know a method or fails leaves no initial value; one that
    // answers after hostAnswerLimit is not waited for, and its answer is
    // published when it comes.
    async::Task<> init();

    async::BroadcastStream<std::string>& stream() noexcept { return paths; }
    async::BroadcastStream<std::string>& urlStream() noexcept { return urls; }

    // Read and cleared by the screen that handles it.
    std::optional<std::string> takeInitialPath() { return std::exchange(initialPath, std::nullopt); }
    const std::optional<std::string>& getInitialPath() const noexcept { return initialPath; }
    const std::optional<std::string>& getInitialUrl() const noexcept { return initialUrl; }
    // Forget the initial path or link when it is this one: a screen handled
    // it from the stream, so no screen started later takes it again.
    void clearInitialPath(const std::string& path);
    void clearInitialUrl(const std::string& url);

    void publishPath(const std::string& path);
    // Throws ProjectInvitationDestinations::InvalidDestination for a link
    // whose destination is malformed; it is then not published.
    void publishUrl(const std::string& url);

private:
    embedding::MethodChannel channel;
    ProjectInvitationDestinations& destinations;
    async::BroadcastStream<std::string> paths, urls;
    std::optional<std::string> initialPath, initialUrl;
    bool installed = false;
};

} // namespace tramelo
