#include "app/config/product_links_config.h"

#include <juce_core/juce_core.h>

#ifndef TRAMELO_WEBSITE_URL
#define TRAMELO_WEBSITE_URL ""
#endif
#ifndef TRAMELO_INSTAGRAM_URL
#define TRAMELO_INSTAGRAM_URL ""
#endif

namespace tramelo
{

ProductLinks ProductLinks::fromBuild()
{
    return { TRAMELO_WEBSITE_URL, TRAMELO_INSTAGRAM_URL };
}

std::string ProductLinks::domainOf(const std::string& url)
{
    auto host = juce::URL(juce::String::fromUTF8(url.c_str())).getDomain();
    if (host.startsWithIgnoreCase("www."))
        host = host.substring(4);
    return host.toStdString();
}

std::string ProductLinks::handleOf(const std::string& url)
{
    const auto path = juce::URL(juce::String::fromUTF8(url.c_str())).getSubPath().trimCharactersAtEnd("/");
    const auto name = path.fromLastOccurrenceOf("/", false, false);
    return name.isEmpty() ? std::string() : "@" + name.toStdString();
}

} // namespace tramelo
