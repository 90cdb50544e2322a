// File arguments with cmd's wildcards, expanded as a POSIX shell would.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// Whether `name` matches the cmd wildcard `pattern` (* any run, ? one
// character), ASCII letters compared without case, as Windows names files.
bool matchesWildcard(std::u32string_view pattern, std::u32string_view name);

// File arguments with * or ? in their last part, expanded in name order.
// Options and what follows "--" as a plain name stay as they are. The first
// pattern that matches nothing is `unmatched`, for the command line to refuse.
struct Expanded {
    std::vector<std::string> args;
    std::optional<std::string> unmatched;
};
Expanded expandWildcards(const std::vector<std::string>& args);

}  // namespace tool
