// The translation operations: status codes from the built-in table, defect
// types from the JSON naming file, and the path re-encoding for a second try
// at opening that file.
#include <pcbtrans.h>

#include <logging/jotbook.h>

#include <cstddef>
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

using pcbtrans::platform::NamingFile;

// The open file as the lookup's source.
pcbtrans::detail::ByteSource sourceOf(NamingFile& file) {
    return {
        [](void* f, char* buffer, std::size_t capacity) { return static_cast<NamingFile*>(f)->read(buffer, capacity); },
        [](void* f) { return static_cast<NamingFile*>(f)->rewind(); }, &file, file.size()};
}

// The one entry the lookup writes, for a file that could not be opened or
// read: "Open PATH failed!", and why when it was memory. With no memory left
// even for that, the entry is lost; nothing is thrown.
void logOpenFailed(const char* path, bool outOfMemory, const NamingFile* file) noexcept {
    try {
        std::string message = "Open " + std::string(path != nullptr ? path : "(null)") + " failed!";
        if (outOfMemory && file != nullptr && file->isOpen())
            message += " Not enough memory to read its " + std::to_string(file->size()) + " bytes.";
        else if (outOfMemory)
            message += " Not enough memory.";
        Jotbook::put("transDefectEnumToString", message);
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

bool transDefectEnumToString(const char* path, PCBDefectType type, std::string& enName, std::string& cnName) {
    using pcbtrans::platform::openNamingFile;
    NamingFile file;
    try {
        if (path != nullptr) {
            file = openNamingFile(path);
            if (!file.isOpen()) {
                // The same text again would open the same thing again: a
                // device's opening has its effects once.
                const std::string ansi = pcbtrans::detail::utf8ToAnsi(path);
                if (ansi != path) file = openNamingFile(ansi.c_str());
            }
            // A UTF-8 path with characters outside the code page, which neither
            // narrow open can reach: once more through the wide API (Windows).
            if (!file.isOpen()) file = pcbtrans::platform::openNamingFileWide(path);
        }
        if (file.isOpen()) {
            const std::string key = pcbtrans::detail::defectKey(static_cast<std::int32_t>(type));
            std::optional<pcbtrans::detail::Entry> entry;
            // Read to the end of the first value, a piece at a time; the JSON
            // library's exceptions pass, and the file is closed as they do.
            const bool read = pcbtrans::detail::lookupEntry(sourceOf(file), key, entry);
            file.close();
            if (read) return pcbtrans::detail::applyEntry(entry, enName, cnName);
        }
        logOpenFailed(path, false, &file);
    } catch (const std::bad_alloc&) {
        // Out of memory anywhere in the call: as a file that could not be
        // read, never an exception the host has not heard of.
        logOpenFailed(path, true, &file);
    }
    return false;
}
