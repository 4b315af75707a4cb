#pragma once

// The user's browser for whole-program tests. The program opens pages with
// `xdg-open` found on its PATH; this puts one first on that PATH that only
// notes the page it was asked to open (or, as a desktop without a browser,
// fails). The test then plays the person at the browser: it goes through the
// providers' stand-in pages as a browser would, following their redirect to
// the program's loopback listener, or lands there as a provider does after
// the person refused.

#include <httplib.h>
#include <juce_core/juce_core.h>

#include "tests/support/stub_script.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::testing
{

class BrowserStandIn
{
public:
    enum class Opens
    {
        pages,
        nothing, // xdg-open fails, as where no browser is installed
    };

    // Puts `xdg-open` into binFolder (first on the program's PATH); pages opened are noted in pagesFile.
    BrowserStandIn(const std::filesystem::path& binFolder, std::filesystem::path pagesFileToUse, Opens opens = Opens::pages)
        : pagesFile(std::move(pagesFileToUse))
    {
        writeStubScript(binFolder, "xdg-open", opens == Opens::pages ? "printf '%s\\n' \"$1\" >> '" + pagesFile.string() + "'" : "exit 3");
    }

    // The pages asked to open so far, each noted whole.
    std::vector<std::string> pagesOpened() const
    {
        std::ifstream in(pagesFile);
        const std::string text { std::istreambuf_iterator<char>(in), {} };
        std::vector<std::string> pages;
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            pages.push_back(text.substr(at, end - at));
        return pages;
    }

    // The page opened after those this stand-in handed out before (the last
    // when several came), awaited with the test's own pump; none when no page
    // came within it.
    template <typename PumpUntil>
    std::optional<std::string> awaitNextPage(const PumpUntil& pumpUntil)
    {
        const auto before = pagesSeen;
        if (! pumpUntil([&] { return pagesOpened().size() > before; }))
            return std::nullopt;
        const auto pages = pagesOpened();
        pagesSeen = pages.size();
        return pages.back();
    }

    // Where a visit ended: the status of the last page and its body.
    struct Landing
    {
        int status = 0;
        std::string body;
    };

    // The person chooses the account in the provider's page: it opens with
    // that account's hint and its redirect is followed to the listener.
    static std::optional<Landing> consentAs(const std::string& page, const std::string& email)
    {
        const auto consent = get(page + "&login_hint=" + httplib::detail::encode_query_param(email));
        if (! consent.has_value() || consent->status != 302)
            return std::nullopt;
        return landingOf(get(consent->location));
    }

    // The person refuses: the browser lands on the redirect URI with the
    // provider's error and the page's state.
    static std::optional<Landing> refuse(const std::string& page)
    {
        const juce::URL url(juce::String::fromUTF8(page.c_str()));
        const auto& names = url.getParameterNames();
        const auto& values = url.getParameterValues();
        const auto value = [&](const char* name) { return values[names.indexOf(name)].toStdString(); };
        return landingOf(get(value("redirect_uri") + "?error=access_denied&state=" + httplib::detail::encode_query_param(value("state"))));
    }

private:
    struct Answer
    {
        int status = 0;
        std::string body, location;
    };

    // One GET of a plain http page on the loopback address, redirects not followed.
    static std::optional<Answer> get(const std::string& page)
    {
        const juce::URL url(juce::String::fromUTF8(page.c_str()));
        if (! url.getScheme().equalsIgnoreCase("http") || url.getDomain() != "127.0.0.1")
            return std::nullopt;
        httplib::Client site("127.0.0.1", url.getPort());
        const auto answer = site.Get("/" + url.getSubPath(true).toStdString());
        if (! answer)
            return std::nullopt;
        return Answer { answer->status, answer->body, answer->get_header_value("Location") };
    }

    static std::optional<Landing> landingOf(const std::optional<Answer>& answer)
    {
        return answer.has_value() ? std::optional<Landing>(Landing { answer->status, answer->body }) : std::nullopt;
    }

    std::filesystem::path pagesFile;
    std::size_t pagesSeen = 0;
};

} // namespace tramelo::testing
