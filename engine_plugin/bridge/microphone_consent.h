#pragma once

#include <string>
#include <vector>

namespace tramelo_engine
{

// Where the user's microphone consent is kept. Each place answers a text, or
// nothing when it holds none.
class MicrophoneConsentSettings
{
public:
    virtual ~MicrophoneConsentSettings() = default;
    virtual std::vector<std::string> consentValues() const = 0;
};

// The value "microphoneAccess" of the user's preferences file
// ("$XDG_CONFIG_HOME/tramelo/preferences.json", else under "~/.config").
MicrophoneConsentSettings& userMicrophoneConsentSettings();

// Allowed unless some place says "Deny", in any case. Missing or unreadable
// settings count as no denial.
bool checkWindowsMicrophoneConsent(const MicrophoneConsentSettings& settings);
bool checkWindowsMicrophoneConsent();

} // namespace tramelo_engine
