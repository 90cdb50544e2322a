// The steps of replacing a file that differ between Windows and POSIX, for
// replace_file.cpp: one source per platform (file_ops_posix.cpp,
// file_ops_windows.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tool::fileops {

// `file`, new (never opened through a link or over a name that is there),
// holding `bytes`, flushed to disk, with `target`'s permissions where it has
// any (POSIX: mode, owner and group; Windows: security descriptor and
// attributes). What could not be kept goes to `warnings`.
bool writeLike(const std::filesystem::path& file, std::string_view bytes, const std::filesystem::path& target,
               std::vector<std::string>& warnings, std::string& error);
// One rename that replaces `to`, while readers have it open too.
bool renameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);
// A rename onto a name that must be free: it never replaces anything.
bool moveToFree(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);
// The renames in `folder` reach the disk; a warning when they may not.
void syncFolder(const std::filesystem::path& folder, std::vector<std::string>& warnings);
// The bytes of a plain file, never through a link.
std::optional<std::string> plainBytes(const std::filesystem::path& file);

std::string utf8(const std::filesystem::path& p);

}  // namespace tool::fileops
