// Status codes against the built-in table. The Chinese texts are written as
// escaped UTF-8 bytes, so a source saved or compiled in another encoding fails.
#include <pcbtrans.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// One expected result. The code is a plain int, cast to PCBStatus only at the call, so the table
// pins the numbers themselves and not the enumerators' names. The pointers refer to string
// literals, which live as long as the program.
struct Row {
    int status;
    const char* en;
    const char* cn;
};

// clang-format off
const Row kTable[] = {
    {-16, "OfflineDataInvalid",
     "\xe7\xa6\xbb\xe7\xba\xbf\xe6\x95\xb0\xe6\x8d\xae\xe9\x9b\x86\xe6\x97\xa0\xe6\x95\x88"},  // 离线数据集无效
    {-15, "PolarityInversion",
     "\xe8\xb5\x84\xe6\x96\x99\xe5\x92\x8c\xe5\x9b\xbe\xe7\x89\x87\xe6\x9e\x81\xe6\x80\xa7\xe7\x9b\xb8\xe5\x8f\x8d"},  // 资料和图片极性相反
    {-14, "ColorWeightError",
     "\xe8\x89\xb2\xe5\xbd\xa9\xe6\x9d\x83\xe9\x87\x8d\xe9\x94\x99\xe8\xaf\xaf"},  // 色彩权重错误
    {-13, "LearnResultMissing",
     "\xe6\x9c\xaa\xe6\xad\xa3\xe7\xa1\xae\xe5\x8a\xa0\xe8\xbd\xbd\xe5\xad\xa6\xe4\xb9\xa0\xe7\xbb\x93\xe6\x9e\x9c"},  // 未正确加载学习结果
    {-12, "ImageTooBright",
     "\xe5\x9b\xbe\xe5\x83\x8f\xe5\xa4\xaa\xe4\xba\xae"},  // 图像太亮
    {-11, "ImageTooDark",
     "\xe5\x9b\xbe\xe5\x83\x8f\xe5\xa4\xaa\xe9\xbb\x91"},  // 图像太黑
    {-10, "LearnResultError",
     "\xe5\xad\xa6\xe4\xb9\xa0\xe7\xbb\x93\xe6\x9e\x9c\xe9\x94\x99\xe8\xaf\xaf"},  // 学习结果错误
    {-9, "CalibrationMissing",
     "\xe6\xa0\x87\xe5\xae\x9a\xe6\x95\xb0\xe6\x8d\xae\xe7\xbc\xba\xe5\xa4\xb1"},  // 标定数据缺失
    {-8, "TopLeftAlignError",
     "\xe5\xb7\xa6\xe4\xb8\x8a\xe8\xa7\x92\xe7\x82\xb9\xe5\xaf\xb9\xe4\xbd\x8d\xe5\xa4\xb1\xe8\xb4\xa5"},  // 左上角点对位失败
    {-7, "SettingMissing",
     "\xe9\x85\x8d\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6\xe5\x8a\xa0\xe8\xbd\xbd\xe5\xa4\xb1\xe8\xb4\xa5"},  // 配置文件加载失败
    {-6, "ImageRotated180",
     "\xe8\xb5\x84\xe6\x96\x99\xe5\x92\x8c\xe8\xbe\x93\xe5\x85\xa5\xe5\x9b\xbe\xe5\x83\x8f\xe6\x96\xb9\xe5\x90\x91\xe4\xb8\x8d\xe5\x8c\xb9\xe9\x85\x8d"},  // 资料和输入图像方向不匹配
    {-5, "ImageMismatch",
     "\xe8\xb5\x84\xe6\x96\x99\xe5\x92\x8c\xe8\xbe\x93\xe5\x85\xa5\xe5\x9b\xbe\xe5\x83\x8f\xe4\xb8\x8d\xe5\x8c\xb9\xe9\x85\x8d"},  // 资料和输入图像不匹配
    {-4, "TargetsMissing",
     "\xe6\x9c\xaa\xe6\xad\xa3\xe7\xa1\xae\xe5\x8a\xa0\xe8\xbd\xbd\xe5\xaf\xb9\xe4\xbd\x8d\xe7\x82\xb9"},  // 未正确加载对位点
    {-3, "ReferenceDataMissing",
     "\xe6\x9c\xaa\xe5\x8a\xa0\xe8\xbd\xbd\xe8\xb5\x84\xe6\x96\x99\xe6\x95\xb0\xe6\x8d\xae"},  // 未加载资料数据
    {-2, "InputImageMissing",
     "\xe8\xbe\x93\xe5\x85\xa5\xe7\xae\x97\xe6\xb3\x95\xe7\x9a\x84\xe5\x9b\xbe\xe5\x83\x8f\xe4\xb8\xba\xe7\xa9\xba"},  // 输入算法的图像为空
    {-1, "Error",
     "\xe7\xae\x97\xe6\xb3\x95\xe6\x89\xa7\xe8\xa1\x8c\xe5\x87\xba\xe9\x94\x99"},  // 算法执行出错
    {0, "Initial",
     "\xe5\x88\x9d\xe5\xa7\x8b\xe7\x8a\xb6\xe6\x80\x81"},  // 初始状态
    {1, "Running",
     "\xe6\xad\xa3\xe5\x9c\xa8\xe8\xbf\x90\xe8\xa1\x8c"},  // 正在运行
    {2, "Finished",
     "\xe6\xa3\x80\xe6\xb5\x8b\xe7\xbb\x93\xe6\x9d\x9f"},  // 检测结束
    {3, "ImageEmpty",
     "\xe7\x9b\xb8\xe6\x9c\xba\xe6\xb2\xa1\xe6\x9c\x89\xe6\x8b\x8d\xe5\x88\xb0\xe7\x94\xb5\xe8\xb7\xaf\xe6\x9d\xbf"},  // 相机没有拍到电路板
    {4, "WindowEmpty",
     "\xe7\x9b\xb8\xe6\x9c\xba\xe5\x86\x85\xe6\xb2\xa1\xe6\x9c\x89\xe6\xa3\x80\xe6\xb5\x8b\xe7\xaa\x97\xe5\x8f\xa3"},  // 相机内没有检测窗口
};
// clang-format on

const char* const kUnknownEn = "Unkonwn";
// Three bytes for each character, fifteen for the five here. The defect lookup falls back on
// another Chinese text, so the two cannot share a constant.
const char* const kUnknownCn = "\xe6\x9c\xaa\xe7\x9f\xa5\xe7\x8a\xb6\xe6\x80\x81\xe7\xa0\x81";  // 未知状态码

// Walks the 21 rows, -16 to 4 without a gap. A mismatch does not end the loop, so one run shows
// every row that is off.
TEST(StatusText, EveryCodeHasItsTexts) {
    for (const auto& row : kTable) {
        // Adds the code to a failure's message, which would otherwise not tell which row it came
        // from.
        SCOPED_TRACE(row.status);
        // Both strings start with texts found in no row and are made anew for each one, so a
        // lookup that returned true without assigning them could not pass on leftovers.
        std::string en = "previous English", cn = "previous Chinese";
        EXPECT_TRUE(transPCBStatusEnumToString(static_cast<PCBStatus>(row.status), en, cn));
        EXPECT_EQ(en, row.en);
        EXPECT_EQ(cn, row.cn);
    }
}

// Ties names to numbers at both ends of the range and at -1, which the table test cannot do
// because it never uses an enumerator. Were OfflineDataInvalid moved from -16 to -15, the lookup
// would give "PolarityInversion" and fail here.
TEST(StatusText, EnumeratorsMatchTheirCodes) {
    std::string en, cn;
    ASSERT_TRUE(transPCBStatusEnumToString(PCBStatus::OfflineDataInvalid, en, cn));
    EXPECT_EQ(en, "OfflineDataInvalid");
    ASSERT_TRUE(transPCBStatusEnumToString(PCBStatus::Error, en, cn));
    EXPECT_EQ(en, "Error");
    ASSERT_TRUE(transPCBStatusEnumToString(PCBStatus::WindowEmpty, en, cn));
    EXPECT_EQ(en, "WindowEmpty");
}

// 5 and -17 lie one step past either end of the table, where an off-by-one bound would show. The
// two int extremes would expose arithmetic on the code, such as adding 16 to make an index, which
// overflows at INT32_MAX.
TEST(StatusText, CodesOutsideTheTableFallBack) {
    for (const int status : {5, -17, 100, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(status);
        std::string en = "previous English", cn = "previous Chinese";
        EXPECT_FALSE(transPCBStatusEnumToString(static_cast<PCBStatus>(status), en, cn));
        // A miss must replace both texts, not merely return false: a caller that ignores the
        // result still gets the fallback and not the previous lookup's text.
        EXPECT_EQ(en, kUnknownEn);
        EXPECT_EQ(cn, kUnknownCn);
    }
}

// English is assigned first on a match, Chinese first on a miss: one string
// passed as both ends with the last text assigned.
TEST(StatusText, OneStringForBothTexts) {
    std::string both;
    EXPECT_TRUE(transPCBStatusEnumToString(PCBStatus::Initial, both, both));
    EXPECT_EQ(both, "\xe5\x88\x9d\xe5\xa7\x8b\xe7\x8a\xb6\xe6\x80\x81");  // 初始状态
    // The string still holds the Chinese text of the first call. The miss writes the Chinese
    // fallback over it and then the English one, so "Unkonwn" is left; with the two assignments
    // swapped, the next check would fail.
    EXPECT_FALSE(transPCBStatusEnumToString(static_cast<PCBStatus>(5), both, both));
    EXPECT_EQ(both, kUnknownEn);
}

}  // namespace
