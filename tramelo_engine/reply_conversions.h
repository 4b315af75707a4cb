#pragma once

#include "embedding/encodable_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The reply conversions the operation tables share. A null reply gives the
// stated null value; a reply of another type fails with EngineReplyTypeError.
namespace tramelo::reply
{

bool flagOrFalse(const embedding::EncodableValue& value);
// Asked for as an integer: a real reply is of the wrong type.
int64_t integerReply(const embedding::EncodableValue& value, int64_t whenNull);
// Asked for as a real; an integer reply is widened rather than refused.
double realReply(const embedding::EncodableValue& value, double whenNull);
std::string textReply(const embedding::EncodableValue& value);
std::vector<std::string> textListReply(const embedding::EncodableValue& value);
// Every element must be a number.
std::vector<double> realListReply(const embedding::EncodableValue& value);
// Every element must be a map with text keys; each is copied.
std::vector<embedding::EncodableMap> mapListReply(const embedding::EncodableValue& value);

// The elements of a list reply: a plain list is read in place (the meter poll
// runs many times a second), a typed number list is widened into `widened`.
// Any other kind fails with "expected a list reply".
const embedding::EncodableList& listOrFail(const embedding::EncodableValue& value,
                                           std::optional<embedding::EncodableList>& widened);

} // namespace tramelo::reply
