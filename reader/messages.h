// The messages a conversion shows, as UTF-8 literals; they are encoded to Shift-JIS when shown.
#pragma once

#include <string_view>

namespace tavlo::messages {

inline constexpr std::string_view kCannotProcess = "データー解析失敗　処理不能";
inline constexpr std::string_view kCannotContinue = "データー解析失敗　続行不能";

inline constexpr std::string_view kApostropheFound = "文字列中に半角の[\\']あり";
inline constexpr std::string_view kApostropheRepaired = "全角に訂正しました";
inline constexpr std::string_view kApostropheNotRepaired = "（大半のＣＡＤは事故）";

inline constexpr std::string_view kOverwrite = "が上書きされます!!";
inline constexpr std::string_view kUnsuitableDrive = "プログラムのインストール先はハードディスクなどに！";

}  // namespace tavlo::messages
