// Fuzz target: any bytes as a naming file, read by the library (fast parser,
// one-pass fallback) and by the plain document reading, several types; any
// observable difference aborts, and so does the fast parser accepting bytes
// that the JSON library rejects.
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
        const Outcome onePass = outcomeOf(onePassLookup, bytes, type);
        const bool looser = want.malformed && fastAccepts(bytes, type);
        if (got != want || onePass != want || looser) {
            std::ostringstream os;
            if (looser) os << "the fast parser accepts what the JSON library rejects\n";
            os << "type " << type << ": library " << got << "\n  one-pass " << onePass << "\n  reference " << want
               << '\n';
            std::fputs(os.str().c_str(), stderr);
            std::abort();
        }
    }
    return 0;
}
