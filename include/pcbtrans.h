// pcbtrans: English names and Chinese descriptions for AOI inspection results.
// (This header is plain ASCII: it reads the same under any source code page.
// The texts the calls give are UTF-8; see the README on compiling with /utf-8.)
#pragma once

// The API uses C++17 (the JSON headers it brings need it, as do nested
// namespaces). Visual Studio projects default to C++14.
// Each #error stays on one line, as compilers print it.
// clang-format off
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#  error "pcbtrans: <pcbtrans.h> needs C++17 or later. Visual Studio: Project Properties > C/C++ > Language > C++ Language Standard: ISO C++17 (/std:c++17); CMake: target_compile_features(TARGET PRIVATE cxx_std_17)."
#endif
// clang-format on

#include <cstdint>
#include <stdexcept>
#include <string>

// The defect lookup lets the JSON library's exceptions through to the host,
// which catches them by type: it must compile with the very JSON library, and
// the settings, that pcbtrans was built with (the package ships them). Their
// exception types must have the layout the library built them with, whatever
// packing (/Zp1, #pragma pack) the host compiles with: they are read here
// under the packing of a default x64 build (/Zp16).
// (C runtime headers that reset the packing to the command line's, as
// Wine's do, undo this: the check further down then stops the build.)
#if defined(_MSC_VER)
#  if defined(__clang__)
#    pragma clang diagnostic push
#    pragma clang diagnostic ignored "-Wpragma-pack"
#  endif
#  pragma pack(push, 16)
#endif
#include <nlohmann/json.hpp>
#if defined(_MSC_VER)
#  pragma pack(pop)
#  if defined(__clang__)
#    pragma clang diagnostic pop
#  endif
#endif
#include <pcbtrans_export.h>
#include <pcbtrans_json_abi.h>
#include <pcbtrans_toolchain.h>
#include <pcbtrans_version.h>

// The strings the API passes belong to one standard library and are freed on
// one heap: the host's compiler family and C runtime must be the library's.
// clang-format off
#if defined(_WIN32) && defined(_MSC_VER) && !PCBTRANS_ABI_MSVC
#  error "pcbtrans: this pcbtrans was built with MinGW-w64 GCC (libstdc++); an MSVC-ABI host (cl.exe, clang-cl) cannot share its std::string. Use the MSVC package, pcbtrans-<version>-win64-msvc.zip."
#elif defined(_WIN32) && !defined(_MSC_VER) && PCBTRANS_ABI_MSVC
#  error "pcbtrans: this pcbtrans was built for the MSVC ABI (Microsoft STL); a GNU host (MinGW-w64 GCC) cannot share its std::string. Use the MinGW package, pcbtrans-<version>-win64.zip."
#elif defined(_MSC_VER) && PCBTRANS_ABI_MSVC
#  if !defined(_DLL) && PCBTRANS_MSVC_DLL_RUNTIME
#    error "pcbtrans: the host is compiled with the static C runtime (/MT or /MTd): a string grown in pcbtrans.dll would be freed on another heap. Compile with /MD, the DLL runtime pcbtrans was built with (CMake: CMAKE_MSVC_RUNTIME_LIBRARY MultiThreadedDLL)."
#  elif defined(_DEBUG) && !PCBTRANS_MSVC_DEBUG_RUNTIME
#    error "pcbtrans: the host is compiled with the debug C runtime (/MDd or /MTd), but pcbtrans with the release one: their std::string differ. Compile the host with /MD (a Release or RelWithDebInfo configuration), or build pcbtrans from source in Debug."
#  elif !defined(_DEBUG) && PCBTRANS_MSVC_DEBUG_RUNTIME
#    error "pcbtrans: the host is compiled with the release C runtime, but this pcbtrans with the debug one (/MDd): their std::string differ. Compile the host in Debug, or use a Release pcbtrans."
#  elif defined(_ITERATOR_DEBUG_LEVEL) && _ITERATOR_DEBUG_LEVEL != (PCBTRANS_MSVC_DEBUG_RUNTIME ? 2 : 0)
#    error "pcbtrans: the host sets _ITERATOR_DEBUG_LEVEL to another value than pcbtrans was built with (0 for release, 2 for debug): their std::string differ. Remove the _ITERATOR_DEBUG_LEVEL definition."
#  endif
#elif defined(__MINGW32__) && defined(__GLIBCXX__) && PCBTRANS_MINGW_POSIX_THREADS && \
    !defined(_GLIBCXX_USE_PTHREAD_RWLOCK_T)
#  error "pcbtrans: the host is compiled by a MinGW-w64 GCC with the win32 thread model, pcbtrans by one with posix threads; their libstdc++-6.dll differ under one name. Compile with x86_64-w64-mingw32-g++-posix."
#endif
// clang-format on

static_assert(NLOHMANN_JSON_VERSION_MAJOR == PCBTRANS_JSON_VERSION_MAJOR &&
                  NLOHMANN_JSON_VERSION_MINOR == PCBTRANS_JSON_VERSION_MINOR &&
                  NLOHMANN_JSON_VERSION_PATCH == PCBTRANS_JSON_VERSION_PATCH,
              "pcbtrans was built with another nlohmann/json version (pcbtrans_json_abi.h names "
              "it); its exceptions would not be caught. Compile with the headers that "
              "ship with pcbtrans (they come with the pcbtrans::pcbtrans target) and no other "
              "nlohmann/json before them on the include path.");
#if defined(JSON_DIAGNOSTICS)
static_assert(JSON_DIAGNOSTICS == PCBTRANS_JSON_DIAGNOSTICS,
              "pcbtrans was built with JSON_DIAGNOSTICS=0; with another value its exceptions are other "
              "types and would not be caught. Remove the JSON_DIAGNOSTICS definition.");
#endif
// Every setting that changes the exception types changes the namespace they
// live in (json_abi_v3_11_2, json_abi_ldvcmp_v3_11_2, ...); some of the macros
// are gone once <nlohmann/json.hpp> is read, the namespace is not.
#define PCBTRANS_STRINGIZE2(x) #x
#define PCBTRANS_STRINGIZE(x) PCBTRANS_STRINGIZE2(x)
#if defined(NLOHMANN_JSON_NAMESPACE)
#  define PCBTRANS_HOST_JSON_NAMESPACE PCBTRANS_STRINGIZE(NLOHMANN_JSON_NAMESPACE)
#else
#  define PCBTRANS_HOST_JSON_NAMESPACE "nlohmann"
#endif
namespace pcbtrans::detail {
constexpr bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}
}  // namespace pcbtrans::detail
static_assert(pcbtrans::detail::sameText(PCBTRANS_HOST_JSON_NAMESPACE, PCBTRANS_JSON_NAMESPACE),
              "pcbtrans throws the JSON library's exceptions from the namespace that pcbtrans_json_abi.h "
              "names (PCBTRANS_JSON_NAMESPACE); this host compiles them in another, so it could not catch "
              "them. Remove JSON_USE_LEGACY_DISCARDED_VALUE_COMPARISON, NLOHMANN_JSON_NAMESPACE_NO_VERSION "
              "or any other JSON_ setting from the host's definitions.");

// A host that read the JSON headers itself, before this one and under a
// tighter packing (/Zp1, /Zp2, /Zp4), has the exception types in another
// layout than the library throws: e.byte would read garbage.
static_assert(alignof(nlohmann::json::exception) == alignof(std::runtime_error) &&
                  sizeof(nlohmann::json::parse_error) % alignof(std::runtime_error) == 0,
              "pcbtrans: the JSON library's exception types were compiled under another packing than "
              "pcbtrans's (/Zp or #pragma pack before <nlohmann/json.hpp>); include <pcbtrans.h> before "
              "<nlohmann/json.hpp>, or wrap that include in #pragma pack(push, 16) ... #pragma pack(pop).");

// Inspection status codes. Negative codes say why an inspection did not run,
// 0 to 2 are the stages of a run, 3 and 4 report an empty camera image.
enum class PCBStatus : std::int32_t {
    OfflineDataInvalid = -16,
    PolarityInversion = -15,
    ColorWeightError = -14,
    LearnResultMissing = -13,
    ImageTooBright = -12,
    ImageTooDark = -11,
    LearnResultError = -10,
    CalibrationMissing = -9,
    TopLeftAlignError = -8,
    SettingMissing = -7,
    ImageRotated180 = -6,
    ImageMismatch = -5,
    TargetsMissing = -4,
    ReferenceDataMissing = -3,
    InputImageMissing = -2,
    Error = -1,
    Initial = 0,
    Running = 1,
    Finished = 2,
    ImageEmpty = 3,
    WindowEmpty = 4,
};

// Defect types. Their values belong to the host application, which names the
// ones it uses (constexpr PCBDefectType kSolderBridge{9};); the library only
// uses the integer value.
enum class PCBDefectType : std::int32_t {};

// Names a status code: PCBStatus::Initial gives "Initial" and "\u521d\u59cb\u72b6\u6001"
// (UTF-8), true. Any other value gives "Unkonwn" and "\u672a\u77e5\u72b6\u6001\u7801", false.
// Thread-safe.
PCBTRANS_API bool transPCBStatusEnumToString(PCBStatus status, std::string& enName, std::string& cnName);

// Names a defect type from the JSON naming file at `path` (UTF-8), read afresh
// on every call. True when the file's entry for `type` has both "en" and "cn".
// A missing entry or member gives "Unkonwn" / "\u672a\u914d\u7f6e\u7f3a\u9677\u540d" for what is missing
// and false. A file that cannot be opened leaves both strings untouched, logs
// one entry to "DebugMessage/Veldrin.log" and gives false. A malformed file
// throws nlohmann::json::parse_error and a non-string name throws
// nlohmann::json::type_error. Thread-safe; keeps no state between calls.
PCBTRANS_API bool transDefectEnumToString(const char* path, PCBDefectType type, std::string& enName,
                                          std::string& cnName);
