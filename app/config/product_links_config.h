#pragma once

#include <string>

namespace tramelo
{

// The product's website and Instagram profile, build settings
// (TRAMELO_WEBSITE_URL, TRAMELO_INSTAGRAM_URL); empty when the build names
// none, and then nothing links to them.
struct ProductLinks
{
    std::string websiteUrl;
    std::string instagramUrl;

    static ProductLinks fromBuild();

    // "tramelo.example" for "https://www.tramelo.example/…"; empty without a host.
    static std::string domainOf(const std::string& url);
    // "@name" for "https://www.instagram.com/name/"; empty without a path.
    static std::string handleOf(const std::string& url);
};

} // namespace tramelo
