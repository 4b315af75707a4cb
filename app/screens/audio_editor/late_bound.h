#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tramelo
{

// A field that gets its value once, after construction (the editor's
// services are made when the editor is initialised). Reading it earlier, or
// assigning it twice, is a programming error and throws.
template <typename T>
class LateBound
{
public:
    explicit LateBound(const char* fieldName) : name(fieldName) {}

    void assign(T value)
    {
        if (slot.has_value())
            throw std::logic_error(std::string(name) + " is assigned twice");
        slot.emplace(std::move(value));
    }

    bool isAssigned() const noexcept { return slot.has_value(); }

    T& get() { return checked(); }
    const T& get() const { return const_cast<LateBound*>(this)->checked(); }

private:
    T& checked()
    {
        if (! slot.has_value())
            throw std::logic_error(std::string(name) + " is read before the editor is initialised");
        return *slot;
    }

    const char* name;
    std::optional<T> slot;
};

} // namespace tramelo
