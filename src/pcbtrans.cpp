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

bool transDefectEnumToString(const char* path, PCBDefectType type, std::string& enName,
                             std::string& cnName) {
    using pcbtrans::platform::NamingFile;
    using pcbtrans::platform::readNamingFile;
    // Read whole and closed before it is parsed.
    NamingFile file;
    if (path != nullptr) {
        file = readNamingFile(path);
        if (file.outcome == NamingFile::NotOpened) {
            // The same text again would open the same thing again: a device's
            // opening has its effects once.
            const std::string ansi = pcbtrans::detail::utf8ToAnsi(path);
            if (ansi != path) file = readNamingFile(ansi.c_str());
        }
        // A UTF-8 path with characters outside the code page, which neither
        // narrow open can reach: once more through the wide API (Windows).
        if (file.outcome == NamingFile::NotOpened) file = pcbtrans::platform::readNamingFileWide(path);
    }
    if (file.outcome == NamingFile::Read) {
        try {
            const std::string key = pcbtrans::detail::defectKey(static_cast<std::int32_t>(type));
            const auto entry = pcbtrans::detail::lookupEntry(file.bytes.view(), key);
            return pcbtrans::detail::applyEntry(entry, enName, cnName);
        } catch (const std::bad_alloc&) {
            // A text of the file too large for the memory left: as a file that
            // could not be read. The JSON library's own exceptions pass.
            file.outcome = NamingFile::TooLarge;
        }
    }
    std::string message = "Open " + std::string(path != nullptr ? path : "(null)") + " failed!";
    if (file.outcome == NamingFile::TooLarge)
        message += " Not enough memory to read its " + std::to_string(file.size) + " bytes.";
    Jotbook::put("transDefectEnumToString", message);
    return false;
}
