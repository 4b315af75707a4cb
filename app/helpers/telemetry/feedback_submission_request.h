#pragma once

#include "app/core/json_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

enum class FeedbackCategory
{
    feedback,
    bugReport
};

enum class FeedbackSource
{
    home,
    account,
    dawChat
};

const char* feedbackCategoryName(FeedbackCategory category) noexcept;
const char* feedbackSourceName(FeedbackSource source) noexcept;

// The editor's context of a report: its chat and its project settings.
struct FeedbackContextPayload
{
    std::vector<Json> chatHistory;
    Json projectSettings = Json::object();

    // The context object; none when both parts are empty.
    std::optional<Json> toJson() const;
};

struct FeedbackScreenshotAttachment
{
    std::vector<std::uint8_t> jpeg;
    int width = 0, height = 0;

    Json toJson() const;
};

struct FeedbackSubmissionRequest
{
    FeedbackCategory category = FeedbackCategory::feedback;
    FeedbackSource source = FeedbackSource::home;
    std::string message; // as typed; sanitised when encoded
    bool allowEmailContact = false;
    std::optional<FeedbackContextPayload> context;
    std::optional<FeedbackScreenshotAttachment> screenshot;

    // The request body, keys in the order the endpoint lists them.
    Json toJson(const Json& clientContext) const;
};

} // namespace tramelo
