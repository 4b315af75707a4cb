#include "engine_plugin/hosting/bounded_xml.h"

#include "embedding/common/strict_utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tramelo_engine
{

bool xmlNestsAtMost(std::string_view text, int maxDepth) noexcept
{
    text = text.substr(0, text.find('\0'));
    std::size_t at = text.find_first_not_of(" \t\r\n");
    if (at != std::string_view::npos && text.substr(at, 5) == "<?xml")
    {
        at = text.find("?>", at);
        if (at == std::string_view::npos)
            return false;
        at += 2;
    }
    int depth = 0;
    // Every '<' opens a tag and its first '>' outside quotes ends it, as JUCE
    // reads a well-formed tag; where JUCE stops early at a malformed one it
    // nests less than counted here, never more.
    while (at < text.size() && (at = text.find('<', at)) != std::string_view::npos)
    {
        ++at;
        if (at >= text.size() || text[at] == '!' || text[at] == '?')
            return false;
        const bool closing = text[at] == '/';
        char quote = 0;
        for (; at < text.size(); ++at)
        {
            const char c = text[at];
            if (c == '<' || (quote != 0 && c == '>'))
                return false;
            if (quote != 0)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }
        if (at >= text.size())
            return false;
        // An empty element is a level of its own while it is read.
        if (closing ? --depth < 0 : ++depth > maxDepth)
            return false;
        if (! closing && text[at - 1] == '/')
            --depth;
        ++at;
    }
    return true;
}

std::optional<std::string> readBoundedFile(const juce::File& file, std::size_t maxBytes)
{
    // A regular file only, its link not followed: a FIFO put in its place
    // would hold the read for good, a device would never end.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::string text;
    bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) <= maxBytes;
    // One byte more than measured tells a file that grew since.
    const auto measured = whole ? static_cast<std::size_t>(info.st_size) : 0;
    if (whole)
        text.resize(measured + 1);
    std::size_t filled = 0;
    while (whole && filled < text.size())
    {
        const auto got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        whole = got > 0;
        filled += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    ::close(fd);
    if (! whole || filled > measured)
        return std::nullopt;
    text.resize(filled);
    return text;
}

std::unique_ptr<juce::XmlElement> readBoundedXmlFile(const juce::File& file, std::size_t maxBytes, int maxDepth)
{
    const auto text = readBoundedFile(file, maxBytes);
    if (! text.has_value() || ! tramelo::isStrictUtf8(*text) || ! xmlNestsAtMost(*text, maxDepth))
        return nullptr;
    return juce::parseXML(juce::String::fromUTF8(text->data(), static_cast<int>(text->size())));
}

} // namespace tramelo_engine
