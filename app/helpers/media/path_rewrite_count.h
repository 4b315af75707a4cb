#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tramelo
{

// How often each path was written anew (an import's copy under a name that
// came free again): work begun on a path answers no one once its count has
// moved on, the file being another.
class PathRewriteCount
{
public:
    void markWritten(const std::string& path) { ++counts[path]; }
    std::uint64_t of(const std::string& path) const
    {
        const auto found = counts.find(path);
        return found == counts.end() ? 0 : found->second;
    }
    void clear() { counts.clear(); }

private:
    std::map<std::string, std::uint64_t> counts;
};

} // namespace tramelo
