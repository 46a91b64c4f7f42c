#pragma once

#include <QString>

// A message from a library (database driver, GStreamer, image reader, curl) never stands
// alone before the user: a Chinese sentence says what failed and what to do, the library's
// own words follow as detail.
namespace LibraryText {

// "无法连接数据库服务器，请检查网络后重试。（详细信息：could not connect …）". A detail that
// is empty, or already the whole sentence, adds nothing.
QString withDetail(const QString& whatFailed, const QString& detail);

} // namespace LibraryText
