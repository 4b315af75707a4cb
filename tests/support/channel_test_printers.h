/*
 * Prints channel values and method replies as short tagged text, so that a failed comparison shows
 * type as well as content: an int32 7 reads i32:7 and an int64 7 reads i64:7. Both PrintTo
 * overloads go through describeValue, which calls itself for the elements of lists and maps.
 */
#pragma once

#include "embedding/encodable_value.h"
#include "embedding/method_reply.h"

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

// Readable failure output for channel values (found by GoogleTest through ADL).
namespace tramelo::embedding
{

// The budget limits each container separately and passes unchanged to nested ones, so a list of 40
// lists can still print 1600 elements.
inline void describeValue(std::ostream& out, const EncodableValue& value, int budget = 40)
{
    auto sequence = [&out, budget](const char* tag, const auto& elements, auto&& describe) {
        out << tag << elements.size() << "[";
        int shown = 0;
        for (const auto& element : elements)
        {
            // The count rises after the comparison: with a budget of 40, exactly 40 elements print
            // in full, and a 41st prints the ellipsis instead. The tag before the bracket still
            // gives the true size.
            if (shown++ == budget)
            {
                out << " ...";
                break;
            }
            out << (shown > 1 ? ", " : "");
            describe(element);
        }
        out << "]";
    };
    // Strings over 40 bytes are cut and followed by their full length, as in ...(50). In the last
    // branch, unary plus promotes byte elements to int, so they print as numbers and not
    // characters.
    std::visit(
        [&](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                out << "null";
            else if constexpr (std::is_same_v<T, bool>)
                out << (held ? "true" : "false");
            else if constexpr (std::is_same_v<T, int32_t>)
                out << "i32:" << held;
            else if constexpr (std::is_same_v<T, int64_t>)
                out << "i64:" << held;
            else if constexpr (std::is_same_v<T, double>)
                out << "f64:" << held;
            else if constexpr (std::is_same_v<T, std::string>)
                out << "\"" << (held.size() > 40 ? held.substr(0, 40) + "...(" + std::to_string(held.size()) + ")" : held) << "\"";
            else if constexpr (std::is_same_v<T, EncodableList>)
                sequence("list", held, [&](const EncodableValue& element) { describeValue(out, element, budget); });
            else if constexpr (std::is_same_v<T, EncodableMap>)
                sequence("map", held, [&](const auto& entry) {
                    describeValue(out, entry.first, budget);
                    out << ": ";
                    describeValue(out, entry.second, budget);
                });
            else
                sequence("typed", held, [&](const auto& element) { out << +element; });
        },
        value.variant());
}

inline void PrintTo(const EncodableValue& value, std::ostream* out)
{
    describeValue(*out, value);
}

inline void PrintTo(const MethodReply& reply, std::ostream* out)
{
    switch (reply.kind)
    {
        case MethodReply::Kind::success:
            *out << "success(";
            describeValue(*out, reply.value);
            *out << ")";
            return;
        case MethodReply::Kind::error:
            *out << "error(" << reply.errorCode << ", " << reply.errorMessage.value_or("<null>") << ", ";
            describeValue(*out, reply.errorDetails);
            *out << ")";
            return;
        case MethodReply::Kind::notImplemented:
            *out << "notImplemented";
            return;
    }
}

} // namespace tramelo::embedding
