// Naming files made up from a seed, the same on every platform, and their
// mutations: hostile input for the tests that compare two readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace generated {

// A small deterministic generator (the same sequence on every platform).
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    // Steps the state modulo 2^64, then returns its top 31 bits, since the low bits of such a
    // generator repeat after short cycles.
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // n must not be 0, as the remainder would be undefined.
    std::size_t below(std::size_t n) { return next() % n; }
    // Draws from 0 to 99, so chance(0) is never true and chance(100) always is.
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    std::uint64_t state_;
};

// Declared early because entry() and value() call each other.
inline std::string value(Rng& rng, int depth);

inline std::string text(Rng& rng) {
    const char* const texts[] = {R"("Tombstone")",    R"("立碑")",    R"("")", R"("a\"b\\c\u7acb\n")",
                                 R"("\ud83d\ude00")", "\"\xff\xfe\"", "\"x\"", R"("\u0000")"};
    return rng.pick(texts);
}

inline std::string scalar(Rng& rng) {
    // Includes numbers past the limits: 1e400 overflows a double, and -9223372036854775809 is one
    // below the smallest 64-bit integer.
    const char* const scalars[] = {
        "null", "true", "false", "0", "-1", "12.5e3", "1e400", "18446744073709551615", "-9223372036854775809", "\"7\""};
    return rng.chance(40) ? text(rng) : rng.pick(scalars);
}

// An entry-like object: "en", "cn" and other members of any type, repeated at times.
inline std::string entry(Rng& rng, int depth) {
    // The last name decodes to "en" too, so a repeated member can be spelled two ways.
    const char* const names[] = {"\"en\"", "\"cn\"", "\"en\"", "\"cn\"", "\"EN\"", "\"id\"", "\"e\\u006e\""};
    std::string out = "{";
    const std::size_t n = rng.below(5);
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += rng.chance(90) ? ", " : ",\n  ";
        out += rng.pick(names);
        out += ": ";
        out += rng.chance(70) ? text(rng) : value(rng, depth + 1);
    }
    return out + "}";
}

inline std::string value(Rng& rng, int depth) {
    // Ends the recursion: a container at depth 4 asks for members at depth 5, which are always
    // scalars.
    if (depth > 4) return scalar(rng);
    switch (rng.below(4)) {
    case 0: return entry(rng, depth);
    case 1: {
        std::string out = "[";
        // n is drawn once, before the loop; drawing it in the condition would change the limit on
        // every pass.
        for (std::size_t i = 0, n = rng.below(4); i < n; ++i) out += (i ? ", " : "") + value(rng, depth + 1);
        return out + "]";
    }
    default: return scalar(rng);
    }
}

inline std::string namingFile(Rng& rng) {
    const char* const keys[] = {"\"7\"",  "\"-2\"", "\"0\"",   "\"1\"",  "\"2147483647\"", "\"07\"",
                                "\"+7\"", "\" 7\"", "\"7.0\"", "\"-0\"", "\"seven\"",      "\"\\u0037\""};
    std::string out = rng.chance(10) ? "\xef\xbb\xbf" : "";
    if (rng.chance(10)) {
        out += value(rng, 0);  // not an object at the top
    } else {
        out += "{";
        for (std::size_t i = 0, n = rng.below(8); i < n; ++i) {
            if (i) out += ",\n";
            out += rng.pick(keys);
            out += ": ";
            out += rng.chance(75) ? entry(rng, 1) : value(rng, 1);
        }
        out += "}";
    }
    if (rng.chance(15)) out += rng.chance(50) ? " {\"7\": {\"en\": \"after\"}}" : " trailing";
    return out;
}

inline std::string mutate(Rng& rng, std::string bytes) {
    // Returns before any draw, because below(0) would divide by zero.
    if (bytes.empty()) return bytes;
    switch (rng.below(3)) {
    // The new length is below the old one, so at least one byte goes: 10 bytes become 0 to 9.
    case 0: bytes.resize(rng.below(bytes.size())); break;  // cut off
    case 1: bytes[rng.below(bytes.size())] ^= static_cast<char>(1u << rng.below(8)); break;
    default: bytes.insert(rng.below(bytes.size() + 1), 1, static_cast<char>(rng.below(256))); break;
    }
    return bytes;
}

}  // namespace generated
