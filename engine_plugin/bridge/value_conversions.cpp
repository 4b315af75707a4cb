/*
 * Translates values between the channel's EncodableValue and JUCE's var, String and File. The two
 * general converters test the held type in turn and recurse into containers, varToEncodable and
 * namedValuesToEncodableMap calling each other for nested objects. Text passes through
 * toJuceString on the way in, which throws on malformed UTF-8, and through toUtf8 on the way out;
 * a caller converting a list or a path must expect that exception too.
 */
#include "engine_plugin/bridge/value_conversions.h"

#include "embedding/common/strict_utf8.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace tramelo_engine
{

using tramelo::embedding::EncodableList;
using tramelo::embedding::EncodableMap;

std::optional<double> encodableToDouble(const EncodableValue& value)
{
    if (const auto* real = value.getIf<double>())
        return *real;
    if (const auto* i32 = value.getIf<std::int32_t>())
        return static_cast<double>(*i32);
    // Integers beyond 2^53 may round here, as a double has 53 bits of mantissa.
    if (const auto* i64 = value.getIf<std::int64_t>())
        return static_cast<double>(*i64);
    if (const auto* text = value.getIf<std::string>())
    {
        try
        {
            // stod ignores what follows the number, so "12.5 dB" gives 12.5. Text with no leading
            // number, such as "abc", throws invalid_argument, and one out of range, such as
            // "1e999", throws out_of_range; both end as nullopt.
            return std::stod(*text);
        }
        catch (const std::exception&)
        {
            return std::nullopt;
        }
    }
    // Booleans, null, lists and maps are not numbers here: true gives nullopt, not 1.0.
    return std::nullopt;
}

juce::var encodableToVar(const EncodableValue& value)
{
    if (const auto* flag = value.getIf<bool>())
        return juce::var(*flag);
    if (const auto* i32 = value.getIf<std::int32_t>())
        return juce::var(static_cast<int>(*i32));
    // The cast names JUCE's own 64-bit type, which can differ from std::int64_t (long long against
    // long), so that the var constructor is unambiguous.
    if (const auto* i64 = value.getIf<std::int64_t>())
        return juce::var(static_cast<juce::int64>(*i64));
    if (const auto* real = value.getIf<double>())
        return juce::var(*real);
    if (const auto* text = value.getIf<std::string>())
        return juce::var(toJuceString(*text));
    if (const auto* list = value.getIf<EncodableList>())
    {
        juce::Array<juce::var> items;
        items.ensureStorageAllocated(static_cast<int>(list->size()));
        // One malformed text anywhere in a nested list throws out of the whole conversion; an
        // unsupported item becomes a void entry, so the indexes of the others hold.
        for (const auto& item : *list)
            items.add(encodableToVar(item));
        return juce::var(items);
    }
    return {};
}

EncodableValue varToEncodable(const juce::var& value)
{
    if (value.isVoid())
        return {};
    if (value.isBool())
        return EncodableValue(static_cast<bool>(value));
    // The width follows the var's stored type, not its size: an int64 holding 5 goes out as
    // 64-bit, an int holding 5 as 32-bit.
    if (value.isInt())
        return EncodableValue(static_cast<std::int32_t>(static_cast<int>(value)));
    if (value.isInt64())
        return EncodableValue(static_cast<std::int64_t>(static_cast<juce::int64>(value)));
    if (value.isDouble())
        return EncodableValue(static_cast<double>(value));
    if (value.isString())
        return EncodableValue(toUtf8(value.toString()));
    if (const auto* array = value.getArray())
    {
        EncodableList list;
        list.reserve(static_cast<size_t>(array->size()));
        for (const auto& item : *array)
            list.push_back(varToEncodable(item));
        return EncodableValue(std::move(list));
    }
    if (auto* object = value.getDynamicObject())
        return namedValuesToEncodableMap(object->getProperties());
    return EncodableValue(toUtf8(value.toString()));
}

EncodableValue namedValuesToEncodableMap(const juce::NamedValueSet& values)
{
    EncodableMap map;
    for (const auto& entry : values)
        map[EncodableValue(toUtf8(entry.name.toString()))] = varToEncodable(entry.value);
    return EncodableValue(std::move(map));
}

// Builds a reply map per description in three passes whose order matters: fixed keys by emplace,
// then the remaining properties by emplace, which leaves existing keys alone, then choices by
// assignment, which replaces. An int "min" of 0 thus stays the double 0.0 from the first pass.
EncodableValue encodeParameterDescriptions(const std::vector<juce::NamedValueSet>& descriptions)
{
    EncodableList list;
    for (const auto& set : descriptions)
    {
        EncodableMap map;
        const auto put = [&map](const char* key, EncodableValue value) {
            map.emplace(EncodableValue(std::string(key)), std::move(value));
        };
        // These three keys are present in every map and hold text, even when the description lacks
        // them; "min", "max", "defaultValue" and "value" appear only when supplied.
        for (const char* key : { "id", "name", "type" })
            put(key, EncodableValue(toUtf8(set.getWithDefault(key, juce::String()).toString())));
        for (const char* key : { "min", "max" })
            if (set.contains(key))
                put(key, EncodableValue(static_cast<double>(set[key])));
        if (set.contains("default"))
            put("defaultValue", varToEncodable(set["default"]));
        if (set.contains("value"))
            put("value", varToEncodable(set["value"]));
        for (const auto& entry : set)
            map.emplace(EncodableValue(toUtf8(entry.name.toString())), varToEncodable(entry.value));
        // Choices are counted from 0 up to the first gap: with choice_0, choice_1 and choice_3,
        // the first two are rewritten as text and choice_3 keeps its converted value from the pass
        // above.
        for (int i = 0;; ++i)
        {
            const juce::Identifier choiceKey("choice_" + juce::String(i));
            if (! set.contains(choiceKey))
                break;
            map[EncodableValue(toUtf8(choiceKey.toString()))] = EncodableValue(toUtf8(set[choiceKey].toString()));
        }
        list.emplace_back(std::move(map));
    }
    return EncodableValue(std::move(list));
}

EncodableValue floatsToTypedList(const float* values, size_t count)
{
    // Copies count floats, so the caller's buffer may change or go once this returns.
    return EncodableValue(std::vector<float>(values, values + count));
}

EncodableValue floatsToTypedList(std::vector<float> values)
{
    return EncodableValue(std::move(values));
}

EncodableValue floatsToTypedList(const juce::Array<float>& values)
{
    return floatsToTypedList(values.begin(), static_cast<size_t>(values.size()));
}

EncodableValue stringsToEncodableList(const juce::StringArray& texts)
{
    EncodableList list;
    list.reserve(static_cast<size_t>(texts.size()));
    for (const auto& text : texts)
        list.emplace_back(toUtf8(text));
    return EncodableValue(std::move(list));
}

juce::String toJuceString(const std::string& utf8)
{
    // JUCE trusts its text to be UTF-8: a malformed lead byte makes trim and
    // friends read past the end. The exception is the call's error answer.
    if (! tramelo::isStrictUtf8(utf8) || utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::invalid_argument("Invalid UTF-8 in a text argument");
    return juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
}

std::string toUtf8(const juce::String& text)
{
    return text.toStdString();
}

juce::File fileFromUtf8Path(const std::string& path)
{
    const auto text = toJuceString(path);
    // A relative path gives an empty File instead of being handed to the File constructor, which
    // expects an absolute one.
    return juce::File::isAbsolutePath(text) ? juce::File(text) : juce::File();
}

} // namespace tramelo_engine
