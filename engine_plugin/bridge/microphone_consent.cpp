/*
 * Reads one text from the user's JSON preferences and turns it into a yes or no. The check takes
 * its values through an interface, and the overload without arguments uses the user's file.
 * Nothing is cached: each check of that file reads it again.
 */
#include "engine_plugin/bridge/microphone_consent.h"

#include "embedding/regular_file_reader.h"

#include <juce_core/juce_core.h>

#include <string>

namespace tramelo_engine
{
namespace
{
// A relative or empty XDG_CONFIG_HOME is ignored: "conf" leads to .config under the home folder,
// "/data/conf" to /data/conf/tramelo/preferences.json.
juce::File userPreferencesFile()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    const auto base = juce::File::isAbsolutePath(configHome)
                          ? juce::File(configHome)
                          : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
    return base.getChildFile("tramelo").getChildFile("preferences.json");
}

class UserPreferencesConsent final : public MicrophoneConsentSettings
{
public:
    std::vector<std::string> consentValues() const override
    {
        // Only a regular file: a FIFO in its place would hold the reader for ever.
        std::string text;
        try
        {
            text = tramelo::readFollowedRegularFile(userPreferencesFile().getFullPathName().toStdString());
        }
        catch (const std::exception&)
        {
            return {};
        }
        const auto value = juce::JSON::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())))
                               .getProperty("microphoneAccess", {});
        // Text that is not valid JSON parses to a void value and ends here, as does a number or a
        // boolean under the key.
        if (! value.isString())
            return {};
        return { value.toString().toStdString() };
    }
};
} // namespace

MicrophoneConsentSettings& userMicrophoneConsentSettings()
{
    static UserPreferencesConsent settings;
    return settings;
}

bool checkWindowsMicrophoneConsent(const MicrophoneConsentSettings& settings)
{
    // One denial outweighs all other values. "DENY" matches, "Denied" does not.
    for (const auto& value : settings.consentValues())
        if (juce::String(value).equalsIgnoreCase("Deny"))
            return false;
    return true;
}

bool checkWindowsMicrophoneConsent()
{
    return checkWindowsMicrophoneConsent(userMicrophoneConsentSettings());
}

} // namespace tramelo_engine
