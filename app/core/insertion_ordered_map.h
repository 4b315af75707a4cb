#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <unordered_map>
#include <utility>

namespace tramelo
{

// A map that keeps its entries in the order they were put in, oldest first,
// with constant-time lookup, moving an entry to the newest position and
// removal at either end or by key: the shape of a least-recently-used cache
// and of a priority queue keyed by what it holds. Iterators and pointers to
// values stay valid until their entry is removed.
template <class Key, class Value, class Hash = std::hash<Key>>
class InsertionOrderedMap
{
public:
    struct Entry
    {
        Key key;
        Value value;
    };
    using Entries = std::list<Entry>;
    using const_iterator = typename Entries::const_iterator;

    const Value* find(const Key& key) const
    {
        const auto found = index.find(key);
        return found == index.end() ? nullptr : &found->second->value;
    }
    Value* find(const Key& key)
    {
        const auto found = index.find(key);
        return found == index.end() ? nullptr : &found->second->value;
    }
    bool contains(const Key& key) const { return index.find(key) != index.end(); }

    // A new key goes to the newest position; a present key keeps its
    // position and takes the value.
    Value& assign(const Key& key, Value value)
    {
        if (const auto found = index.find(key); found != index.end())
        {
            found->second->value = std::move(value);
            return found->second->value;
        }
        entries.push_back(Entry { key, std::move(value) });
        index.emplace(key, std::prev(entries.end()));
        return entries.back().value;
    }

    // The key's value, now the newest; nullptr where the key is not there.
    // One lookup, for a cache that finds and touches its entry at once.
    Value* moveToNewest(const Key& key)
    {
        const auto found = index.find(key);
        if (found == index.end())
            return nullptr;
        entries.splice(entries.end(), entries, found->second);
        return &found->second->value;
    }

    bool erase(const Key& key)
    {
        const auto found = index.find(key);
        if (found == index.end())
            return false;
        entries.erase(found->second);
        index.erase(found);
        return true;
    }

    // The oldest entry; the map must not be empty.
    const Entry& oldest() const { return entries.front(); }
    void eraseOldest()
    {
        index.erase(entries.front().key);
        entries.pop_front();
    }

    void clear() noexcept
    {
        index.clear();
        entries.clear();
    }

    bool empty() const noexcept { return entries.empty(); }
    std::size_t size() const noexcept { return entries.size(); }
    const_iterator begin() const noexcept { return entries.begin(); }
    const_iterator end() const noexcept { return entries.end(); }

private:
    Entries entries;
    std::unordered_map<Key, typename Entries::iterator, Hash> index;
};

} // namespace tramelo
