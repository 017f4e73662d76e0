#include "ui/files/file_reason.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace ui {
namespace {

struct CommonReason {
    int error;
    const char* said;  // UTF-8
};

constexpr std::array<CommonReason, 8> COMMON_REASONS{{
    {EROFS, "読み取り専用の場所なので、書き込めません。"},
    {ENOSPC, "ディスクの空き容量が足りません。"},
    {EDQUOT, "ディスクの使用量の上限に達しています。"},
    {EACCES, "アクセスする権限がありません。"},
    {EPERM, "アクセスする権限がありません。"},
    {ENOENT, "そのフォルダーまたはファイルがありません。"},
    {ENOTDIR, "そのフォルダーがありません。"},
    {EFBIG, "ファイルが大きすぎます。"},
}};

// What Qt and the C library say for the error number: Qt its own words for some, the C
// library's (in the program's locale) for the rest.
bool says(const QString& reason, int error) {
    return reason == qt_error_string(error) ||
           reason == QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString file_reason(const QString& system_reason) {
    for (const CommonReason& common : COMMON_REASONS) {
        if (says(system_reason, common.error)) {
            return QString::fromUtf8(common.said);
        }
    }
    return QStringLiteral("システムのエラーです（%1）。").arg(system_reason);
}

}  // namespace ui
