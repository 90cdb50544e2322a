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

// The process id a lock file's holder wrote, as a number alone, or "?": the
// lock file is shared with the folder's group, and what another user wrote
// into it (a line break, terminal escapes) must never reach the operator's
// screen as if the program had said it.
inline std::string holderId(std::string_view written) {
    const bool number =
        !written.empty() && written.size() <= 10 && written.find_first_not_of("0123456789") == std::string_view::npos;
    return number ? std::string(written) : "?";
}

}  // namespace tool::fileops
