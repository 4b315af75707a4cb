#pragma once

#include "embedding/method_channel.h"

#include <memory>
#include <string>
#include <vector>

namespace tramelo
{

// The runner's side of "tramelo/open_file": hands the bundle and the app link
// named on the command line to the application once each, and passes on those
// a later start of the program sends. One that comes while the application
// is still starting, before it listens on the channel, is kept and sent once
// it asks for its initial path or link. Lives on the message thread; its
// handler is removed when it goes.
class OpenFileChannel
{
public:
    static constexpr const char* channelName = "tramelo/open_file";

    OpenFileChannel(const embedding::BinaryMessenger& platformMessenger, std::string initialProjectPath, std::string initialUrl = {});
    ~OpenFileChannel();

    OpenFileChannel(const OpenFileChannel&) = delete;
    OpenFileChannel& operator=(const OpenFileChannel&) = delete;

    // "getInitialTrameloPath" and "getInitialTrameloUrl" answer their text once
    // and null afterwards (null at once without one); every other method is
    // not implemented.
    void handleOpenFileCall(const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result);

    // Sends "openTrameloPath" / "openTrameloUrl" to the application.
    void openPath(const std::string& path);
    void openUrl(const std::string& url);

    // The bundle named on the command line, until the application takes it.
    const std::string& getPendingProjectPath() const noexcept { return pendingProjectPath; }

private:
    struct Held
    {
        std::string method;
        std::string text;
    };
    void send(Held message);
    void sendHeld();

    embedding::MethodChannel channel;
    std::string pendingProjectPath;
    std::string pendingUrl;
    // Sends the application had no handler for yet, in order.
    std::vector<Held> held;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace tramelo
