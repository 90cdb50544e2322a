// The reading of a naming file and the rule for an entry, shared by the
// library's lookup and the tool's listing of what hosts get: nothing here
// opens files, logs or is exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bounds.h"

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

// A naming file's bytes in memory, followed by kPadding zero bytes that the
// fast reading may load past the end (a NUL ends every token there). The
// memory is taken without throwing: allocate() says whether there was any.
// When it goes, its memory (not its bytes) may be kept for the next one.
class PaddedBytes {
public:
    static constexpr std::size_t kPadding = 64;

    PaddedBytes() = default;
    explicit PaddedBytes(std::string_view bytes);  // a copy, for the tests; throws std::bad_alloc
    PaddedBytes(const PaddedBytes&) = delete;
    PaddedBytes& operator=(const PaddedBytes&) = delete;
    ~PaddedBytes();

    // Room for `capacity` bytes, none of them counted yet.
    bool allocate(std::size_t capacity) noexcept;
    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return size_; }
    // The first `size` bytes (at most the capacity) count; the padding after
    // them is zeroed.
    void setSize(std::size_t size) noexcept;
    std::string_view view() const { return {data_, size_}; }

private:
    void release() noexcept;

    char* data_ = nullptr;
    std::size_t capacity_ = 0, size_ = 0;
};

// Reads the first JSON value of `bytes` with the JSON library and keeps only
// the top-level member named `key` (the last one when the name repeats);
// nullopt when there is none or the value is not an object. Throws the JSON
// library's own exceptions for a malformed value; text after the first
// complete value is not read.
std::optional<Entry> readEntry(std::string_view bytes, const std::string& key);

// What the faster validating parser made of the bytes.
enum class FastReading {
    Picked,  // `entry` is exactly what readEntry would give
    GaveUp,  // it rejects the bytes, or the JSON library might: read them again with it
};
// It gives up on every input it rejects and on every input the JSON library
// would reject (and on a few it accepts: exponents, very long numbers, deep
// nesting, a top-level value that is no object), and otherwise picks exactly
// the entry readEntry would. Strings come out as strings, other values only
// with their JSON type. It reads no further than the end of the first value,
// or the first byte it rejects.
FastReading readEntryFast(const PaddedBytes& bytes, const std::string& key, std::optional<Entry>& entry);
// Its first stage alone, for the tests: the shape nearly every naming file
// has (a top-level object of strings, plain numbers, literals and objects of
// those; no escape, no array), read 64 bytes at a time. Picked only for such
// bytes, with the entry readEntry would give.
FastReading readEntryByBlocks(const PaddedBytes& bytes, const std::string& key, std::optional<Entry>& entry);

// readEntryFast, and readEntry where that gives up: the answer and every
// exception are the JSON library's.
std::optional<Entry> lookupEntry(const PaddedBytes& bytes, const std::string& key);

// Assigns the entry's texts, or the fallback texts for what is missing, and
// tells whether both came from the entry. A non-string text throws
// nlohmann::json::type_error ("cn" is assigned before "en" is looked at).
bool applyEntry(const std::optional<Entry>& entry, std::string& enName, std::string& cnName);

}  // namespace pcbtrans::detail
