// The fast reading of a naming file: one validating pass over the bytes in
// memory that picks the entry as it goes. Strings, where nearly all of a
// naming file's bytes are, are scanned 16 bytes at a time for the few bytes
// that need a look (quote, backslash, control, non-ASCII); the rest is a
// small state machine. It must never accept what the JSON library rejects:
// wherever its rules would need more care than naming files deserve
// (exponents, very long numbers, deep nesting, a top-level value that is no
// object) it gives up, and the caller reads the bytes again with the JSON
// library.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#  include <emmintrin.h>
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

#if PCBTRANS_SSE2
int lowestBit(unsigned bits) {
#  if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward(&index, bits);
    return static_cast<int>(index);
#  else
    return __builtin_ctz(bits);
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
        if (*p == '-') ++p;
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (isDigit(*p)) ++p;
        } else {
            return nullptr;
        }
        bool fraction = false;
        if (*p == '.') {
            if (!isDigit(*++p)) return nullptr;
            while (isDigit(*p)) ++p;
            fraction = true;
        }
        if (*p == 'e' || *p == 'E' || p - start > kMaxNumberText) return nullptr;
        scalar(fraction        ? json::value_t::number_float
               : *start == '-' ? json::value_t::number_integer
                               : json::value_t::number_unsigned);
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

}  // namespace

FastReading readEntryFast(const PaddedBytes& bytes, const std::string& key, std::optional<Entry>& entry) {
    if (bytes.data() == nullptr) return FastReading::GaveUp;
    FastParser parser(bytes, key);
    if (!parser.run()) return FastReading::GaveUp;
    entry = std::move(parser.entry());
    if (entry && !entry->isObject) entry.reset();
    return FastReading::Picked;
}

}  // namespace pcbtrans::detail
