// The reading of a naming file and the rule for an entry, shared by the
// library's lookup and the tool's listing of what hosts get: nothing here
// opens files, logs or is exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pcbtrans::detail {

constexpr const char* kUnknownEn = "Unkonwn";  // spelled so on purpose: hosts match it
constexpr const char* kUnknownDefectCn = "未配置缺陷名";

// The member name a defect type is looked up by: its decimal text, as
// std::to_string writes it.
std::string defectKey(std::int32_t type);
// The type whose key `name` is, if any ("07", "+7" and " 7" are none).
std::optional<std::int32_t> defectTypeOf(const std::string& name);

// What the lookup needs of a naming file's member for one key: whether it is
// an object, and its "en" and "cn" members when present (the value for a
// string, only the type for anything else).
struct Entry {
    bool isObject = false;
    std::optional<nlohmann::json> en;
    std::optional<nlohmann::json> cn;
};

// Where the lookup reads a naming file from: `read(context, buffer, capacity)`
// gives the next bytes (at most `capacity`, which is at least 2): their
// count, 0 at the end, or -1 when reading failed; `rewind(context)` goes back
// to the first byte for a second reading. `size` is what the file is expected
// to hold, for the size of the buffer.
struct ByteSource {
    long long (*read)(void* context, char* buffer, std::size_t capacity);
    bool (*rewind)(void* context);
    void* context;
    std::uint64_t size;
};

// The most a reading holds of the file at once.
constexpr std::size_t kReadPiece = 64 * 1024;

// Reads one JSON value from `source` with the JSON library and keeps only the
// top-level member named `key` (the last one when the name repeats); nullopt
// when there is none or the value is not an object. Throws the JSON library's
// own exceptions for a malformed value; text after the first complete value
// is not read. False (with `entry` unspecified) when a read failed.
bool readEntry(const ByteSource& source, const std::string& key, std::optional<Entry>& entry);

// What the faster validating parser made of a source.
enum class FastReading {
    Picked,      // `entry` is exactly what readEntry would give
    GaveUp,      // it rejects the bytes, or the JSON library might: read them again with it
    ReadFailed,  // a read failed
};
// It gives up on every input it rejects and on every input the JSON library
// would reject, and otherwise picks exactly the entry readEntry would.
// Strings come out as strings, other values only with their JSON type. It
// reads no further than the end of the first value, or the first byte it
// rejects, holding at most `kReadPiece` bytes of the file at once.
FastReading readEntryFast(const ByteSource& source, const std::string& key, std::optional<Entry>& entry);

// readEntryFast, and readEntry from the first byte again where that gives
// up: the answer and every exception are the JSON library's. False when a
// read failed.
bool lookupEntry(const ByteSource& source, const std::string& key, std::optional<Entry>& entry);

// The same three over bytes in memory, given to the parsers `piece` bytes at
// a time (the tests choose small pieces, to split every token somewhere).
std::optional<Entry> readEntry(std::string_view bytes, const std::string& key);
bool readEntryFast(std::string_view bytes, const std::string& key, std::optional<Entry>& entry,
                   std::size_t piece = kReadPiece);
std::optional<Entry> lookupEntry(std::string_view bytes, const std::string& key, std::size_t piece = kReadPiece);

// Assigns the entry's texts, or the fallback texts for what is missing, and
// tells whether both came from the entry. A non-string text throws
// nlohmann::json::type_error ("cn" is assigned before "en" is looked at).
bool applyEntry(const std::optional<Entry>& entry, std::string& enName, std::string& cnName);

// Every type a naming file names, with what a lookup of it gives.
struct ListedType {
    std::string en;
    std::string cn;
    bool found = false;  // both texts from the entry, as the lookup returns
};
struct Listing {
    std::map<std::int32_t, ListedType> types;
    std::vector<std::string> leftOut;  // top-level names no type is looked up by
};
// The whole first value of `bytes` by the same rules as the lookup; nullopt
// when it is not an object. Throws what the lookup would throw for the file:
// the JSON library's parse errors, and its type error for a text that is not
// a string in any entry.
std::optional<Listing> listTypes(std::string_view bytes);

}  // namespace pcbtrans::detail
