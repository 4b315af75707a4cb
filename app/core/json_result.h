#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tramelo
{

// The outcome of decoding outside data: a value, or a sentence that says
// what was wrong. Decoders never crash on a document; they answer this.
template <typename T>
class JsonResult
{
public:
    static JsonResult success(T value) { return JsonResult(std::in_place_index<0>, std::move(value)); }
    static JsonResult failure(std::string message) { return JsonResult(std::in_place_index<1>, std::move(message)); }

    bool ok() const noexcept { return state.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    const T& value() const& { return std::get<0>(state); }
    T&& value() && { return std::get<0>(std::move(state)); }
    const std::string& error() const { return std::get<1>(state); }

private:
    template <std::size_t I, typename V>
    JsonResult(std::in_place_index_t<I> tag, V&& v) : state(tag, std::forward<V>(v)) {}

    std::variant<T, std::string> state;
};

} // namespace tramelo
