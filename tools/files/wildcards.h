// File arguments with cmd's wildcards, expanded as a POSIX shell would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool {

// Whether `name` matches the cmd wildcard `pattern` (* any run, ? one
// character), ASCII letters compared without case, as Windows names files.
bool matchesWildcard(std::u32string_view pattern, std::u32string_view name);

// File arguments with * or ? in their last part, expanded in name order;
// one that matches nothing is a usage error naming it. Options and what
// follows "--" as a plain name stay as they are.
std::vector<std::string> expandWildcards(const std::vector<std::string>& args);

}  // namespace tool
