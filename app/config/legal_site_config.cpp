#include "app/config/legal_site_config.h"

#ifndef TRAMELO_LEGAL_SITE_URL
#define TRAMELO_LEGAL_SITE_URL ""
#endif

namespace tramelo
{

std::string LegalSiteConfig::baseUrl()
{
    return TRAMELO_LEGAL_SITE_URL;
}

} // namespace tramelo
