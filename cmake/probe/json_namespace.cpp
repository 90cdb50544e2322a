// Compiled (not run) at configure time: the object file carries the JSON
// library's namespace as this build of pcbtrans sees it.
#include <nlohmann/json.hpp>

#define PCBTRANS_PROBE_STR2(x) #x
#define PCBTRANS_PROBE_STR(x) PCBTRANS_PROBE_STR2(x)

#if defined(NLOHMANN_JSON_NAMESPACE)
extern const char pcbtrans_json_namespace[] = "PCBTRANS_NS<<" PCBTRANS_PROBE_STR(NLOHMANN_JSON_NAMESPACE) ">>";
#else
extern const char pcbtrans_json_namespace[] = "PCBTRANS_NS<<nlohmann>>";
#endif
