#pragma once

#include "app/l10n/l10n_entry.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tramelo
{

// A translation table: per language ("en", "ko", "ja") a hash map from the
// English source text to its translation; the English map holds every key.
// Built once from constant rows; the rows must outlive the table.
class L10nTable
{
public:
    explicit L10nTable(std::initializer_list<std::span<const L10nEntry>> sections);

    // The translation of the text in the language's map, if that map has it.
    std::optional<std::string_view> find(std::string_view languageCode, std::string_view text) const;

    // English texts listed more than once; a later row never replaces an earlier one.
    const std::vector<std::string_view>& repeatedKeys() const noexcept { return repeated; }

    // No text longer than this is a key.
    std::size_t longestKeySize() const noexcept { return longestKey; }

    // Every row, in the order of the sections.
    const std::vector<L10nEntry>& entries() const noexcept { return rows; }

    // The application's two tables, consulted in this order.
    static const L10nTable& supplementary();
    static const L10nTable& general();

    // The lookup order: the supplementary map of the language, the general map
    // of the language, then the general English map. None when all miss.
    static std::optional<std::string_view> lookUp(const L10nTable& supplementaryTable, const L10nTable& generalTable,
                                                  std::string_view languageCode, std::string_view text);

private:
    using Map = std::unordered_map<std::string_view, std::string_view>;
    const Map* mapFor(std::string_view languageCode) const noexcept;

    std::vector<L10nEntry> rows;
    std::vector<std::string_view> repeated;
    // No text longer than this is a key: a long text is answered without hashing it.
    std::size_t longestKey = 0;
    Map english;
    Map korean;
    Map japanese;
};

} // namespace tramelo
