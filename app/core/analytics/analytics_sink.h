#pragma once

#include "app/core/json_text.h"

#include <memory>
#include <string>

namespace tramelo
{

// Where product analytics events go. The default sink drops them; the
// analytics service installs a real one.
class AnalyticsSink
{
public:
    virtual ~AnalyticsSink() = default;

    // properties is a JSON object in the order the event lists them.
    virtual void track(const std::string& event, const Json& properties) = 0;
};

namespace analytics
{

inline constexpr const char* uiClick = "ui_click";

// Sends to the installed sink, first removing properties that are null or
// blank text; other text is sent as given.
void track(const std::string& event, Json properties);

// Installs a sink (nullptr restores the inert one); returns the previous one.
std::shared_ptr<AnalyticsSink> installSink(std::shared_ptr<AnalyticsSink> sink);

} // namespace analytics
} // namespace tramelo
