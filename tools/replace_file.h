// Putting a new naming file in place while hosts read the old one: written
// beside it, flushed to disk, then renamed over it in one step.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tool {

// Writes `bytes` to a temporary file in `target`'s folder, flushes it to disk
// and renames it over `target`, which hosts see as the old file or the new
// one, never a mix or nothing. With `backup`, the previous `target` (when
// there is one) is first copied there. On failure `target` is untouched, the
// temporary file is gone, and `error` says what failed.
bool replaceFile(const std::filesystem::path& target, std::string_view bytes,
                 const std::filesystem::path* backup, std::string& error);

}  // namespace tool
