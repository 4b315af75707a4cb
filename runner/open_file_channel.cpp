/*
 * Passes project paths and links to the application over one method channel, both as answers to
 * its questions and as calls of its own. A call that comes back as not implemented goes into the
 * held list, and the next question about an initial path or link sends that list again after its
 * answer.
 */
#include "runner/open_file_channel.h"

#include "embedding/method_result_functions.h"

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
    // Both questions share the code below through this pointer. Any other method leaves it null
    // and does not set off the held messages.
    auto* pending = call.method() == "getInitialTrameloPath" ? &pendingProjectPath : call.method() == "getInitialTrameloUrl" ? &pendingUrl : nullptr;
    if (pending == nullptr)
    {
        result->notImplemented();
        return;
    }

    if (pending->empty())
        result->success();
    else
        result->success(embedding::EncodableValue(std::exchange(*pending, {})));
    // The application installs its handler before it asks: what came too early reaches it now.
    sendHeld();
}

void OpenFileChannel::openPath(const std::string& path)
{
    send({ "openTrameloPath", path });
}

void OpenFileChannel::openUrl(const std::string& url)
{
    send({ "openTrameloUrl", url });
}

void OpenFileChannel::send(Held message)
{
    // The answer may come after this object is destroyed, so the callback checks this before it
    // touches the held list.
    const auto weakAlive = std::weak_ptr<bool>(alive);
    auto arguments = embedding::EncodableValue(message.text);
    // Copied out first, because the message itself is moved into the callback before the call is
    // made.
    const auto method = message.method;
    // An application without a handler yet answers "not implemented".
    auto result = std::make_unique<embedding::MethodResultFunctions>(nullptr, nullptr, [this, weakAlive, message = std::move(message)]() mutable {
        if (! weakAlive.expired())
            held.push_back(std::move(message));
    });
    channel.invokeMethod(method, std::move(arguments), std::move(result));
}

void OpenFileChannel::sendHeld()
{
    // The list is emptied before sending, so a message turned down again joins a fresh list, not
    // the one being walked.
    for (auto& message : std::exchange(held, {}))
        send(std::move(message));
}

} // namespace tramelo
