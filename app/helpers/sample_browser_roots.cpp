/*
 * Reduces a sample folder root to one canonical string and moves it, with its optional token, to
 * and from JSON. fromJson passes the path through normalizeRoot, so a record it returns is already
 * canonical, while toJson writes the path as held. Blank input leaves normalizeRoot as an empty
 * string, which fromJson turns into no record.
 */
#include "app/helpers/sample_browser_roots.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"

#include <juce_core/juce_core.h>

#include <filesystem>

namespace tramelo
{

std::string SampleBrowserRootDefaults::normalizeRoot(std::optional<std::string_view> path)
{
    if (! path.has_value())
        return {};
    auto text = trimmed(std::string(*path));
    if (text.empty())
        return {};
    if (text.starts_with("file://"))
    {
        const juce::URL url(juce::String::fromUTF8(text.c_str()));
        const auto local = url.isLocalFile() ? url.getLocalFile().getFullPathName().toStdString() : std::string();
        // An address that names no absolute local path is kept as it was written.
        if (local.empty() || ! std::filesystem::path(local).is_absolute())
            return text;
        text = local;
    }
    else if (text.find("://") != std::string::npos)
        return text;
    // Works on the text alone and never reads the disk, so links stay unresolved and the folder
    // need not exist.
    auto normal = std::filesystem::path(text).lexically_normal().string();
    // lexically_normal keeps a trailing separator, so "/a/b/" would otherwise differ from "/a/b".
    // The size test leaves the root "/" whole.
    while (normal.size() > 1 && normal.back() == std::filesystem::path::preferred_separator)
        normal.pop_back();
    return normal;
}

Json SampleBrowserRootAccess::toJson() const
{
    Json json = Json::object();
    json["path"] = path;
    if (persistentToken.has_value() && ! isBlank(*persistentToken))
        json["persistentToken"] = *persistentToken;
    return json;
}

std::optional<SampleBrowserRootAccess> SampleBrowserRootAccess::fromJson(const Json& value)
{
    if (! value.is_object())
        return std::nullopt;
    const auto rawPath = textField(value, "path");
    auto path = SampleBrowserRootDefaults::normalizeRoot(rawPath.has_value() ? std::optional<std::string_view>(*rawPath) : std::nullopt);
    if (path.empty())
        return std::nullopt;
    std::optional<std::string> token;
    if (const auto rawToken = textField(value, "persistentToken"))
        if (auto t = trimmed(*rawToken); ! t.empty())
            token = std::move(t);
    return SampleBrowserRootAccess { std::move(path), std::move(token) };
}

} // namespace tramelo
