/*
 * Turns a single stat, links followed, into a comparable stamp.
 */
#include "core/files/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

std::optional<FileStamp> fileStampOf(const QString& path) {
  struct stat info {};
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  // Seconds and nanoseconds join in one number: 2 s and 5 ns give 2000000005.
  return FileStamp{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                   qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}
