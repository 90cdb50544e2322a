// The one bound on the size of a naming file, which the library's lookup and
// the operator's program both keep: far above a real naming file (a million
// entries), small enough that a planted, sparse or growing file costs little.
// What is larger is refused, never read in part.
#pragma once

#include <cstdint>

namespace pcbtrans::detail {

constexpr std::uint64_t kMaxNamingFileBytes = std::uint64_t{64} << 20;

}  // namespace pcbtrans::detail
