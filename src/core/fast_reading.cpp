// The fast reading of a naming file, in two stages. The first takes the
// shape nearly every naming file has 64 bytes at a time (BlockReader); the
// second is one validating pass over the bytes in memory that picks the
// entry as it goes. Strings, where nearly all of a naming file's bytes are,
// are scanned 16 bytes at a time for the few bytes that need a look (quote,
// backslash, control, non-ASCII); the rest is a small state machine. Neither
// may ever accept what the JSON library rejects: wherever their rules would
// need more care than naming files deserve (exponents, very long numbers,
// deep nesting, a top-level value that is no object) they give up, and the
// caller reads the bytes again with the JSON library.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#  include <emmintrin.h>
#  include <immintrin.h>  // _addcarry_u64
#  define PCBTRANS_SSE2 1
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#  include <intrin.h>
#endif

#include "core/entry_picker.h"
#include "core/naming.h"

namespace pcbtrans::detail {
namespace {

using nlohmann::json;

// Far deeper than any naming file; a deeper one takes the JSON library's road.
constexpr std::size_t kMaxDepth = 64;
// The longest number taken here: with no exponent, 300 digits cannot reach
// beyond double, which the JSON library refuses.
constexpr std::ptrdiff_t kMaxNumberText = 300;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits at `p`, or -1.
long hex4(const char* p) {
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hexValue(p[i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Past the number RFC 8259 writes at `p`, up to an exponent (which the
// caller judges), or nullptr.
const char* pastNumber(const char* p) {
    if (*p == '-') ++p;
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        while (isDigit(*p)) ++p;
    } else {
        return nullptr;
    }
    if (*p == '.') {
        if (!isDigit(*++p)) return nullptr;
        while (isDigit(*p)) ++p;
    }
    return p;
}

// The JSON library's type of a number written without an exponent.
json::value_t numberType(std::string_view written) {
    return written.find('.') != std::string_view::npos ? json::value_t::number_float
           : written[0] == '-'                         ? json::value_t::number_integer
                                                       : json::value_t::number_unsigned;
}

#if PCBTRANS_SSE2
// The place of the lowest bit set in `bits`, which are not all zero.
int lowestBit(std::uint64_t bits) {
#  if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward64(&index, bits);
    return static_cast<int>(index);
#  else
    return __builtin_ctzll(bits);
#  endif
}
#endif

// The first byte at or after `p` that a string's scan must look at: '"',
// '\\', a control character (the padding's NUL among them) or a byte of a
// non-ASCII character.
const char* nextSpecial(const char* p) {
#if PCBTRANS_SSE2
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (;; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed: a byte of 0x80 and above is below 0x20 too.
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                          _mm_cmplt_epi8(v, space));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (bits != 0) return p + lowestBit(bits);
    }
#else
    for (;; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    }
#endif
}

// Past one well-formed UTF-8 character at `p` (a byte of 0x80 or above), as
// the JSON library's reader takes it (Unicode's table 3-7), or nullptr.
const char* pastCharacter(const char* p) {
    const auto lead = static_cast<unsigned char>(p[0]);
    int more;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return nullptr;
    }
    for (int i = 1; i <= more; ++i, lo = 0x80, hi = 0xBF) {
        const auto c = static_cast<unsigned char>(p[i]);  // the padding's NUL fails here
        if (c < lo || c > hi) return nullptr;
    }
    return p + 1 + more;
}

// Past one escape at `p` (its backslash), as the JSON library takes it, or
// nullptr; a \u escape of a surrogate must be a high one followed by a low
// one.
const char* pastEscape(const char* p) {
    switch (p[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': return p + 2;
    case 'u': break;
    default: return nullptr;
    }
    const long unit = hex4(p + 2);
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return nullptr;
    if (unit < 0xD800 || unit > 0xDBFF) return p + 6;
    if (p[6] != '\\' || p[7] != 'u') return nullptr;
    const long low = hex4(p + 8);
    return low >= 0xDC00 && low <= 0xDFFF ? p + 12 : nullptr;
}

void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The text of a string whose escapes were found well-formed already.
std::string unescaped(const char* p, const char* end) {
    std::string out;
    out.reserve(static_cast<std::size_t>(end - p));
    while (p < end) {
        if (*p != '\\') {
            out += *p++;
            continue;
        }
        const char c = p[1];
        if (c != 'u') {
            out += c == 'b' ? '\b' : c == 'f' ? '\f' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
            p += 2;
            continue;
        }
        unsigned long cp = static_cast<unsigned long>(hex4(p + 2));
        p += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<unsigned long>(hex4(p + 2)) - 0xDC00);
            p += 6;
        }
        appendUtf8(out, cp);
    }
    return out;
}

class FastParser {
public:
    FastParser(const PaddedBytes& bytes, const std::string& key)
        : begin_(bytes.data()), end_(bytes.data() + bytes.size()), track_(key) {}

    std::optional<Entry>& entry() { return track_.entry(); }

    // Whether the first value is an object that the JSON library would read
    // as it is read here.
    bool run() {
        const char* p = begin_;
        if (end_ - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;  // as the JSON library skips it
        p = skipSpace(p);
        if (*p != '{') return false;

        enum class Next { Value, Key, After } next = Next::Value;
        for (;;) {
            switch (next) {
            case Next::Value:
                next = Next::After;  // but for a container that is not empty
                switch (*p) {
                case '{':
                    if (!open(json::value_t::object)) return false;
                    p = skipSpace(p + 1);
                    if (*p == '}')
                        p = close(p + 1);
                    else
                        next = Next::Key;
                    break;
                case '[':
                    if (!open(json::value_t::array)) return false;
                    p = skipSpace(p + 1);
                    if (*p == ']')
                        p = close(p + 1);
                    else
                        next = Next::Value;
                    break;
                case '"': p = stringValue(p); break;
                case 't': p = literal(p, "true", json::value_t::boolean); break;
                case 'f': p = literal(p, "false", json::value_t::boolean); break;
                case 'n': p = literal(p, "null", json::value_t::null); break;
                default: p = number(p); break;
                }
                if (p == nullptr) return false;
                break;
            case Next::Key:
                if (*p != '"' || (p = key(p)) == nullptr) return false;
                p = skipSpace(p);
                if (*p != ':') return false;
                p = skipSpace(p + 1);
                next = Next::Value;
                break;
            case Next::After:
                if (depth_ == 0) return true;  // the first value is complete; nothing after it is read
                p = skipSpace(p);
                if (*p == ',') {
                    p = skipSpace(p + 1);
                    next = inArray() ? Next::Value : Next::Key;
                } else if (*p == (inArray() ? ']' : '}')) {
                    p = close(p + 1);
                } else {
                    return false;
                }
                break;
            }
        }
    }

private:
    static const char* skipSpace(const char* p) {
        while (isSpace(*p)) ++p;
        return p;
    }

    bool inArray() const { return (arrays_ >> (depth_ - 1)) & 1; }

    bool open(json::value_t type) {
        if (depth_ == kMaxDepth) return false;
        track_.open(type);
        const std::uint64_t bit = std::uint64_t{1} << depth_;
        arrays_ = type == json::value_t::array ? arrays_ | bit : arrays_ & ~bit;
        ++depth_;
        return true;
    }
    const char* close(const char* p) {
        track_.close();
        --depth_;
        return p;
    }

    // Past the closing quote of the string whose opening quote is at `p`, or
    // nullptr; `escaped` tells whether it holds an escape.
    const char* scanString(const char* p, bool& escaped) const {
        escaped = false;
        for (p = nextSpecial(p + 1);; p = nextSpecial(p)) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') return p + 1;
            if (c == '\\') {
                escaped = true;
                p = pastEscape(p);
            } else if (c >= 0x80) {
                do p = pastCharacter(p);
                while (p != nullptr && static_cast<unsigned char>(*p) >= 0x80);
            } else {
                return nullptr;  // a control character, or the end
            }
            if (p == nullptr) return nullptr;
        }
    }

    const char* key(const char* p) {
        bool escaped;
        const char* end = scanString(p, escaped);
        if (end == nullptr || !track_.keyMatters()) return end;
        if (escaped)
            track_.key(unescaped(p + 1, end - 1));
        else
            track_.key(std::string_view(p + 1, static_cast<std::size_t>(end - 1 - (p + 1))));
        return end;
    }

    const char* stringValue(const char* p) {
        bool escaped;
        const char* end = scanString(p, escaped);
        if (end == nullptr) return nullptr;
        if (auto* t = track_.target())
            *t = escaped ? json(unescaped(p + 1, end - 1)) : json(std::string(p + 1, end - 1));
        return end;
    }

    const char* literal(const char* p, const char* word, json::value_t type) {
        const std::size_t n = std::strlen(word);
        if (std::memcmp(p, word, n) != 0) return nullptr;  // the padding never matches
        scalar(type);
        return p + n;
    }

    // A number as RFC 8259 writes it, without an exponent and at most
    // kMaxNumberText long; what follows it is checked by the caller's next
    // step (a digit after a leading zero is a syntax error there).
    const char* number(const char* p) {
        const char* start = p;
        p = pastNumber(p);
        if (p == nullptr || *p == 'e' || *p == 'E' || p - start > kMaxNumberText) return nullptr;
        scalar(numberType(std::string_view(start, static_cast<std::size_t>(p - start))));
        return p;
    }

    void scalar(json::value_t type) {
        if (auto* t = track_.target()) *t = json(type);  // only the type matters: the lookup wants strings
    }

    const char* begin_;
    const char* end_;
    EntryTrack track_;
    std::size_t depth_ = 0;
    std::uint64_t arrays_ = 0;  // bit d: the container at depth d + 1 is an array
};

#if PCBTRANS_SSE2
// The reading of the shape naming files have, 64 bytes at a time with no
// walk from token to token: a top-level object whose members are strings,
// numbers of digits, literals or objects of those, with no escape and no
// array. Per block: which bytes are quotes, white space, braces, colons,
// commas, digits or other characters of a number or literal; which are
// inside strings (a prefix XOR of the quotes); and from these the grammar,
// by each token's successor (an addition carries a token's bit across the
// gap to the next token). Entry braces must alternate, which keeps the
// depth at one or two. It gives up on anything else, and the token walk
// reads it.
class BlockReader {
public:
    BlockReader(const PaddedBytes& bytes, const std::string& key) : p_(bytes.data()), n_(bytes.size()), key_(key) {}

    // Whether the bytes have the shape and are valid JSON; `found` is then
    // the opening quote of the last top-level member named `key`, if any.
    bool run(std::optional<std::size_t>& found) {
        if (key_.size() > 14) return false;  // no lookup key is longer
        std::size_t first = 0;
        bom_ = n_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0;  // which the JSON library skips
        if (bom_) first = 3;
        while (first < n_ && isSpace(p_[first])) ++first;
        if (first >= n_ || p_[first] != '{') return false;
        first_ = first;
        char needle[16] = {};
        std::memcpy(needle, key_.data(), key_.size());
        needle[key_.size()] = '"';
        needle_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(needle));
        needleBits_ = (1u << (key_.size() + 1)) - 1;
        // Up to the block where the top-level object ends: the JSON library
        // reads nothing after it either.
        std::size_t at = 0;
        for (; !ended_ && n_ - at >= 64; at += 64)
            if (!block<true>(at, found)) return false;
        if (!ended_ && at < n_ && !block<false>(at, found)) return false;
        return ended_;
    }

private:
    static std::uint64_t bits(__m128i a, __m128i b, __m128i c, __m128i d) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
               static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
               static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
               static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
    }
    static std::uint64_t prefixXor(std::uint64_t x) {
        x ^= x << 1, x ^= x << 2, x ^= x << 4, x ^= x << 8, x ^= x << 16, x ^= x << 32;
        return x;
    }
    static std::uint64_t all(std::uint64_t top) {
        return static_cast<std::uint64_t>(-static_cast<std::int64_t>(top >> 63));
    }

    // The tokens right after those of `x` among the tokens `t`: each bit
    // moved one place on, then carried over the gap to the next token,
    // across blocks by `shifted` and `carry`.
    struct Successors {
        std::uint64_t shifted = 0;
        unsigned char carry = 0;
        std::uint64_t of(std::uint64_t x, std::uint64_t t) {
            const std::uint64_t gaps = ~t;
            const std::uint64_t moved = x << 1 | shifted;
            shifted = x >> 63;
            unsigned long long total;
            carry = _addcarry_u64(carry, gaps, moved & gaps, &total);
            return (total | moved) & t;
        }
    };

    // The block at `at`: 64 bytes of the file when `whole`, else its last
    // ones (the padding after them is no part of it).
    template <bool whole>
    bool block(std::size_t at, std::optional<std::size_t>& found) {
        const char* b = p_ + at;
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 32));
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 48));
        // The bits of the 64 bytes for which `test` holds, byte by byte.
        const auto where = [&](auto test) { return bits(test(v0), test(v1), test(v2), test(v3)); };
        const auto is = [](char c) { return [k = _mm_set1_epi8(c)](__m128i v) { return _mm_cmpeq_epi8(v, k); }; };
        // Whether `test` holds for any of the 64 bytes.
        const auto any = [&](auto test) {
            return _mm_movemask_epi8(
                       _mm_or_si128(_mm_or_si128(test(v0), test(v1)), _mm_or_si128(test(v2), test(v3)))) != 0;
        };
        // '[', '\\' and ']', next to each other: escapes and arrays are not
        // this shape, though a text may hold a bracket.
        const __m128i afterZ = _mm_set1_epi8('Z'), beforeCaret = _mm_set1_epi8('^');
        std::uint64_t brackets = 0;
        const auto bracketOrEscape = [&](__m128i v) {
            return _mm_and_si128(_mm_cmpgt_epi8(v, afterZ), _mm_cmplt_epi8(v, beforeCaret));
        };
        if (any(bracketOrEscape)) {
            if (any(is('\\'))) return false;
            brackets = where(bracketOrEscape);
        }
        const std::uint64_t live = whole ? ~std::uint64_t{0} : (std::uint64_t{1} << (n_ - at)) - 1;
        std::uint64_t high = bits(v0, v1, v2, v3) & live;
        const __m128i below20 = _mm_set1_epi8(0x20), sp = _mm_set1_epi8(' '), lf = _mm_set1_epi8('\n'),
                      tab = _mm_set1_epi8('\t'), cr = _mm_set1_epi8('\r'), zero = _mm_set1_epi8('0' - 1),
                      nine = _mm_set1_epi8('9' + 1);
        // Signed: the bytes of 0x80 and above are below 0x20 too.
        const std::uint64_t controls = where([&](__m128i v) { return _mm_cmplt_epi8(v, below20); }) & ~high & live;
        std::uint64_t space =
            where([&](__m128i v) { return _mm_or_si128(_mm_cmpeq_epi8(v, sp), _mm_cmpeq_epi8(v, lf)); }) | ~live;
        if ((controls & ~space) != 0)  // tabs and carriage returns, which few files have
            space |= where([&](__m128i v) { return _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, cr)); });
        if (at == 0 && bom_) {
            high &= ~std::uint64_t{7};
            space |= 7;
        }
        if ((controls & ~space) != 0) return false;  // in a string or out of one, JSON has none
        const std::uint64_t quotes = where(is('"')) & live;
        std::uint64_t open = where(is('{')), close = where(is('}')), colon = where(is(':')), comma = where(is(','));
        const std::uint64_t digits =
            where([&](__m128i v) { return _mm_and_si128(_mm_cmpgt_epi8(v, zero), _mm_cmplt_epi8(v, nine)); }) & live;

        const std::uint64_t inside = prefixXor(quotes) ^ inString_;  // opening quotes and what they open
        inString_ = all(inside);
        const std::uint64_t outside = ~(inside | quotes);
        if (((high | brackets) & outside) != 0) return false;  // arrays: not this shape
        if ((controls & inside) != 0) return false;            // a tab or line break in a string
        open &= outside, close &= outside, colon &= outside, comma &= outside;
        space &= outside;
        const std::uint64_t scalar = outside & ~(space | open | close | colon | comma) & live;
        if (scalar == ~std::uint64_t{0}) return false;  // a number this long: the token walk's
        const std::uint64_t scalars = scalar & ~(scalar << 1 | scalarCarry_);
        const bool checked = (scalar & ~digits) != 0;  // each of its runs read whole, into the next block
        if (checked) {
            // A run of digits from the block before was taken as a number
            // there: what else it holds here is the token walk's to judge.
            if (scalarCarry_ != 0 && !scalarsChecked_ && (scalar & 1) != 0) return false;
            if (!scalarsValid(at, scalars)) return false;
        }
        scalarCarry_ = scalar >> 63;
        scalarsChecked_ = checked;
        // A number of digits must not begin with a 0 that more digits follow.
        for (std::uint64_t z = scalars & digits; z != 0; z &= z - 1) {
            const char* q = b + lowestBit(z);
            if (q[0] == '0' && isDigit(q[1])) return false;
        }
        const std::uint64_t strings = quotes & inside;
        const std::uint64_t tokens = open | close | colon | comma | strings | scalars;

        // Entry braces alternate; a '}' that closes no entry ends the
        // top-level object, and what follows it in the block is no part of
        // the file as the JSON library reads it.
        std::uint64_t braces = open | close;
        if (first_ >= at && first_ - at < 64) braces &= ~(std::uint64_t{1} << (first_ - at));
        const std::uint64_t inEntry = (braces != 0 ? prefixXor(braces) : 0) ^ entryParity_;
        entryParity_ = all(inEntry);
        const std::uint64_t ends = braces & close & inEntry;
        const std::uint64_t end = ends & (~ends + 1);  // the first of them
        const std::uint64_t read = end != 0 ? end | (end - 1) : ~std::uint64_t{0};
        ended_ = end != 0;
        std::uint64_t wrong = braces & open & ~inEntry;

        // Each token's successor, by the kind of token.
        const std::uint64_t afterOpen = open_.of(open, tokens);
        const std::uint64_t afterComma = comma_.of(comma, tokens);
        const std::uint64_t afterColon = colon_.of(colon, tokens);
        wrong |= afterOpen & ~(strings | close);
        wrong |= afterComma & ~strings;
        wrong |= afterColon & ~(strings | scalars | open);
        const std::uint64_t names = (afterOpen | afterComma) & strings;
        const std::uint64_t values = afterColon & strings;
        wrong |= name_.of(names, tokens) & ~colon;
        wrong |= value_.of(values | scalars | close, tokens) & ~(comma | close);
        if ((wrong & read) != 0) return false;

        // Strings hold well-formed UTF-8.
        if (high != 0 && !utf8Valid(b, high)) return false;

        for (std::uint64_t top = names & ~inEntry & read; top != 0; top &= top - 1) {
            const int i = lowestBit(top);
            const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 1));
            const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, needle_)));
            if ((same & needleBits_) == needleBits_) found = at + static_cast<std::size_t>(i);
        }
        return true;
    }

    // The characters of the block's non-ASCII bytes, as the JSON library
    // takes them, a run of them at a time; the last may run on into the
    // next block.
    bool utf8Valid(const char* b, std::uint64_t high) {
        if (skip_ > 0) {
            high &= ~((std::uint64_t{1} << skip_) - 1);
            skip_ = 0;
        }
        while (high != 0) {
            const char* q = b + lowestBit(high);
            do q = pastCharacter(q);
            while (q != nullptr && static_cast<unsigned char>(*q) >= 0x80);
            if (q == nullptr) return false;
            const auto past = static_cast<int>(q - b);
            if (past >= 64) {
                skip_ = past - 64;
                return true;
            }
            high &= ~((std::uint64_t{1} << past) - 1);
        }
        return true;
    }

    // Each number or literal that begins in the block, whole: true, false,
    // null, or -?(0|[1-9][0-9]*)(.[0-9]+)? with nothing of a scalar after it.
    bool scalarsValid(std::size_t at, std::uint64_t starts) const {
        for (; starts != 0; starts &= starts - 1) {
            const char* q = p_ + at + static_cast<std::size_t>(lowestBit(starts));
            const char* end = nullptr;
            for (const char* word : {"true", "false", "null"})
                if (std::memcmp(q, word, std::strlen(word)) == 0) end = q + std::strlen(word);
            if (end == nullptr && (end = pastNumber(q)) == nullptr) return false;
            const char c = *end;
            if (!(isSpace(c) || c == ',' || c == '}' || c == ':' || c == '{' || c == '"' || c == '\0')) return false;
        }
        return true;
    }

    const char* p_;
    std::size_t n_;
    const std::string& key_;
    std::size_t first_ = 0;
    bool bom_ = false;
    bool ended_ = false;  // the top-level object's '}' was read
    __m128i needle_{};
    unsigned needleBits_ = 0;
    std::uint64_t inString_ = 0, entryParity_ = 0, scalarCarry_ = 0;
    bool scalarsChecked_ = false;
    int skip_ = 0;  // bytes of a character at the start of the next block
    Successors open_, comma_, colon_, name_, value_;
};

// The entry of the member whose name's quote is at `p`, in bytes the block
// reading took: strings hold no escapes, entries nothing nested.
std::optional<Entry> entryAt(const char* p) {
    const auto skip = [](const char* q) {
        while (isSpace(*q)) ++q;
        return q;
    };
    const auto pastString = [](const char* q) {
        ++q;
        while (*q != '"') ++q;
        return q + 1;
    };
    p = skip(skip(pastString(p)) + 1);  // past the name and its ':'
    if (*p != '{') return std::nullopt;
    Entry entry;
    entry.isObject = true;
    for (p = skip(p + 1); *p == '"';) {
        const char* nameEnd = pastString(p);
        const std::string_view name(p + 1, static_cast<std::size_t>(nameEnd - 1 - (p + 1)));
        std::optional<json>* slot = name == "en" ? &entry.en : name == "cn" ? &entry.cn : nullptr;
        p = skip(skip(nameEnd) + 1);
        const char* valueEnd;
        if (*p == '"') {
            valueEnd = pastString(p);
            if (slot != nullptr) *slot = json(std::string(p + 1, valueEnd - 1));
        } else {
            valueEnd = p;
            while (!isSpace(*valueEnd) && *valueEnd != ',' && *valueEnd != '}') ++valueEnd;
            const std::string_view text(p, static_cast<std::size_t>(valueEnd - p));
            const json::value_t type = text == "true" || text == "false" ? json::value_t::boolean
                                       : text == "null"                  ? json::value_t::null
                                                                         : numberType(text);
            if (slot != nullptr) *slot = json(type);  // only the type matters: the lookup wants strings
        }
        p = skip(valueEnd);
        if (*p == ',') p = skip(p + 1);
    }
    return entry;
}
#endif

}  // namespace

FastReading readEntryByBlocks(const PaddedBytes& bytes, const std::string& key, std::optional<Entry>& entry) {
#if PCBTRANS_SSE2
    std::optional<std::size_t> found;
    if (bytes.data() == nullptr || !BlockReader(bytes, key).run(found)) return FastReading::GaveUp;
    entry = found ? entryAt(bytes.data() + *found) : std::nullopt;
    return FastReading::Picked;
#else
    (void)bytes, (void)key, (void)entry;
    return FastReading::GaveUp;
#endif
}

FastReading readEntryFast(const PaddedBytes& bytes, const std::string& key, std::optional<Entry>& entry) {
    if (bytes.data() == nullptr) return FastReading::GaveUp;
    if (readEntryByBlocks(bytes, key, entry) == FastReading::Picked) return FastReading::Picked;
    FastParser parser(bytes, key);
    if (!parser.run()) return FastReading::GaveUp;
    entry = std::move(parser.entry());
    if (entry && !entry->isObject) entry.reset();
    return FastReading::Picked;
}

}  // namespace pcbtrans::detail
