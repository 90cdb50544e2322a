// cmd's wildcards, which it leaves to the program.
#include "wildcards.h"

#include <algorithm>
#include <system_error>

#include "files.h"

namespace tool {

namespace fs = std::filesystem;

// Greedy match that remembers only the latest star, so it needs no recursion. Case is folded for A
// to Z alone; other letters must match exactly.
bool matchesWildcard(std::u32string_view pattern, std::u32string_view name) {
    const auto lower = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; };
    std::size_t p = 0, n = 0, star = std::u32string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || lower(pattern[p]) == lower(name[n]))) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            // The star first stands for nothing; `resume` marks where the name continues after it.
            star = p++, resume = n;
        } else if (star != std::u32string_view::npos) {
            // On a mismatch the star takes one more character and the rest is retried: "*.json" on
            // "a.b.json" fails at "b", then matches from the second dot.
            p = star + 1, n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

Expanded expandWildcards(const std::vector<std::string>& args) {
    Expanded out;
    bool optionsEnded = false;
    for (const auto& a : args) {
        const fs::path p = pathOf(a);
        const std::string last = p.filename().u8string();
        // Wildcards count only in the last path component. "--" itself lands here and is kept, and
        // what follows it passes through unexpanded.
        if (optionsEnded || a.empty() || a[0] == '-' || last.find_first_of("*?") == std::string::npos) {
            optionsEnded = optionsEnded || a == "--";
            out.args.push_back(a);
            continue;
        }
        const std::u32string pattern = p.filename().u32string();
        const fs::path folder = p.parent_path();
        std::vector<std::string> found;
        std::error_code ec;
        for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
             it.increment(ec))
            if (matchesWildcard(pattern, it->path().filename().u32string()))
                found.push_back((folder / it->path().filename()).u8string());
        if (found.empty()) {
            // An unreadable folder ends here too. The pattern is dropped from the arguments, and
            // only the first such one is reported.
            if (!out.unmatched) out.unmatched = a;
            continue;
        }
        // Directory order is unspecified; sorting each pattern's matches keeps the result
        // repeatable.
        std::sort(found.begin(), found.end());
        out.args.insert(out.args.end(), found.begin(), found.end());
    }
    return out;
}

}  // namespace tool
