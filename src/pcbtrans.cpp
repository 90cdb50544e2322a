// The translation operations: status codes from the built-in table, defect
// types from the JSON naming file, and the path re-encoding for a second try
// at opening that file.
#include <pcbtrans.h>

#include <logging/jotbook.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

#include "pcbtrans_detail.h"
#include "platform/platform.h"

using nlohmann::json;

namespace {

constexpr const char* kUnknownEn = "Unkonwn";  // spelled so on purpose: hosts match it
constexpr const char* kUnknownStatusCn = "未知状态码";
constexpr const char* kUnknownDefectCn = "未配置缺陷名";

struct StatusEntry {
    PCBStatus status;
    const char* en;
    const char* cn;
};

// Keeps, out of the event stream of one JSON value, just what the lookup of
// `key` needs; everything else is dropped as it goes by, so memory stays at the
// size of the largest entry whatever the size of the file.
class EntryPicker {
public:
    explicit EntryPicker(const std::string& key) : key_(key) {}

    std::optional<pcbtrans::detail::Entry>& entry() { return entry_; }

    bool null() { return scalar([] { return json(nullptr); }); }
    bool boolean(bool v) { return scalar([v] { return json(v); }); }
    bool number_integer(json::number_integer_t v) { return scalar([v] { return json(v); }); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar([v] { return json(v); }); }
    bool number_float(json::number_float_t v, const std::string&) {
        return scalar([v] { return json(v); });
    }
    bool string(std::string& v) { return scalar([&v] { return json(std::move(v)); }); }
    bool binary(json::binary_t&) { return scalar([] { return json::binary({}); }); }

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        if (depth_ == 1) {
            inEntry_ = topIsObject_ && k == key_;
            if (inEntry_) entry_.emplace();  // a repeated name replaces the earlier member
            slot_ = nullptr;
        } else if (depth_ == 2 && inEntry_ && entry_->isObject) {
            slot_ = k == "en" ? &entry_->en : k == "cn" ? &entry_->cn : nullptr;
        }
        return true;
    }

    // The parser's own exception objects, rethrown with their real types.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        throw ex;
    }

private:
    // The member of the entry that the value now starting belongs to, if any.
    std::optional<json>* target() const {
        return depth_ == 2 && inEntry_ && entry_->isObject ? slot_ : nullptr;
    }

    template <class Make>
    bool scalar(Make make) {
        if (auto* t = target()) *t = make();
        return true;
    }

    bool open(json::value_t type) {
        if (depth_ == 0) {
            topIsObject_ = type == json::value_t::object;
        } else if (depth_ == 1 && inEntry_) {
            entry_->isObject = type == json::value_t::object;
        } else if (auto* t = target()) {
            *t = json(type);  // only the type matters: the lookup wants strings
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    const std::string& key_;
    std::optional<pcbtrans::detail::Entry> entry_;
    std::optional<json>* slot_ = nullptr;
    std::size_t depth_ = 0;
    bool topIsObject_ = false;
    bool inEntry_ = false;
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

std::optional<Entry> readEntry(std::istream& in, const std::string& key) {
    EntryPicker picker(key);
    // Not strict: reading stops after the first complete value.
    json::sax_parse(in, &picker, json::input_format_t::json, false);
    auto& entry = picker.entry();
    if (entry && !entry->isObject) entry.reset();
    return std::move(entry);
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
    const StatusEntry status_list[] = {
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
    using pcbtrans::platform::openForReading;
    std::optional<pcbtrans::detail::Entry> entry;
    {
        std::ifstream fin;
        if (path != nullptr) {
            openForReading(fin, path);
            if (!fin.is_open()) openForReading(fin, pcbtrans::detail::utf8ToAnsi(path).c_str());
        }
        if (!fin.is_open()) {
            Jotbook::put("transDefectEnumToString",
                         "Open " + std::string(path != nullptr ? path : "(null)") + " failed!");
            return false;
        }
        const std::string key = std::to_string(static_cast<std::int32_t>(type));
        entry = pcbtrans::detail::readEntry(fin, key);
    }  // the file is closed before the lookup
    return pcbtrans::detail::applyEntry(entry, enName, cnName);
}
