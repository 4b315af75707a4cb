#pragma once

#include <nlohmann/ordered_map.hpp>

#include <bit>
#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo
{

// The object type of the application's JSON values. Keys keep their insertion
// order, exactly as nlohmann::ordered_map keeps them, because stored documents
// are written in that order. That map finds a key by scanning, which makes
// reading an object quadratic in its number of keys; this one adds, once an
// object has 32 keys or more, an open-addressing table of
// positions, so look-up and insertion stay constant time. Every change goes
// through the members below, which keep the table in step with the elements.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedOrderedMap : private nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>
{
    using Base = nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>;
    using Elements = typename Base::Container;

    static_assert(std::is_convertible_v<const Key&, std::string_view>, "keys must be text");

    template <class K>
    static constexpr bool isLookupKey = std::is_convertible_v<const K&, std::string_view>;

public:
    using key_type = Key;
    using mapped_type = T;
    using value_type = typename Elements::value_type;
    using size_type = typename Elements::size_type;
    using difference_type = typename Elements::difference_type;
    using allocator_type = Allocator;
    using reference = typename Elements::reference;
    using const_reference = typename Elements::const_reference;
    using pointer = typename Elements::pointer;
    using const_pointer = typename Elements::const_pointer;
    using iterator = typename Elements::iterator;
    using const_iterator = typename Elements::const_iterator;
    using reverse_iterator = typename Elements::reverse_iterator;
    using const_reverse_iterator = typename Elements::const_reverse_iterator;
    using key_compare = typename Base::key_compare;

    IndexedOrderedMap() = default;
    explicit IndexedOrderedMap(const Allocator& allocator) : Base(allocator) {}

    template <class InputIt>
    IndexedOrderedMap(InputIt first, InputIt last, const Allocator& allocator = Allocator()) : Base(allocator)
    {
        insert(first, last);
    }

    IndexedOrderedMap(std::initializer_list<value_type> init, const Allocator& allocator = Allocator())
        : Base(allocator)
    {
        insert(init.begin(), init.end());
    }

    using Base::begin;
    using Base::cbegin;
    using Base::cend;
    using Base::crbegin;
    using Base::crend;
    using Base::empty;
    using Base::end;
    using Base::get_allocator;
    using Base::max_size;
    using Base::rbegin;
    using Base::rend;
    using Base::size;

    template <class K, class V>
        requires isLookupKey<K>
    std::pair<iterator, bool> emplace(K&& key, V&& value)
    {
        if (const auto index = position(std::string_view(key)); index != absent)
            return { begin() + static_cast<difference_type>(index), false };
        Elements::emplace_back(std::forward<K>(key), std::forward<V>(value));
        indexLast();
        return { std::prev(end()), true };
    }

    std::pair<iterator, bool> insert(const value_type& value) { return emplace(value.first, value.second); }
    std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }

    template <class InputIt>
        requires std::input_iterator<InputIt>
    void insert(InputIt first, InputIt last)
    {
        for (; first != last; ++first)
            insert(*first);
    }

    T& operator[](const key_type& key) { return emplace(key, T {}).first->second; }
    T& operator[](key_type&& key) { return emplace(std::move(key), T {}).first->second; }

    template <class K>
        requires isLookupKey<K>
    T& operator[](K&& key)
    {
        return emplace(std::forward<K>(key), T {}).first->second;
    }

    template <class K>
        requires isLookupKey<K>
    const T& operator[](const K& key) const
    {
        return at(key);
    }

    template <class K>
        requires isLookupKey<K>
    T& at(const K& key)
    {
        if (const auto index = position(std::string_view(key)); index != absent)
            return (begin() + static_cast<difference_type>(index))->second;
        throw std::out_of_range("key not found");
    }

    template <class K>
        requires isLookupKey<K>
    const T& at(const K& key) const
    {
        if (const auto index = position(std::string_view(key)); index != absent)
            return (begin() + static_cast<difference_type>(index))->second;
        throw std::out_of_range("key not found");
    }

    template <class K>
        requires isLookupKey<K>
    iterator find(const K& key)
    {
        const auto index = position(std::string_view(key));
        return index == absent ? end() : begin() + static_cast<difference_type>(index);
    }

    template <class K>
        requires isLookupKey<K>
    const_iterator find(const K& key) const
    {
        const auto index = position(std::string_view(key));
        return index == absent ? end() : begin() + static_cast<difference_type>(index);
    }

    template <class K>
        requires isLookupKey<K>
    size_type count(const K& key) const
    {
        return position(std::string_view(key)) == absent ? 0 : 1;
    }

    template <class K>
        requires isLookupKey<K>
    size_type erase(const K& key)
    {
        const auto index = position(std::string_view(key));
        if (index == absent)
            return 0;
        erase(begin() + static_cast<difference_type>(index));
        return 1;
    }

    // Erasing shifts every later position, so the table is rebuilt: no worse
    // than the shifting of the elements it follows.
    iterator erase(iterator at)
    {
        const auto next = Base::erase(at);
        rebuildIndex();
        return next;
    }

    iterator erase(iterator first, iterator last)
    {
        const auto next = Base::erase(first, last);
        rebuildIndex();
        return next;
    }

    // Room for count keys: the elements are not moved and the table is not
    // rebuilt again until there are more.
    void reserve(size_type count)
    {
        Elements::reserve(count);
        if (count >= indexedFrom && slots.size() < std::bit_ceil(count * 2 + 1))
        {
            slots.assign(std::bit_ceil(count * 2 + 1), emptySlot);
            for (size_type at = 0; at < size(); ++at)
                place(at);
        }
    }

    void clear() noexcept
    {
        Base::clear();
        slots.clear();
    }

    friend bool operator==(const IndexedOrderedMap& a, const IndexedOrderedMap& b)
    {
        return a.elements() == b.elements();
    }

    friend auto operator<=>(const IndexedOrderedMap& a, const IndexedOrderedMap& b)
    {
        return a.elements() <=> b.elements();
    }

private:
    // Below this many keys a scan is as quick as hashing and costs no memory:
    // reading 40,000 clip records of 27 keys each took a fifth less time
    // without a table per record than with one from 12 keys.
    static constexpr size_type indexedFrom = 32;
    static constexpr std::uint32_t emptySlot = 0xFFFFFFFFu;
    static constexpr size_type absent = static_cast<size_type>(-1);

    const Elements& elements() const { return *this; }

    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view> {}(key); }

    std::string_view keyAt(size_type at) const
    {
        return std::string_view((begin() + static_cast<difference_type>(at))->first);
    }

    size_type position(std::string_view key) const
    {
        if (slots.empty())
        {
            for (size_type at = 0; at < size(); ++at)
                if (keyAt(at) == key)
                    return at;
            return absent;
        }
        const auto mask = slots.size() - 1;
        for (auto slot = hashOf(key) & mask;; slot = (slot + 1) & mask)
        {
            const auto stored = slots[slot];
            if (stored == emptySlot)
                return absent;
            if (keyAt(stored) == key)
                return stored;
        }
    }

    void place(size_type at)
    {
        const auto mask = slots.size() - 1;
        auto slot = hashOf(keyAt(at)) & mask;
        while (slots[slot] != emptySlot)
            slot = (slot + 1) & mask;
        slots[slot] = static_cast<std::uint32_t>(at);
    }

    // The table is kept at most half full; it doubles as the object grows.
    void rebuildIndex()
    {
        slots.clear();
        if (size() < indexedFrom)
            return;
        slots.assign(std::bit_ceil(size() * 2 + 1), emptySlot);
        for (size_type at = 0; at < size(); ++at)
            place(at);
    }

    void indexLast()
    {
        if (slots.empty() ? size() >= indexedFrom : size() * 2 > slots.size())
            rebuildIndex();
        else if (! slots.empty())
            place(size() - 1);
    }

    std::vector<std::uint32_t> slots;
};

} // namespace tramelo
