// Printing rows of (code, English name, Chinese description) for people and scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

struct Row {
    std::int32_t code;
    std::string en;
    std::string cn;
};

enum class Format { Table, Tsv, Json };

// "table", "tsv" or "json"; nullopt for anything else.
std::optional<Format> parseFormat(std::string_view name);

// Columns a UTF-8 text takes on a terminal: CJK and other wide characters
// count two.
std::size_t displayWidth(std::string_view utf8);

// Line `line` of `bytes` as a terminal may show it under a finding, and a
// caret under character `column` of it: "  12 |     \"cn\": \"缺件”},\n     |          ^\n".
// What could act on a terminal (control characters, escapes, bytes that
// are not UTF-8) is shown as '?'; a long line is cut around the column.
std::string sourceWithCaret(std::string_view bytes, std::size_t line, std::size_t column);

// `n` bytes as lowercase hexadecimal, two digits each.
std::string hexOf(const unsigned char* bytes, std::size_t n);

// TSV cells cannot hold tabs or line breaks; they become spaces.
std::string tsvCell(const std::string& text);

// Rows of cells for a person, each column as wide as its widest cell (CJK
// counting two), two spaces before each, the last column as it is.
void printColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

// `codeName` heads the first column ("status" or "type").
void printRows(std::ostream& out, const std::vector<Row>& rows, Format format, const std::string& codeName);

}  // namespace tool
