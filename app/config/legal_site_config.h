#pragma once

#include <string>

namespace tramelo
{

// The web site that holds the legal pages ("/terms", "/privacy"), a build
// setting (TRAMELO_LEGAL_SITE_URL); empty when the build names none, and then
// the links report that they cannot open.
class LegalSiteConfig
{
public:
    static std::string baseUrl();
};

} // namespace tramelo
