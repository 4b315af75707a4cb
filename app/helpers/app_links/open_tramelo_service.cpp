/*
 * Leads two kinds of input to the same two publish methods: calls the runner makes at any time,
 * and its answers to the two questions init asks. Publishing trims the text, keeps it as the
 * initial value if there is none and adds it to a stream; a recognised link first has its
 * destination accepted. init installs the handler before it asks, so a call that comes in between
 * is handled as well.
 */
#include "app/helpers/app_links/open_tramelo_service.h"

#include "app/core/text_units.h"
#include "app/helpers/app_links/incoming_tramelo_url.h"
#include "embedding/async/channel_awaitables.h"
#include "embedding/async/with_timeout.h"

#include <functional>

namespace tramelo
{
namespace
{
std::optional<std::string> linkTextArgument(const embedding::MethodCall& call)
{
    if (const auto* text = call.arguments().getIf<std::string>())
        return *text;
    return std::nullopt;
}

void forgetIfEqual(std::optional<std::string>& initial, const std::string& text)
{
    // An empty optional equals no text, and another stored value stays. What is stored was
    // trimmed, so the text to pass is the one the stream gave.
    if (initial == text)
        initial.reset();
}

using LateAnswer = std::function<void(const std::string&)>;

// The runner's answer as text within the limit; none when it is slow, lacks
// the method or fails. An answer that comes after the limit goes to
// lateAnswer: a start-up stalled past the limit must not lose what the runner
// was started with, and the runner answers only once.
async::Task<std::optional<std::string>> askRunner(const embedding::MethodChannel& channel, const std::string& method, LateAnswer lateAnswer)
{
    // Named outside the try because the timeout ends only the waiting: the handler below still
    // needs this call to hear the late answer.
    const auto call = async::awaitMethodCallAs<std::string>(channel, method);
    try
    {
        const auto reply = co_await async::withTimeout(call, OpenTrameloService::hostAnswerLimit);
        if (reply.kind == embedding::ReplyKind::value)
            co_return reply.value;
    }
    catch (const async::TimeoutError&)
    {
        call.onComplete([lateAnswer = std::move(lateAnswer)](const async::Outcome<embedding::TypedReply<std::string>>& outcome) {
            if (outcome.succeeded() && outcome.value().kind == embedding::ReplyKind::value && outcome.value().value.has_value())
                lateAnswer(*outcome.value().value);
        });
    }
    catch (const async::AbandonedError&)
    {
    }
    co_return std::nullopt;
}
} // namespace

OpenTrameloService::OpenTrameloService(const embedding::BinaryMessenger& messenger, ProjectInvitationDestinations& d)
    : channel(messenger, channelName), destinations(d)
{
}

OpenTrameloService::~OpenTrameloService()
{
    // The handler stays with the messenger; it points at this object.
    if (installed)
        channel.setMethodCallHandler(nullptr);
}

void OpenTrameloService::publishPath(const std::string& path)
{
    auto text = trimmed(path);
    if (text.empty())
        return;
    // With "/a" and then "/b" both reach the stream, but the initial path stays "/a" until it is
    // taken or cleared; the next path after that becomes the initial one.
    if (! initialPath.has_value())
        initialPath = text;
    paths.add(std::move(text));
}

void OpenTrameloService::publishUrl(const std::string& url)
{
    auto text = trimmed(url);
    if (text.empty())
        return;
    // Text that is no recognised link skips only this step and is still published. accept may
    // throw, so it stands before the two steps that would keep or send the link.
    if (const auto link = IncomingTrameloUrl::parse(text))
        destinations.accept(link->destination());
    if (! initialUrl.has_value())
        initialUrl = text;
    urls.add(std::move(text));
}

void OpenTrameloService::clearInitialPath(const std::string& path)
{
    forgetIfEqual(initialPath, path);
}

void OpenTrameloService::clearInitialUrl(const std::string& url)
{
    forgetIfEqual(initialUrl, url);
}

async::Task<> OpenTrameloService::init()
{
    channel.setMethodCallHandler([this](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
        const bool path = call.method() == "openTrameloPath";
        if (! path && call.method() != "openTrameloUrl")
            return result->success();
        // A call without a text argument publishes nothing and still succeeds; an exception from
        // publishing becomes an error reply.
        try
        {
            if (const auto text = linkTextArgument(call))
                path ? publishPath(*text) : publishUrl(*text);
            result->success();
        }
        catch (const std::exception& e)
        {
            result->error("INVALID_DESTINATION", std::string(e.what()));
        }
    });
    installed = true;

    // Keeps this object alive across the waits below, so a shared_ptr must own it before init
    // runs. The late callbacks hold only a weak reference: an answer that comes after the service
    // is gone is dropped.
    const auto self = shared_from_this();
    // Late answers are published as the runner's own later sends are.
    const std::weak_ptr<OpenTrameloService> weak = self;
    const auto latePath = [weak](const std::string& path) {
        if (const auto service = weak.lock())
            service->publishPath(path);
    };
    const auto lateUrl = [weak](const std::string& url) {
        if (const auto service = weak.lock())
        {
            try
            {
                service->publishUrl(url);
            }
            catch (const ProjectInvitationDestinations::InvalidDestination&)
            {
            }
        }
    };
    // Asked one after the other, so a silent runner holds init for up to 2000 + 2000 = 4000 ms.
    if (const auto path = co_await askRunner(channel, "getInitialTrameloPath", latePath))
        publishPath(*path);
    if (const auto url = co_await askRunner(channel, "getInitialTrameloUrl", lateUrl))
        publishUrl(*url);
}

} // namespace tramelo
