#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tramelo::embedding
{

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
// Ordered by EncodableValue's total order, so any value can be a key.
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// A value of the standard message codec. Int32, int64 and double are distinct
// kinds: the engine's argument readers tell them apart, so no widening happens
// on the way through.
class EncodableValue
{
public:
    using Storage = std::variant<std::monostate,
                                 bool,
                                 int32_t,
                                 int64_t,
                                 double,
                                 std::string,
                                 std::vector<uint8_t>,
                                 std::vector<int32_t>,
                                 std::vector<int64_t>,
                                 std::vector<float>,
                                 std::vector<double>,
                                 EncodableList,
                                 EncodableMap>;

    EncodableValue() noexcept = default;
    EncodableValue(std::nullptr_t) noexcept {}
    EncodableValue(std::monostate) noexcept {}
    EncodableValue(bool value) noexcept : storage(value) {}
    EncodableValue(int32_t value) noexcept : storage(value) {}
    EncodableValue(int64_t value) noexcept : storage(value) {}
    EncodableValue(long long value) noexcept : storage(static_cast<int64_t>(value)) {}
    EncodableValue(double value) noexcept : storage(value) {}
    // Without these a string literal would silently pick the bool constructor.
    EncodableValue(const char* value) : storage(std::string(value)) {}
    EncodableValue(std::string_view value) : storage(std::string(value)) {}
    EncodableValue(std::string value) noexcept : storage(std::move(value)) {}
    EncodableValue(std::vector<uint8_t> value) noexcept : storage(std::move(value)) {}
    EncodableValue(std::vector<int32_t> value) noexcept : storage(std::move(value)) {}
    EncodableValue(std::vector<int64_t> value) noexcept : storage(std::move(value)) {}
    EncodableValue(std::vector<float> value) noexcept : storage(std::move(value)) {}
    EncodableValue(std::vector<double> value) noexcept : storage(std::move(value)) {}
    EncodableValue(EncodableList value) noexcept : storage(std::move(value)) {}
    EncodableValue(EncodableMap value) noexcept : storage(std::move(value)) {}

    bool isNull() const noexcept { return std::holds_alternative<std::monostate>(storage); }

    template <typename T>
    bool is() const noexcept
    {
        return std::holds_alternative<T>(storage);
    }

    // Null when the value holds another kind.
    template <typename T>
    const T* getIf() const noexcept
    {
        return std::get_if<T>(&storage);
    }

    template <typename T>
    T* getIf() noexcept
    {
        return std::get_if<T>(&storage);
    }

    // Throws std::bad_variant_access when the value holds another kind.
    template <typename T>
    const T& as() const
    {
        return std::get<T>(storage);
    }

    const Storage& variant() const noexcept { return storage; }
    size_t kindIndex() const noexcept { return storage.index(); }

    // Total order: by kind first, then by value; doubles by IEEE total order,
    // so NaN keys cannot break a map's ordering. Equality agrees with it
    // (-0.0 and 0.0 differ, a NaN equals itself bit for bit).
    friend std::strong_ordering operator<=>(const EncodableValue& a, const EncodableValue& b) noexcept;
    friend bool operator==(const EncodableValue& a, const EncodableValue& b) noexcept;

private:
    Storage storage;
};

// A std::get_if-style helper for call sites that read better without members.
template <typename T>
const T* getIf(const EncodableValue& value) noexcept
{
    return value.getIf<T>();
}

} // namespace tramelo::embedding
