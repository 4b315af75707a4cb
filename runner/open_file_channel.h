#pragma once

#include "embedding/method_channel.h"

#include <memory>
#include <string>

namespace tramelo
{

// The runner's side of "tramelo/open_file": hands the bundle named on the
// command line to the application once. Lives on the message thread; its
// handler is removed when it goes.
class OpenFileChannel
{
public:
    static constexpr const char* channelName = "tramelo/open_file";

    OpenFileChannel(const embedding::BinaryMessenger& platformMessenger, std::string initialProjectPath);
    ~OpenFileChannel();

    OpenFileChannel(const OpenFileChannel&) = delete;
    OpenFileChannel& operator=(const OpenFileChannel&) = delete;

    // "getInitialTrameloPath" answers the path once and null afterwards (null at
    // once without one); every other method is not implemented.
    void handleOpenFileCall(const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result);

    // The bundle named on the command line, until the application takes it.
    const std::string& getPendingProjectPath() const noexcept { return pendingProjectPath; }

private:
    embedding::MethodChannel channel;
    std::string pendingProjectPath;
};

} // namespace tramelo
