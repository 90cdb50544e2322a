// The translation operations: status codes from the built-in table, defect
// types from the JSON naming file, and the path re-encoding for a second try
// at opening that file.
#include <pcbtrans.h>

#include <logging/jotbook.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <sstream>

#include "core/status_table.h"
#include "pcbtrans_detail.h"
#include "platform/platform.h"

namespace pcbtrans::detail {

std::string utf8ToAnsi(const char* text) {
    using namespace platform;
    if (text == nullptr || *text == '\0') return {};

    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    const auto wide = std::make_unique<WCHAR[]>(static_cast<std::size_t>(n) + 1);
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.get(), n);

    const int m = WideCharToMultiByte(CP_ACP, 0, wide.get(), -1, nullptr, 0, nullptr, nullptr);
    const auto narrow = std::make_unique<char[]>(static_cast<std::size_t>(m) + 1);
    WideCharToMultiByte(CP_ACP, 0, wide.get(), -1, narrow.get(), m, nullptr, nullptr);

    std::stringstream ss;
    ss << narrow.get();
    return ss.str();
}

}  // namespace pcbtrans::detail

bool transPCBStatusEnumToString(PCBStatus status, std::string& enName, std::string& cnName) {
    const bool known = pcbtrans::detail::forEachStatus([&](const pcbtrans::detail::StatusEntry& row) {
        if (row.status != status) return false;
        enName = row.en;
        cnName = row.cn;
        return true;
    });
    if (known) return true;
    cnName = pcbtrans::detail::kUnknownStatusCn;
    enName = pcbtrans::detail::kUnknownEn;
    return false;
}

namespace {

using pcbtrans::detail::PaddedBytes;
using pcbtrans::platform::NamingFile;

// How the reading of an opened naming file ended.
enum class Reading { Read, TooLarge, OutOfMemory, Failed };

// The whole file into `bytes`, up to the bound every naming file keeps; the
// file is never read past it. Room for two bytes more than its size: the
// text stream's read wants that much, and only ever shortens the text.
Reading readWhole(NamingFile& file, PaddedBytes& bytes) noexcept {
    using pcbtrans::platform::setThreadError;
    if (file.size() > pcbtrans::detail::kMaxNamingFileBytes) {
        setThreadError(pcbtrans::platform::kErrorTooLarge);
        return Reading::TooLarge;
    }
    if (!bytes.allocate(static_cast<std::size_t>(file.size()) + 2)) {
        setThreadError(pcbtrans::platform::kErrorNoMemory);
        return Reading::OutOfMemory;
    }
    std::size_t got = 0;
    for (long long n; (n = file.read(bytes.data() + got, bytes.capacity() - got)) != 0;
         got += static_cast<std::size_t>(n))
        if (n < 0) return Reading::Failed;
    bytes.setSize(got);
    return Reading::Read;
}

// The one entry the lookup writes, for a file that could not be opened or
// read: "Open PATH failed!", and why when it was its size or memory. With no
// memory left even for that, the entry is lost; nothing is thrown.
// `size` is the file's when it was opened.
void logOpenFailed(const char* path, Reading reading, const std::uint64_t* size) noexcept {
    try {
        std::string message = "Open " + std::string(path != nullptr ? path : "(null)") + " failed!";
        if (reading == Reading::TooLarge && size != nullptr)
            message += " It holds " + std::to_string(*size) + " bytes, more than the " +
                       std::to_string(pcbtrans::detail::kMaxNamingFileBytes) + " a naming file may hold.";
        else if (reading == Reading::OutOfMemory && size != nullptr)
            message += " Not enough memory to read its " + std::to_string(*size) + " bytes.";
        else if (reading == Reading::OutOfMemory)
            message += " Not enough memory.";
        Jotbook::put("transDefectEnumToString", message);
    } catch (const std::bad_alloc&) {
    }
}

// Puts the thread's error back, when the lookup ends, to the reason its file
// was not read: logging it may have changed that. Declared before anything
// else of the call, so that it acts after everything else is gone.
class ReasonKept {
public:
    ~ReasonKept() {
        if (kept_) pcbtrans::platform::setThreadError(reason_);
    }
    void keep() noexcept { reason_ = pcbtrans::platform::threadError(), kept_ = true; }

private:
    int reason_ = 0;
    bool kept_ = false;
};

}  // namespace

bool transDefectEnumToString(const char* path, PCBDefectType type, std::string& enName, std::string& cnName) {
    using pcbtrans::platform::openNamingFile;
    ReasonKept reason;
    NamingFile file;
    Reading reading = Reading::Failed;
    std::uint64_t size = 0;
    const std::uint64_t* opened = nullptr;  // &size once the file is open
    try {
        if (path != nullptr) {
            // The reason of each attempt as it fails: what runs between them
            // (the re-encoding) may change the thread's error.
            file = openNamingFile(path);
            if (!file.isOpen()) {
                reason.keep();
                // The same text again would open the same thing again: a
                // device's opening has its effects once.
                const std::string ansi = pcbtrans::detail::utf8ToAnsi(path);
                if (ansi != path && !(file = openNamingFile(ansi.c_str())).isOpen()) reason.keep();
            }
            // A UTF-8 path with characters outside the code page, which neither
            // narrow open can reach: once more through the wide API (Windows).
            if (!file.isOpen() && pcbtrans::platform::opensWide(path) &&
                !(file = pcbtrans::platform::openNamingFileWide(path)).isOpen())
                reason.keep();
        }
        if (file.isOpen()) {
            size = file.size();
            opened = &size;
            // Open, read whole, close; only then parse, so that a replacement
            // of the file meets an open handle for no longer than the read.
            PaddedBytes bytes;
            reading = readWhole(file, bytes);
            if (reading == Reading::Read) {
                file.close();
                const std::string key = pcbtrans::detail::defectKey(static_cast<std::int32_t>(type));
                // The JSON library's exceptions pass.
                const auto entry = pcbtrans::detail::lookupEntry(bytes, key);
                return pcbtrans::detail::applyEntry(entry, enName, cnName);
            }
            reason.keep();
        }
        file.close();
        logOpenFailed(path, reading, opened);
    } catch (const std::bad_alloc&) {
        // Out of memory anywhere in the call: as a file that could not be
        // read, never an exception the host has not heard of.
        pcbtrans::platform::setThreadError(pcbtrans::platform::kErrorNoMemory);
        reason.keep();
        file.close();
        logOpenFailed(path, Reading::OutOfMemory, opened);
    }
    return false;
}
