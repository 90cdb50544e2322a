// The lookup's reading of an entry, and the listing by the same rule.
#include "core/naming.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>
#include <utility>

#include "core/entry_picker.h"

namespace pcbtrans::detail {

// Finds the texts for one defect type in a JSON naming file, and lists the texts of all the types
// such a file names. A lookup pulls bytes from a ByteSource: the fast parser goes first, and where
// it gives up the source is rewound and the JSON library reads it again through PieceReader,
// PieceIterator and EntryPicker. The in-memory overloads wrap their bytes in a MemorySource and
// take the same path. The listing parses the whole document instead, but passes each member
// through applyEntry, which supplies the fallback texts.
std::string defectKey(std::int32_t type) { return std::to_string(type); }

std::optional<std::int32_t> defectTypeOf(const std::string& name) {
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), v);
    // Writing the number back rejects texts that parse but are not the key: "-0" parses to 0,
    // whose key is "0". The end check rejects "12a", where parsing stops after 12.
    if (ec != std::errc() || end != name.data() + name.size() || defectKey(v) != name) return std::nullopt;
    return v;
}

namespace {

// A source's bytes one at a time, a piece in memory at once, for the JSON
// library's reading; a read that fails ends the bytes and is remembered.
class PieceReader {
public:
    // The expected size only picks the buffer's capacity: 0 gives 4 bytes and 1 MiB gives 65536. A
    // source that holds more is still read to its end, by refilling. The source is kept by
    // reference and must outlive the reader.
    explicit PieceReader(const ByteSource& source)
        : source_(source),
          capacity_(static_cast<std::size_t>(std::clamp<std::uint64_t>(source.size, 4, kReadPiece))),
          buffer_(new char[capacity_]) {}

    // Refills the buffer once it is used up, so this must have returned false before current() is
    // called. A refill overwrites the previous piece, and with it whatever an earlier reference
    // from current() pointed at.
    bool atEnd() {
        if (next_ < end_) return false;
        // Once the source has ended or failed, it is not read again.
        if (done_) return true;
        const long long n = source_.read(source_.context, buffer_.get(), capacity_);
        next_ = 0;
        end_ = n > 0 ? static_cast<std::size_t>(n) : 0;
        failed_ = n < 0;
        done_ = n <= 0;
        return done_;
    }
    const char& current() const { return buffer_[next_]; }
    void advance() { ++next_; }
    bool failed() const { return failed_; }

private:
    const ByteSource& source_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t next_ = 0, end_ = 0;
    bool done_ = false, failed_ = false;
};

// The input iterator the JSON library reads through; every iterator but the
// end one shares its reader.
class PieceIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    PieceIterator() = default;
    explicit PieceIterator(PieceReader& reader) : reader_(&reader) {}
    reference operator*() const { return reader_->current(); }
    PieceIterator& operator++() {
        reader_->advance();
        return *this;
    }
    PieceIterator operator++(int) {
        PieceIterator before = *this;
        reader_->advance();
        return before;
    }
    // Only being at the end is compared, not the position, which is enough for a loop against the
    // end iterator. Comparing may itself read the next piece.
    friend bool operator==(const PieceIterator& a, const PieceIterator& b) { return a.atEnd() == b.atEnd(); }
    friend bool operator!=(const PieceIterator& a, const PieceIterator& b) { return !(a == b); }

private:
    bool atEnd() const { return reader_ == nullptr || reader_->atEnd(); }
    PieceReader* reader_ = nullptr;
};

// Bytes in memory as a source, in pieces of a chosen size.
struct MemorySource {
    std::string_view bytes;
    std::size_t piece;
    std::size_t next = 0;

    // The result points at this object and must not outlive it.
    ByteSource source() {
        return {[](void* self, char* buffer, std::size_t capacity) -> long long {
                    auto& m = *static_cast<MemorySource*>(self);
                    // With 10 bytes, a piece of 3 and next at 9, this gives 1; the following call
                    // gives 0, which marks the end.
                    const std::size_t n = std::min({capacity, m.piece, m.bytes.size() - m.next});
                    std::memcpy(buffer, m.bytes.data() + m.next, n);
                    m.next += n;
                    return static_cast<long long>(n);
                },
                [](void* self) {
                    static_cast<MemorySource*>(self)->next = 0;
                    return true;
                },
                this, bytes.size()};
    }
};

}  // namespace

bool readEntry(const ByteSource& source, const std::string& key, std::optional<Entry>& entry) {
    PieceReader reader(source);
    EntryPicker picker(key);
    try {
        // Not strict: reading stops after the first complete value.
        nlohmann::json::sax_parse(PieceIterator(reader), PieceIterator(), &picker, nlohmann::json::input_format_t::json,
                                  false);
    } catch (const nlohmann::json::exception&) {
        // The parser sees a failed read as a document cut short and throws, so the failure has to
        // be told apart from malformed JSON here.
        if (reader.failed()) return false;  // the bytes ended in a failed read, not in the file
        throw;
    }
    // A failed read need not throw: a top-level number is already complete when the bytes end
    // after it.
    if (reader.failed()) return false;
    entry = std::move(picker.entry());
    // For key "3", {"3": 5} leaves an entry that is not an object; it is treated as absent, even
    // if an earlier "3" was an object.
    if (entry && !entry->isObject) entry.reset();
    return true;
}

bool lookupEntry(const ByteSource& source, const std::string& key, std::optional<Entry>& entry) {
    switch (readEntryFast(source, key, entry)) {
    case FastReading::Picked: return true;
    case FastReading::ReadFailed: return false;
    case FastReading::GaveUp: break;
    }
    // Rejected: the JSON library says why, or disagrees.
    entry.reset();
    // The first reading has consumed bytes, so the second must start over. If the rewind fails,
    // the result is false and the entry stays empty.
    return source.rewind(source.context) && readEntry(source, key, entry);
}

std::optional<Entry> readEntry(std::string_view bytes, const std::string& key) {
    MemorySource memory{bytes, kReadPiece};
    std::optional<Entry> entry;
    // The result can be ignored because a read from memory never reports failure; malformed JSON
    // still throws.
    readEntry(memory.source(), key, entry);
    return entry;
}

bool readEntryFast(std::string_view bytes, const std::string& key, std::optional<Entry>& entry, std::size_t piece) {
    MemorySource memory{bytes, piece};
    return readEntryFast(memory.source(), key, entry) == FastReading::Picked;
}

std::optional<Entry> lookupEntry(std::string_view bytes, const std::string& key, std::size_t piece) {
    MemorySource memory{bytes, piece};
    std::optional<Entry> entry;
    lookupEntry(memory.source(), key, entry);
    return entry;
}

// Each text falls back on its own: an entry with only "cn" keeps that text, gets kUnknownEn for
// the other and returns false. Presence decides, so an empty string counts as found.
bool applyEntry(const std::optional<Entry>& entry, std::string& enName, std::string& cnName) {
    bool cnFound = false;
    bool enFound = false;
    if (entry) {
        if (entry->cn) {
            cnName = entry->cn->get<std::string>();
            cnFound = true;
        }
        if (entry->en) {
            enName = entry->en->get<std::string>();
            enFound = true;
        }
    }
    if (cnFound && enFound) return true;
    if (!cnFound) cnName = kUnknownDefectCn;
    if (!enFound) enName = kUnknownEn;
    return false;
}

std::optional<Listing> listTypes(std::string_view bytes) {
    // The whole document; like the lookup's reading it stops after the first
    // value, and a repeated name keeps its last member.
    std::istringstream in{std::string(bytes)};
    nlohmann::json config;
    in >> config;
    if (!config.is_object()) return std::nullopt;
    Listing listing;
    for (const auto& [name, member] : config.items()) {
        const auto type = defectTypeOf(name);
        if (!type) {
            listing.leftOut.push_back(name);
            continue;
        }
        std::optional<Entry> entry;
        // A member that is not an object leaves the entry empty, as readEntry does, so the type is
        // still listed, with both fallback texts.
        if (member.is_object()) {
            entry.emplace();
            entry->isObject = true;
            if (const auto en = member.find("en"); en != member.end()) entry->en = *en;
            if (const auto cn = member.find("cn"); cn != member.end()) entry->cn = *cn;
        }
        ListedType listed;
        listed.found = applyEntry(entry, listed.en, listed.cn);
        // Types come out in numeric order, 9 before 10, although the JSON object yields "10"
        // before "9". No two names collide here, since defectTypeOf accepts a single spelling for
        // each number.
        listing.types.insert_or_assign(*type, std::move(listed));
    }
    return listing;
}

}  // namespace pcbtrans::detail
