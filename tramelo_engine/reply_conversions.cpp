/*
 * Turns a raw engine reply into the C++ type an operation asked for. Each conversion deals with
 * null first or passes it to the readers in reply_values, then refuses kinds that do not fit by
 * throwing EngineReplyTypeError. The list conversions get their elements through listOrFail and
 * check them one by one, so a single bad element fails the whole reply.
 */
#include "tramelo_engine/reply_conversions.h"

#include "tramelo_engine/engine_reply_type_error.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo::reply
{
namespace
{
[[noreturn]] void wrongType(const EncodableValue& value, const char* wanted)
{
    throw EngineReplyTypeError("expected " + std::string(wanted) + " reply, got " + kindName(value));
}
} // namespace

const EncodableList& listOrFail(const EncodableValue& value, std::optional<EncodableList>& widened)
{
    // The result refers either into the reply or into `widened`, so both must outlive its use.
    if (const auto* items = value.getIf<EncodableList>())
        return *items;
    widened = listItems(value);
    if (! widened.has_value())
        wrongType(value, "a list");
    return *widened;
}

bool flagOrFalse(const EncodableValue& value)
{
    if (value.isNull())
        return false;
    if (const auto* flag = value.getIf<bool>())
        return *flag;
    // Numbers are not read as flags: an integer 1 fails here.
    wrongType(value, "a flag");
}

int64_t integerReply(const EncodableValue& value, int64_t whenNull)
{
    // Reals are refused before integerOr is called, since integerOr would truncate them: a reply
    // of 7.0 fails instead of giving 7.
    if (value.is<double>() || (! value.isNull() && ! isNumber(value)))
        wrongType(value, "an integer");
    return integerOr(value, whenNull);
}

double realReply(const EncodableValue& value, double whenNull)
{
    if (! value.isNull() && ! isNumber(value))
        wrongType(value, "a real");
    return realOr(value, whenNull);
}

std::string textReply(const EncodableValue& value)
{
    return textOrEmpty(value);
}

std::vector<std::string> textListReply(const EncodableValue& value)
{
    std::vector<std::string> texts;
    if (value.isNull())
        return texts;
    std::optional<EncodableList> widened;
    for (const auto& item : listOrFail(value, widened))
    {
        // A null element fails too; only a null reply as a whole gives the empty list.
        const auto* text = item.getIf<std::string>();
        if (text == nullptr)
            wrongType(item, "a text list element");
        texts.push_back(*text);
    }
    return texts;
}

std::vector<double> realListReply(const EncodableValue& value)
{
    std::vector<double> reals;
    if (value.isNull())
        return reals;
    // Meter and analyser frames come as typed lists: widened in one pass,
    // without a boxed copy of every element.
    if (const auto* floats = value.getIf<std::vector<float>>())
        return std::vector<double>(floats->begin(), floats->end());
    if (const auto* doubles = value.getIf<std::vector<double>>())
        return *doubles;
    std::optional<EncodableList> widened;
    const auto& items = listOrFail(value, widened);
    reals.reserve(items.size());
    for (const auto& item : items)
    {
        // Null elements stop here, so the 0.0 passed to realOr below is never used.
        if (! isNumber(item))
            wrongType(item, "a number list element");
        reals.push_back(realOr(item, 0.0));
    }
    return reals;
}

std::vector<EncodableMap> mapListReply(const EncodableValue& value)
{
    std::vector<EncodableMap> maps;
    if (value.isNull())
        return maps;
    std::optional<EncodableList> widened;
    for (const auto& item : listOrFail(value, widened))
        maps.push_back(stringKeyedMap(item));
    return maps;
}

} // namespace tramelo::reply
