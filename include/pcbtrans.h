// pcbtrans: English names and Chinese descriptions for AOI inspection results.
#pragma once

#include <cstdint>
#include <string>

// Marks the names this library exports; everything else is hidden.
// PCBTRANS_STATIC is for a build that links the sources in directly.
#if defined(PCBTRANS_STATIC)
#  define PCBTRANS_API
#elif defined(_WIN32)
#  if defined(PCBTRANS_EXPORTS)
#    define PCBTRANS_API __declspec(dllexport)
#  else
#    define PCBTRANS_API __declspec(dllimport)
#  endif
#else
#  define PCBTRANS_API __attribute__((visibility("default")))
#endif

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

// Names a status code: PCBStatus::Initial gives "Initial" and "初始状态", true.
// Any other value gives "Unkonwn" and "未知状态码", false. Thread-safe.
PCBTRANS_API bool transPCBStatusEnumToString(PCBStatus status, std::string& enName,
                                             std::string& cnName);

// Names a defect type from the JSON naming file at `path` (UTF-8), read afresh
// on every call. True when the file's entry for `type` has both "en" and "cn".
// A missing entry or member gives "Unkonwn" / "未配置缺陷名" for what is missing
// and false. A file that cannot be opened leaves both strings untouched, logs
// one entry to "DebugMessage/Veldrin.log" and gives false. A malformed file
// throws nlohmann::json::parse_error and a non-string name throws
// nlohmann::json::type_error. Thread-safe; keeps no state between calls.
PCBTRANS_API bool transDefectEnumToString(const char* path, PCBDefectType type,
                                          std::string& enName, std::string& cnName);
