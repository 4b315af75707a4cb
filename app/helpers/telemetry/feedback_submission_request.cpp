/*
 * Encodes a feedback submission as one JSON body, in which the context and the screenshot build
 * their own nested objects. Optional parts with nothing to say are left out as keys, not sent as
 * null. The message is cleaned here, at encoding, so the request itself keeps the typed text.
 */
#include "app/helpers/telemetry/feedback_submission_request.h"

#include "app/helpers/telemetry/feedback_text_sanitizer.h"

#include <juce_core/juce_core.h>

namespace tramelo
{

const char* feedbackCategoryName(FeedbackCategory category) noexcept
{
    return category == FeedbackCategory::bugReport ? "bug_report" : "feedback";
}

const char* feedbackSourceName(FeedbackSource source) noexcept
{
    switch (source)
    {
        case FeedbackSource::home: return "home";
        case FeedbackSource::account: return "account";
        case FeedbackSource::dawChat: break;
    }
    // Reached by the chat source and by any value outside the enumerators, so the result is never
    // null.
    return "daw_chat";
}

std::optional<Json> FeedbackContextPayload::toJson() const
{
    Json context = Json::object();
    if (! chatHistory.empty())
        context["chat_history"] = Json(chatHistory);
    // Settings that are null, an array or a plain value are dropped, as is an empty object.
    if (projectSettings.is_object() && ! projectSettings.empty())
        context["project_settings"] = projectSettings;
    if (context.empty())
        return std::nullopt;
    return context;
}

Json FeedbackScreenshotAttachment::toJson() const
{
    Json shot = Json::object();
    shot["mime_type"] = "image/jpeg";
    // The bytes must already be a JPEG: the type above is fixed and nothing here converts them.
    // Base64 makes 4 characters of every 3 bytes, so 300 bytes become 400 characters.
    shot["data_base64"] = juce::Base64::toBase64(jpeg.data(), jpeg.size()).toStdString();
    shot["width"] = width;
    shot["height"] = height;
    return shot;
}

Json FeedbackSubmissionRequest::toJson(const Json& clientContext) const
{
    Json body = Json::object();
    body["category"] = feedbackCategoryName(category);
    body["source"] = feedbackSourceName(source);
    body["message"] = FeedbackTextSanitizer::sanitize(message);
    body["allow_email_contact"] = allowEmailContact;
    body["client"] = clientContext;
    // The key is missing in two cases: no context was set, or the one set has both parts empty.
    if (context.has_value())
        if (auto payload = context->toJson())
            body["context"] = std::move(*payload);
    if (screenshot.has_value())
        body["screenshot"] = screenshot->toJson();
    return body;
}

} // namespace tramelo
