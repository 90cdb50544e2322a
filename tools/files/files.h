// The program's own file reading: paths are UTF-8 and, on Windows, opened
// through the wide API, so Chinese folder and file names work in any code page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/bounds.h"
#include "messages.h"

namespace tool {

std::filesystem::path pathOf(const std::string& utf8);

// Edits (insert, delete, replace a byte) that turn `a` into `b`: a Chinese
// character, three bytes of UTF-8, counts up to three.
std::size_t editDistance(const std::string& a, const std::string& b);

// The outermost folder (or drive) of `file`'s path that does not exist.
std::optional<std::filesystem::path> missingFolderOf(const std::filesystem::path& file);

// The most the program reads of any file: the library's bound.
constexpr std::uintmax_t kMaxFileBytes = pcbtrans::detail::kMaxNamingFileBytes;

struct FileRead {
    std::optional<std::string> bytes;
    Message problem;  // "no such file", "is a folder, not a file", …
};

// Whether a symbolic link (a reparse point on Windows) is read through:
// the files a user names are; backups, which anyone who may write in the
// folder could plant, are not.
enum class Links { Follow, Refuse };

// The whole file, or what keeps it from being read: never a part of it.
FileRead readFile(const std::string& utf8Path, Links links = Links::Follow);

}  // namespace tool
