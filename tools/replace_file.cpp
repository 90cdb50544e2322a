#include "replace_file.h"

#include <chrono>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#  include <windows.h>
#  include <vector>
#else
#  include <cerrno>
#  include <cstdio>
#  include <cstring>
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace tool {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)

std::string lastError() { return std::system_category().message(static_cast<int>(GetLastError())); }

bool writeDurably(const fs::path& file, std::string_view bytes, std::string& error) {
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot create " + file.u8string() + ": " + lastError();
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && FlushFileBuffers(h);
    if (!ok) error = "cannot write " + file.u8string() + ": " + lastError();
    CloseHandle(h);
    return ok;
}

// FileRenameInfoEx (Windows 10 1709), which the MinGW headers declare only
// for a newer target than the DLLs need.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// One rename that replaces `to` even while readers have it open (they open
// it with delete sharing): POSIX semantics.
bool renameWithPosixSemantics(const fs::path& from, const fs::path& to) {
    const HANDLE h = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::wstring name = fs::absolute(to).make_preferred().wstring();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(WCHAR));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::copy(name.begin(), name.end(), info->FileName);
    const bool ok = SetFileInformationByHandle(h, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
    CloseHandle(h);
    return ok;
}

// Where that is refused (older Windows, Wine), a plain replacing rename. It
// fails while a reader has the old file open, which lookups do only for the
// moment of a read, so it is retried for a while.
bool renameOver(const fs::path& from, const fs::path& to, std::string& error) {
    if (renameWithPosixSemantics(from, to)) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD e = GetLastError();
        if ((e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED) || std::chrono::steady_clock::now() >= deadline) {
            error = "cannot rename " + from.u8string() + " to " + to.u8string() + ": " + lastError();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void syncFolder(const fs::path&) {}  // MOVEFILE_WRITE_THROUGH did it

// std::filesystem::copy_file of MinGW's libstdc++ refuses to overwrite.
bool copyOver(const fs::path& from, const fs::path& to, std::string& error) {
    if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return true;
    error = "cannot keep the previous file as " + to.u8string() + ": " + lastError();
    return false;
}

#else

std::string lastError() { return std::strerror(errno); }

bool writeDurably(const fs::path& file, std::string_view bytes, std::string& error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + file.string() + ": " + lastError();
        return false;
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) p += n, left -= static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok) error = "cannot write " + file.string() + ": " + lastError();
    ::close(fd);
    return ok;
}

bool renameOver(const fs::path& from, const fs::path& to, std::string& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = "cannot rename " + from.string() + " to " + to.string() + ": " + lastError();
    return false;
}

// The rename itself reaches the disk with the folder.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool copyOver(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code ec;
    if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return true;
    error = "cannot keep the previous file as " + to.string() + ": " + ec.message();
    return false;
}

#endif

// A name of this process's own beside `target`.
fs::path temporaryFor(const fs::path& target) {
#if defined(_WIN32)
    const auto pid = GetCurrentProcessId();
#else
    const auto pid = ::getpid();
#endif
    fs::path name = target.filename();
    name += ".pcbtrans-" + std::to_string(pid) + ".tmp";
    return target.parent_path() / name;
}

}  // namespace

bool replaceFile(const fs::path& target, std::string_view bytes, const fs::path* backup, std::string& error) {
    const fs::path temporary = temporaryFor(target);
    std::error_code ec;
    fs::remove(temporary, ec);  // left by a run of ours that was killed
    if (!writeDurably(temporary, bytes, error)) {
        fs::remove(temporary, ec);
        return false;
    }
    if (backup != nullptr && fs::exists(target, ec) && !copyOver(target, *backup, error)) {
        fs::remove(temporary, ec);
        return false;
    }
    if (!renameOver(temporary, target, error)) {
        fs::remove(temporary, ec);
        return false;
    }
    syncFolder(target.parent_path());
    return true;
}

}  // namespace tool
