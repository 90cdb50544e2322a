// The built-in status table, for the lookup and for the tool's listing of it.
#pragma once

#include <pcbtrans.h>

namespace pcbtrans::detail {

constexpr const char* kUnknownStatusCn = "未知状态码";

struct StatusEntry {
    PCBStatus status;
    const char* en;
    const char* cn;
};

// The walk over the table is unrolled: with every row's fields constants in
// the code, the compiler need not copy the table onto the stack first, which
// cost the call twice its two string assignments.
#if defined(__GNUC__) || defined(__clang__)
#  define PCBTRANS_UNROLL_ROWS _Pragma("GCC unroll 32")
#else
#  define PCBTRANS_UNROLL_ROWS
#endif

// Calls `visit` with each row in ascending order of status until it returns
// true, and tells whether one did. The table is built on each call: plain
// rows pointing at constant texts, no allocation.
template <class Visit>
bool forEachStatus(Visit&& visit) {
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
    PCBTRANS_UNROLL_ROWS
    for (const auto& row : status_list)
        if (visit(row)) return true;
    return false;
}

}  // namespace pcbtrans::detail
