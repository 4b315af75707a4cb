#include "runner/open_file_channel.h"

#include <utility>

namespace tramelo
{

OpenFileChannel::OpenFileChannel(const embedding::BinaryMessenger& platformMessenger, std::string initialProjectPath, std::string initialUrl)
    : channel(platformMessenger, channelName), pendingProjectPath(std::move(initialProjectPath)), pendingUrl(std::move(initialUrl))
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
    auto* pending = call.method() == "getInitialTrameloPath" ? &pendingProjectPath : call.method() == "getInitialTrameloUrl" ? &pendingUrl : nullptr;
    if (pending == nullptr)
    {
        result->notImplemented();
        return;
    }

    if (pending->empty())
    {
        result->success();
        return;
    }

    result->success(embedding::EncodableValue(std::exchange(*pending, {})));
}

void OpenFileChannel::openPath(const std::string& path) const
{
    channel.invokeMethod("openTrameloPath", embedding::EncodableValue(path));
}

void OpenFileChannel::openUrl(const std::string& url) const
{
    channel.invokeMethod("openTrameloUrl", embedding::EncodableValue(url));
}

} // namespace tramelo
