// Fuzz target: any bytes as a naming file, read both ways, several types;
// any observable difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/differential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace differential;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const int type : {7, -2, 0}) {
        const Outcome want = outcomeOf(referenceLookup, bytes, type);
        const Outcome got = outcomeOf(libraryLookup, bytes, type);
        if (got != want) {
            std::ostringstream os;
            os << "type " << type << ": one-pass " << got << "\n  reference " << want << '\n';
            std::fputs(os.str().c_str(), stderr);
            std::abort();
        }
    }
    return 0;
}
