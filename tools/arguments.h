// Numbers on the command line.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "messages.h"

namespace tool {

// A 32-bit signed integer and nothing else: "-3", "12".
inline std::optional<std::int32_t> parseCode(std::string_view text) {
    std::int32_t value = 0;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that does not fit, so "12x" is caught by ptr != end;
    // 2147483648 is caught by ec as out of range. A leading plus sign is refused too.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

inline std::vector<std::int32_t> parseCodes(const std::vector<std::string>& texts) {
    std::vector<std::int32_t> codes;
    for (const auto& t : texts) {
        const auto code = parseCode(t);
        // One bad text ends the whole list, so a caller never gets part of the codes.
        if (!code) throw Usage{say<Msg::NotInteger>(t)};
        codes.push_back(*code);
    }
    return codes;
}

}  // namespace tool
