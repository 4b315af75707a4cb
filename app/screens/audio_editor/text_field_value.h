#pragma once

#include <cstddef>
#include <string>

namespace tramelo
{

// What an editable text field shows: its text and its selection, as
// offsets in UTF-16 units (the field's own count of characters). A
// collapsed selection is the cursor.
struct TextFieldValue
{
    std::string text;
    std::size_t selectionBase = 0;
    std::size_t selectionExtent = 0;

    bool operator==(const TextFieldValue&) const = default;
};

} // namespace tramelo
