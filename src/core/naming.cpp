// The lookup's reading of an entry, and its rule for the texts.
#include "core/naming.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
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

// The memory of one buffer, kept from one call to the next: under Wine every
// page of a fresh buffer of a few hundred KiB is a fault that costs more than
// reading the file into it. Only the memory is kept, never what a call read:
// the next read overwrites all that its parse looks at, and the padding after
// it is zeroed. One buffer of at most kMaxKeptBytes, for any thread that
// finds it free; freed when the library is unloaded.
constexpr std::size_t kMaxKeptBytes = std::size_t{8} << 20;

struct Block {
    std::size_t capacity;  // of the bytes after this header
};
char* bytesOf(Block* b) { return reinterpret_cast<char*>(b + 1); }
Block* blockOf(char* bytes) { return reinterpret_cast<Block*>(bytes) - 1; }

class KeptBlock {
public:
    ~KeptBlock() { delete[] reinterpret_cast<char*>(slot_.exchange(nullptr)); }
    Block* take() noexcept { return slot_.exchange(nullptr, std::memory_order_acquire); }
    // False when another is kept already.
    bool put(Block* b) noexcept {
        Block* none = nullptr;
        return slot_.compare_exchange_strong(none, b, std::memory_order_release, std::memory_order_relaxed);
    }

private:
    std::atomic<Block*> slot_{nullptr};
};
KeptBlock kept;

void freeBlock(Block* b) noexcept { delete[] reinterpret_cast<char*>(b); }

}  // namespace

PaddedBytes::PaddedBytes(std::string_view bytes) {
    if (!allocate(bytes.size())) throw std::bad_alloc();
    std::memcpy(data_, bytes.data(), bytes.size());
    setSize(bytes.size());
}

PaddedBytes::~PaddedBytes() { release(); }

bool PaddedBytes::allocate(std::size_t capacity) noexcept {
    release();
    Block* b = kept.take();
    if (b != nullptr && b->capacity < capacity + kPadding) {
        freeBlock(b);
        b = nullptr;
    }
    if (b == nullptr) {
        static_assert(alignof(Block) <= alignof(std::max_align_t));
        b = reinterpret_cast<Block*>(new (std::nothrow) char[sizeof(Block) + capacity + kPadding]);
        if (b == nullptr) return false;
        b->capacity = capacity + kPadding;
    }
    data_ = bytesOf(b);
    capacity_ = b->capacity - kPadding;
    setSize(0);
    return true;
}

void PaddedBytes::release() noexcept {
    if (data_ == nullptr) return;
    Block* b = blockOf(std::exchange(data_, nullptr));
    capacity_ = size_ = 0;
    if (b->capacity > kMaxKeptBytes || !kept.put(b)) freeBlock(b);
}

void PaddedBytes::setSize(std::size_t size) noexcept {
    if (data_ == nullptr) return;
    size_ = std::min(size, capacity_);
    std::memset(data_ + size_, 0, kPadding);
}

std::optional<Entry> readEntry(std::string_view bytes, const std::string& key) {
    EntryPicker picker(key);
    // Not strict: reading stops after the first complete value.
    nlohmann::json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &picker, nlohmann::json::input_format_t::json,
                              false);
    auto entry = std::move(picker.entry());
    if (entry && !entry->isObject) entry.reset();
    return entry;
}

std::optional<Entry> lookupEntry(const PaddedBytes& bytes, const std::string& key) {
    std::optional<Entry> entry;
    if (readEntryFast(bytes, key, entry) == FastReading::Picked) return entry;
    // Rejected: the JSON library says why, or disagrees.
    return readEntry(bytes.view(), key);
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

}  // namespace pcbtrans::detail
