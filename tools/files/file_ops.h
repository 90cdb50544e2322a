// The steps of replacing a file that differ between Windows and POSIX, for
// replace_file.cpp: one source per platform (file_ops_posix.cpp,
// file_ops_windows.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <new>
#include <vector>

#include "files.h"
#include "messages.h"
#include "replace_file.h"

namespace tool::fileops {

// `file`, new (never opened through a link or over a name that is there),
// holding `bytes`, flushed to disk, with `target`'s permissions where it has
// any (POSIX: mode, owner and group; Windows: security descriptor and
// attributes). What could not be kept goes to `warnings`. An error names the
// file as `shownAs` ("the new version of X"), not by its temporary name.
bool writeLike(const std::filesystem::path& file, std::string_view bytes, const std::filesystem::path& target,
               const Message& shownAs, std::vector<Message>& warnings, Message& error, const ReplaceHooks& hooks = {});
// Whether `file` is a plain file this user made, with no other name: what a
// killed run of this program left, not something planted beside the target by
// another user of the folder (POSIX: its owner; Windows: the folder's rights
// decide who may write there).
bool madeByThisUser(const std::filesystem::path& file);
// One rename that replaces `to`, while readers have it open too.
bool renameOver(const std::filesystem::path& from, const std::filesystem::path& to, Message& error,
                const ReplaceHooks& hooks = {});
// A rename onto a name that must be free: it never replaces anything.
bool moveToFree(const std::filesystem::path& from, const std::filesystem::path& to, Message& error,
                const ReplaceHooks& hooks = {});
// The renames in `folder` reach the disk; a warning when they may not.
void syncFolder(const std::filesystem::path& folder, std::vector<Message>& warnings);
// The whole of a file that is there, opened and read in one go: a regular
// file, through a link only with Links::Follow; never a part of it.
FileRead readWhole(const std::filesystem::path& path, Links links);
// The bytes of a plain file, never through a link.
inline std::optional<std::string> plainBytes(const std::filesystem::path& file) {
    return readWhole(file, Links::Refuse).bytes;
}

// Reads what `open` gave to its end, at most kMaxFileBytes: a file larger
// than that (by its size, or growing while it is read), one that cannot be
// held in memory, or a read that fails part way is a problem and never a
// shorter text.
template <class ReadSome>
inline FileRead readAll(std::uintmax_t size, ReadSome readSome) {
    const auto tooLarge = [] {
        return FileRead{std::nullopt, say<Msg::TooLargeForNamingFile>(std::to_string(kMaxFileBytes))};
    };
    if (size > kMaxFileBytes) return tooLarge();
    std::string out;
    try {
        out.reserve(static_cast<std::size_t>(size));
        char buffer[65536];
        for (;;) {
            const long long n = readSome(buffer, sizeof buffer);
            if (n < 0) return {std::nullopt, say<Msg::ReadFailed>()};
            if (n == 0) break;
            if (out.size() + static_cast<std::size_t>(n) > kMaxFileBytes) return tooLarge();
            out.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return {std::nullopt, say<Msg::TooLargeToRead>(std::to_string(size))};
    } catch (const std::length_error&) {
        return {std::nullopt, say<Msg::TooLargeToRead>(std::to_string(size))};
    }
    return {std::move(out), {}};
}

std::string utf8(const std::filesystem::path& p);

// Who a lock file names: "PID@COMPUTER" as its holder wrote it ("PID" alone
// before computers were named, taken as this computer's). The lock file is
// shared with the folder's group, and over a share with other computers: what
// another user wrote into it (a line break, terminal escapes) must never
// reach the operator's screen as if the program had said it, so a process id
// that is not a number alone, or a computer's name of other than letters,
// digits, '.', '-' and '_', is "?".
struct LockHolder {
    std::string process;   // empty: the lock file names no one
    std::string computer;  // empty: this computer
};
inline LockHolder lockHolderOf(std::string_view written) {
    LockHolder holder;
    if (written.empty()) return holder;
    const auto at = written.find('@');
    const std::string_view process = written.substr(0, at);
    const bool number =
        !process.empty() && process.size() <= 10 && process.find_first_not_of("0123456789") == std::string_view::npos;
    holder.process = number ? std::string(process) : "?";
    if (at != std::string_view::npos) {
        const std::string_view computer = written.substr(at + 1);
        const bool name =
            !computer.empty() && computer.size() <= 253 &&
            computer.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_") ==
                std::string_view::npos;
        holder.computer = name ? std::string(computer) : "?";
    }
    return holder;
}

// What this run writes into a lock file it holds.
inline std::string lockHolderText(unsigned long process, const std::string& computer) {
    return std::to_string(process) + "@" + computer;
}

// Whether `holder` runs on another computer than `self` (names compared as
// the DNS compares them, without regard to case).
inline bool onAnotherComputer(const LockHolder& holder, const std::string& self) {
    if (holder.computer.empty()) return false;
    if (holder.computer.size() != self.size()) return true;
    for (std::size_t i = 0; i < self.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(holder.computer[i]) != lower(self[i])) return true;
    }
    return false;
}

// The refusal for a lock another run holds: its process, and its computer
// when that is another one.
Message lockHeldBy(const LockHolder& holder, const std::filesystem::path& target, const std::filesystem::path& lockFile,
                   const std::string& self);

}  // namespace tool::fileops
