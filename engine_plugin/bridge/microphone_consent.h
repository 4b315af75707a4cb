#pragma once

#include <atomic>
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

// The consent as last read, for the message thread, which reads no settings
// file itself: refresh reads the settings (on a worker) and keeps the answer.
// Before the first read has ended, allowed reads them where it is called.
class HeldMicrophoneConsent
{
public:
    explicit HeldMicrophoneConsent(const MicrophoneConsentSettings& settingsToRead) : settings(settingsToRead) {}

    // Any thread: reads the settings, keeps the answer and gives it.
    bool refresh();
    // The answer kept by the last refresh.
    bool allowed();

private:
    enum : int
    {
        unread,
        denied,
        granted
    };
    const MicrophoneConsentSettings& settings;
    std::atomic<int> kept { unread };
};

} // namespace tramelo_engine
