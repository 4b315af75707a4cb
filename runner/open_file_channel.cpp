#include "runner/open_file_channel.h"

#include <utility>

namespace tramelo
{

OpenFileChannel::OpenFileChannel(const embedding::BinaryMessenger& platformMessenger, std::string initialProjectPath)
    : channel(platformMessenger, channelName), pendingProjectPath(std::move(initialProjectPath))
{
    channel.setMethodCallHandler([this](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
        handleOpenFileCall(call, std::move(result));
    });
}

OpenFileChannel::~OpenFileChannel()
{
    // The handler outlives the channel object on the messenger; it points at this one.
    channel.setMethodCallHandler(nullptr);
}

void OpenFileChannel::handleOpenFileCall(const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result)
{
    if (call.method() != "getInitialTrameloPath")
    {
        result->notImplemented();
        return;
    }

    if (pendingProjectPath.empty())
    {
        result->success();
        return;
    }

    result->success(embedding::EncodableValue(std::exchange(pendingProjectPath, {})));
}

} // namespace tramelo
