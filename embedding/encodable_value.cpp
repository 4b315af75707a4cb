/*
 * Gives EncodableValue one total order, which EncodableMap relies on for its keys. The three-way
 * operator compares kinds first and then visits the left value, sending scalars, sequences and
 * maps to the helpers above it. Lists and maps come back to the same operator for their elements,
 * so nested values are ordered recursively, and equality is derived from it.
 */
#include "embedding/encodable_value.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <type_traits>

namespace tramelo::embedding
{
namespace
{
// IEEE 754 total order: flipping the magnitude bits of negatives makes the
// bit patterns compare as signed integers.
template <typename Float>
std::strong_ordering compareTotal(Float a, Float b) noexcept
{
    using Bits = std::conditional_t<sizeof(Float) == 8, int64_t, int32_t>;
    constexpr Bits magnitude = std::numeric_limits<Bits>::max();
    auto key = [](Float f) noexcept {
        const Bits bits = std::bit_cast<Bits>(f);
        // For a float, -0.0 has the smallest integer as its bits and gets key -1, just below 0.0
        // with key 0. Without the flip, -2.0 would sort above -1.0.
        return bits < 0 ? static_cast<Bits>(bits ^ magnitude) : bits;
    };
    return key(a) <=> key(b);
}

template <typename T>
std::strong_ordering compareElement(const T& a, const T& b) noexcept
{
    if constexpr (std::is_floating_point_v<T>)
        return compareTotal(a, b);
    else
        return a <=> b;
}

template <typename Sequence>
std::strong_ordering compareSequence(const Sequence& a, const Sequence& b) noexcept
{
    // Where one sequence is the start of the other, the shorter sorts first.
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                  [](const auto& x, const auto& y) { return compareElement(x, y); });
}

std::strong_ordering compareEntries(const EncodableMap::value_type& a, const EncodableMap::value_type& b) noexcept
{
    if (const auto byKey = a.first <=> b.first; byKey != 0)
        return byKey;
    return a.second <=> b.second;
}
} // namespace

std::strong_ordering operator<=>(const EncodableValue& a, const EncodableValue& b) noexcept
{
    if (const auto byKind = a.kindIndex() <=> b.kindIndex(); byKind != 0)
        return byKind;

    return std::visit(
        [&b](const auto& left) -> std::strong_ordering {
            using T = std::decay_t<decltype(left)>;
            // The kinds are equal here and no type occurs twice in Storage, so getIf cannot return
            // null.
            const T& right = *b.getIf<T>();
            if constexpr (std::is_same_v<T, std::monostate>)
                return std::strong_ordering::equal;
            else if constexpr (std::is_same_v<T, EncodableMap>)
                return std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(), right.end(), compareEntries);
            else if constexpr (std::is_arithmetic_v<T>)
                return compareElement(left, right);
            else if constexpr (std::is_same_v<T, std::string>)
                return left.compare(right) <=> 0;
            else
                return compareSequence(left, right);
        },
        a.variant());
}

bool operator==(const EncodableValue& a, const EncodableValue& b) noexcept
{
    return (a <=> b) == 0;
}

} // namespace tramelo::embedding
