// The translation operations: status codes from the built-in table, defect
// types from the JSON naming file, and the path re-encoding for a second try
// at opening that file.
#include <pcbtrans.h>

#include <logging/jotbook.h>

#include <cstddef>
#include <memory>
#include <new>
#include <sstream>
#include <utility>

#include "entry_picker.h"
#include "pcbtrans_detail.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUnknownEn = "Unkonwn";  // spelled so on purpose: hosts match it
constexpr const char* kUnknownStatusCn = "未知状态码";
constexpr const char* kUnknownDefectCn = "未配置缺陷名";

struct StatusEntry {
    PCBStatus status;
    const char* en;
    const char* cn;
};

}  // namespace

namespace pcbtrans::detail {

std::string utf8ToAnsi(const char* text) {
    using namespace platform;
    if (text == nullptr || *text == '\0') return {};

    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    const auto wide = std::make_unique<WCHAR[]>(static_cast<std::size_t>(n) + 1);
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.get(), n);

    const int m = WideCharToMultiByte(CP_ACP, 0, wide.get(), -1, nullptr, 0, nullptr, nullptr);
    const auto narrow = std::make_unique<char[]>(static_cast<std::size_t>(m) + 1);
    WideCharToMultiByte(CP_ACP, 0, wide.get(), -1, narrow.get(), m, nullptr, nullptr);

    std::stringstream ss;
    ss << narrow.get();
    return ss.str();
}

std::optional<Entry> readEntry(std::string_view bytes, const std::string& key) {
    EntryPicker picker(key);
    // Not strict: reading stops after the first complete value.
    nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &picker, nlohmann::json::input_format_t::json, false);
    auto& entry = picker.entry();
    if (entry && !entry->isObject) entry.reset();
    return std::move(entry);
}

std::optional<Entry> lookupEntry(std::string_view bytes, const std::string& key) {
    std::optional<Entry> entry;
    if (readEntryFast(bytes, key, entry)) return entry;
    return readEntry(bytes, key);  // rejected: the JSON library says why, or disagrees
}

bool applyEntry(const std::optional<Entry>& entry, std::string& enName, std::string& cnName) {
    bool cnFound = false;
    bool enFound = false;
    if (entry) {
        if (entry->cn) {
            cnName = entry->cn->get<std::string>();
            cnFound = true;
        }
        if (entry->en) {
            enName = entry->en->get<std::string>();
            enFound = true;
        }
    }
    if (cnFound && enFound) return true;
    if (!cnFound) cnName = kUnknownDefectCn;
    if (!enFound) enName = kUnknownEn;
    return false;
}

}  // namespace pcbtrans::detail

bool transPCBStatusEnumToString(PCBStatus status, std::string& enName, std::string& cnName) {
    // Built on each call: plain rows pointing at constant texts, no allocation.
    constexpr StatusEntry status_list[] = {
        {PCBStatus::OfflineDataInvalid, "OfflineDataInvalid", "离线数据集无效"},
        {PCBStatus::PolarityInversion, "PolarityInversion", "资料和图片极性相反"},
        {PCBStatus::ColorWeightError, "ColorWeightError", "色彩权重错误"},
        {PCBStatus::LearnResultMissing, "LearnResultMissing", "未正确加载学习结果"},
        {PCBStatus::ImageTooBright, "ImageTooBright", "图像太亮"},
        {PCBStatus::ImageTooDark, "ImageTooDark", "图像太黑"},
        {PCBStatus::LearnResultError, "LearnResultError", "学习结果错误"},
        {PCBStatus::CalibrationMissing, "CalibrationMissing", "标定数据缺失"},
        {PCBStatus::TopLeftAlignError, "TopLeftAlignError", "左上角点对位失败"},
        {PCBStatus::SettingMissing, "SettingMissing", "配置文件加载失败"},
        {PCBStatus::ImageRotated180, "ImageRotated180", "资料和输入图像方向不匹配"},
        {PCBStatus::ImageMismatch, "ImageMismatch", "资料和输入图像不匹配"},
        {PCBStatus::TargetsMissing, "TargetsMissing", "未正确加载对位点"},
        {PCBStatus::ReferenceDataMissing, "ReferenceDataMissing", "未加载资料数据"},
        {PCBStatus::InputImageMissing, "InputImageMissing", "输入算法的图像为空"},
        {PCBStatus::Error, "Error", "算法执行出错"},
        {PCBStatus::Initial, "Initial", "初始状态"},
        {PCBStatus::Running, "Running", "正在运行"},
        {PCBStatus::Finished, "Finished", "检测结束"},
        {PCBStatus::ImageEmpty, "ImageEmpty", "相机没有拍到电路板"},
        {PCBStatus::WindowEmpty, "WindowEmpty", "相机内没有检测窗口"},
    };
    for (const auto& row : status_list) {
        if (row.status == status) {
            enName = row.en;
            cnName = row.cn;
            return true;
        }
    }
    cnName = kUnknownStatusCn;
    enName = kUnknownEn;
    return false;
}

bool transDefectEnumToString(const char* path, PCBDefectType type, std::string& enName,
                             std::string& cnName) {
    using pcbtrans::platform::NamingFile;
    using pcbtrans::platform::readNamingFile;
    // Read whole and closed before it is parsed.
    NamingFile file;
    if (path != nullptr) {
        file = readNamingFile(path);
        if (file.outcome == NamingFile::NotOpened) {
            // The same text again would open the same thing again: a device's
            // opening has its effects once.
            const std::string ansi = pcbtrans::detail::utf8ToAnsi(path);
            if (ansi != path) file = readNamingFile(ansi.c_str());
        }
        // A UTF-8 path with characters outside the code page, which neither
        // narrow open can reach: once more through the wide API (Windows).
        if (file.outcome == NamingFile::NotOpened) file = pcbtrans::platform::readNamingFileWide(path);
    }
    if (file.outcome == NamingFile::Read) {
        try {
            const std::string key = std::to_string(static_cast<std::int32_t>(type));
            const auto entry = pcbtrans::detail::lookupEntry(file.bytes.view(), key);
            return pcbtrans::detail::applyEntry(entry, enName, cnName);
        } catch (const std::bad_alloc&) {
            // A text of the file too large for the memory left: as a file that
            // could not be read. The JSON library's own exceptions pass.
            file.outcome = NamingFile::TooLarge;
        }
    }
    std::string message = "Open " + std::string(path != nullptr ? path : "(null)") + " failed!";
    if (file.outcome == NamingFile::TooLarge)
        message += " Not enough memory to read its " + std::to_string(file.size) + " bytes.";
    Jotbook::put("transDefectEnumToString", message);
    return false;
}
