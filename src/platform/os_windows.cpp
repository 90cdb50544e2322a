// Windows side of the operating-system layer.
#include "platform/os.h"

#include <windows.h>

namespace pcbtrans::os {

// Microsoft's localtime_s takes the destination first. It fills the caller's own struct, so
// threads share no static buffer as they would with std::localtime.
std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

std::filesystem::path programPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // A path that doesn't fit is cut off and the full buffer size comes back, so only n below
        // the size proves the path whole. Otherwise the buffer doubles: 260, 520, 1040 and so on.
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
        buffer.resize(buffer.size() * 2);
    }
}

unsigned long processId() { return GetCurrentProcessId(); }
unsigned long threadId() { return GetCurrentThreadId(); }

std::string computerName() {
    wchar_t name[256] = {};
    // Goes in as the capacity in characters and comes back as the length without the terminator.
    DWORD n = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &n)) return {};
    return utf8FromWide(std::wstring_view(name, n));
}

std::wstring wideFromUtf8(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The first call only measures, the second converts. Without flags, ill-formed bytes become
    // U+FFFD instead of failing. An explicit length keeps a terminator out of the count.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::filesystem::path pathFromUtf8(std::string_view utf8) { return std::filesystem::path(wideFromUtf8(utf8)); }

// PRIMARYLANGID drops the regional part, so simplified and traditional Chinese both give "zh".
std::string userInterfaceLanguage() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? "zh" : "en"; }

bool decodesAsGbk(std::string_view bytes) {
    // The API returns 0 for a length of zero, which would otherwise read as invalid text.
    if (bytes.empty()) return true;
    return MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

std::optional<std::string> utf8FromGbk(std::string_view bytes) {
    if (bytes.empty()) return std::string();
    const int n =
        MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    // No value means the bytes are not valid in this code page; an empty string means there was
    // nothing to convert.
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return utf8FromWide(wide);
}

// Call this straight after the failing call, before another API call replaces the code.
unsigned long lastErrorCode() { return GetLastError(); }

std::string errorText(unsigned long code, unsigned short languageId) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast of a pointer to a pointer. IGNORE_INSERTS leaves marks such as %1 alone, as no
    // arguments are passed.
    const auto format = [&](DWORD language) {
        return FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                  FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                              nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    };
    DWORD n = languageId != 0 ? format(languageId) : 0;
    // A language without a text for this code gives 0; language 0 then lets the system choose.
    if (n == 0) n = format(0);
    std::string out = n > 0 && text != nullptr ? utf8FromWide(std::wstring_view(text, n)) : std::string();
    if (text != nullptr) LocalFree(text);
    // One line: no line breaks, no trailing space or full stop, Western or
    // ideographic, since the caller's sentence goes on after it.
    for (auto& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    const std::string ideographicStop = "\xE3\x80\x82";  // 。
    // Repeats because endings can mix. "Done. 。" first loses the ideographic stop, then the space
    // and full stop in the next pass, and a last pass that trims nothing ends the loop.
    for (bool trimmed = true; trimmed && !out.empty();) {
        trimmed = false;
        while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back(), trimmed = true;
        if (out.size() >= 3 && out.compare(out.size() - 3, 3, ideographicStop) == 0)
            out.resize(out.size() - 3), trimmed = true;
    }
    return out;
}

}  // namespace pcbtrans::os
