// The messages a conversion shows, as UTF-8 literals; they are encoded to Shift-JIS when shown.
#pragma once

#include <string_view>

namespace tavlo::messages {

inline constexpr std::string_view kCannotProcess = "データー解析失敗　処理不能";
inline constexpr std::string_view kCannotContinue = "データー解析失敗　続行不能";

inline constexpr std::string_view kApostropheFound = "文字列中に半角の[\\']あり";
inline constexpr std::string_view kApostropheRepaired = "全角に訂正しました";
inline constexpr std::string_view kApostropheNotRepaired = "（大半のＣＡＤは事故）";

// Reading failures of input the drawing format does not cover.
inline constexpr std::string_view kNoDataSection = "DATA行が見つかりません　処理不能";
inline constexpr std::string_view kRecordNotClosed =
    "レコードが閉じられないままファイルが終わりました　処理不能";
inline constexpr std::string_view kRecordWithoutEquals = "レコードに「=」がありません　処理不能";
inline constexpr std::string_view kRecordWithoutFeature =
    "レコードにフィーチャー名（_feature）がありません　処理不能";
inline constexpr std::string_view kPolylineIncomplete = "折線の座標リストが不完全です　処理不能";
inline constexpr std::string_view kPartialScaleZero = "部分図の尺度が0です　処理不能";
// Followed by the figure's name.
inline constexpr std::string_view kFigureTooLarge = "複合図形を展開すると100MBを超えます　続行不能: ";
// The work files would pass their ceiling (the batch names the drawing).
inline constexpr std::string_view kWorkFilesTooLarge =
    "作業ファイルが上限（256MB＋図面の大きさの64倍）を超えます　続行不能";
// An output asked for besides the template and the report that cannot be made: its file name, this,
// and why (the failure's message). The other outputs are written; the earlier file of its name stays.
inline constexpr std::string_view kOutputLeftOut = " は出力しませんでした（ほかの出力は書き出しました）: ";
// Why, when its work files would pass their allowance (as large as the work files' ceiling).
inline constexpr std::string_view kOutputWorkFilesTooLarge =
    "作業ファイルが上限（256MB＋図面の大きさの64倍）を超えます";
// The reason and the record the silent end carries for the batch, when a composite figure places a
// partial drawing or a name no figure has: the record is its id, kPlacedName, the name and "）".
inline constexpr std::string_view kUnplaceableFigure = "複合図形の配置に誤りがあります";
inline constexpr std::string_view kPlacedName = "（配置する図形: ";
// A composite figure that places itself or a figure defined after it; followed by the placing
// figure's name, " → " and the placed figure's name.
inline constexpr std::string_view kFigurePlacementOrder =
    "複合図形が自身または後に定義された複合図形を配置しています　続行不能: ";
// Drawings that declare more than the definition tables hold.
inline constexpr std::string_view kTooManyUserColours = "ユーザー定義色が多すぎます（240色まで）　処理不能";
inline constexpr std::string_view kTooManyUserLinetypes =
    "ユーザー定義線種が多すぎます（16種まで）　処理不能";
inline constexpr std::string_view kTooManyUserWidths = "ユーザー定義線幅が多すぎます（6種まで）　処理不能";
inline constexpr std::string_view kTooManyTextFonts = "文字フォントが多すぎます（1024種まで）　処理不能";
inline constexpr std::string_view kTooManyLayers = "レイヤーが多すぎます（256枚まで）　処理不能";
inline constexpr std::string_view kTooManyFigures = "複合図形が多すぎます（5000個まで）　処理不能";
inline constexpr std::string_view kTooManyPartialFigures = "部分図が多すぎます（100枚まで）　処理不能";
// A curve whose polyline would need more than a million points (or no finite number of them).
inline constexpr std::string_view kCurveTooManyPoints = "曲線の近似点が多すぎます（100万点まで）　処理不能";
// A file of the conversion's own that cannot be made, written or read; followed by its path.
inline constexpr std::string_view kCannotCreateFile = "ファイルを作成できません: ";
inline constexpr std::string_view kCannotWriteFile = "ファイルに書き込めません: ";
inline constexpr std::string_view kCannotReadFile = "ファイルを読めません: ";
inline constexpr std::string_view kCannotOpenFile = "ファイルを開けません: ";
// The drawing written to while it is converted (its size or modification time changed); followed by its
// path.
inline constexpr std::string_view kDrawingChanged = "図面ファイルが変換中に変更されました: ";
// A work file or the lock file that is a link, a folder or a special file; followed by its path.
inline constexpr std::string_view kWorkFileNotRegular =
    "作業ファイルがリンクなど通常のファイルではないため使えません: ";
// An output that cannot take the place of what stands under its name; followed by its path.
inline constexpr std::string_view kOutputIsFolder =
    "出力ファイルと同じ名前のフォルダーがあるため出力できません: ";
inline constexpr std::string_view kOutputNotReplaceable = "出力ファイルを置き換えられません: ";
// A record longer than a conversion reads (the batch names the drawing); followed by the record's number
// ("#20"). A line outside the records that long has the second.
inline constexpr std::string_view kRecordTooLong = "レコードが長すぎます（256MBまで）　処理不能: ";
inline constexpr std::string_view kLineTooLong = "行が長すぎます（256MBまで）　処理不能";
// A number argument beyond the range of a double; followed by the record's id (the batch names the
// drawing).
inline constexpr std::string_view kNumberOutOfRange = "数値が扱える範囲を超えています　処理不能: ";

// A drawing whose strings are not Shift-JIS, followed by the first record that holds such bytes (the
// batch names the drawing); the conversion goes on. When the whole file is UTF-8, kLooksLikeUtf8
// follows on a line of its own.
inline constexpr std::string_view kNotShiftJis = "文字列がShift-JISではありません（文字化けします）: ";
inline constexpr std::string_view kLooksLikeUtf8 = "\r\nUTF-8で書かれた図面のようです";

// A stop request (a signal, or the window's キャンセル) ended the conversion at a record (the batch names
// the drawing).
inline constexpr std::string_view kConversionStopped = "変換を中断しました";

// The drawing's DXF. Its work files, each followed by the file's path.
inline constexpr std::string_view kWorkFileNotCreated = "作業ファイルを作成できません: ";
inline constexpr std::string_view kWorkFileNotWritten = "作業ファイルに書き込めません: ";
// The note after a drawing whose DXF left records out or wrote them in another form: this text and the
// DXF's name on the first line, then one line per reason and record kind: the reason, the feature
// name and ": " with the count and kRecordCount.
inline constexpr std::string_view kDrawingDxfNote = "図面DXF: ";
inline constexpr std::string_view kLeftOutUnknownKind = "未対応の種類のため出力しなかったレコード";
inline constexpr std::string_view kLeftOutBadArguments = "引数が不正なため出力しなかったレコード";
inline constexpr std::string_view kLeftOutNoBoundary = "境界の複合曲線が見つからず出力しなかったハッチング";
inline constexpr std::string_view kLeftOutUndefinedFigure =
    "それより前に定義されていない複合図形の配置（出力せず）";
inline constexpr std::string_view kSymbolWrittenAsName = "名前を文字で出力した外部定義シンボル";
inline constexpr std::string_view kCutLongText = "文字列が長すぎるため切り詰めて出力したレコード";
inline constexpr std::string_view kNoteOthers = "その他の種類のレコード: ";
inline constexpr std::string_view kRecordCount = "件";

// Drawings in the P21 form (ISO 10303-21). Those that name an instance are followed by it, "#12（34行目）".
inline constexpr std::string_view kP21NotPart21 = "ISO 10303-21（P21）のファイルではありません　処理不能";
inline constexpr std::string_view kP21BadHeader = "P21のヘッダー（HEADER部）が読めません　処理不能";
// Followed by the schema, or the description, as the file gives it.
inline constexpr std::string_view kP21Schema =
    "P21のスキーマがASSOCIATIVE_DRAUGHTINGではないため読めません　処理不能: ";
inline constexpr std::string_view kP21Mode =
    "P21のモードがfeature_mode、ambi_mode、AP202_modeのどれでもないため読めません　処理不能: ";
inline constexpr std::string_view kP21UnterminatedString =
    "P21の文字列が閉じられないままファイルが終わりました　処理不能: ";
inline constexpr std::string_view kP21UnterminatedComment =
    "P21の注釈（/* */）が閉じられていません　処理不能: ";
inline constexpr std::string_view kP21UnterminatedInstance =
    "P21のインスタンスが「;」で閉じられていません　処理不能: ";
inline constexpr std::string_view kP21NoEndOfData =
    "P21のDATA部が終わらないままファイルが終わりました　処理不能: ";
inline constexpr std::string_view kP21Syntax = "P21のインスタンスの書き方が正しくありません　処理不能: ";
inline constexpr std::string_view kP21InstanceTooLarge = "P21のインスタンスが4GBを超えます　処理不能: ";
inline constexpr std::string_view kP21DuplicateInstance =
    "P21に同じ番号のインスタンスが二つあります　処理不能: ";
// Followed by the instance that refers and the number it refers to ("#12（34行目） → #99").
inline constexpr std::string_view kP21MissingInstance =
    "P21のインスタンスが存在しないインスタンスを参照しています　処理不能: ";
// Followed by the instances of the cycle ("#10 → #20 → #10").
inline constexpr std::string_view kP21ReferenceCycle = "P21のインスタンスの参照が循環しています　処理不能: ";
// Followed by the instance and what is wrong with the parameter.
inline constexpr std::string_view kP21BadParameter = "P21のインスタンスの引数が正しくありません　処理不能: ";
// Followed by the instance, the parameter's target and what it should have been.
inline constexpr std::string_view kP21WrongType = "P21のインスタンスの参照先の型が違います　処理不能: ";
// The drawing given is a zip archive (.sfz, .p2z) that cannot be read; followed by what was wrong.
inline constexpr std::string_view kArchiveUnreadable = "圧縮された図面（.sfz、.p2z）が読めません　処理不能: ";
// The note after a P21 drawing whose mapping left something out or changed it: this text and the
// drawing's name on the first line, then one line per reason: the reason, ": " and the count with
// kRecordCount, and the first instance concerned.
inline constexpr std::string_view kP21Note = "P21の読み取り: ";
inline constexpr std::string_view kP21LeftOutUnknownItem = "対応していない形状・要素のため読まなかったもの";
inline constexpr std::string_view kP21ItemInNoLayer = "どのレイヤーにも属さない要素（レイヤー0にしました）";
inline constexpr std::string_view kP21UnmappableCharacters = "シフトJIS（CP932）にない文字を〓にした文字列";
inline constexpr std::string_view kP21UnknownName = "名前が分からない定義・記号（コード-1にしました）";
inline constexpr std::string_view kP21FontWithoutHeight =
    "高さが0になる文字フォント名（既定の比率で読みました）";
inline constexpr std::string_view kP21FirstInstance = "最初は ";

}  // namespace tavlo::messages
