#pragma once
// Reading and writing the tool's own small files (backups, reports, firmware images) so that a
// path naming something else (a device, a FIFO, a huge file) is refused before it can block, eat
// memory or be replaced. Failures are KestError with a reason that names the path.
#include <QByteArray>
#include <QString>

class KestFile {
public:
    KestFile() = delete;

    // The largest backup file or gateway list that is read; real ones are a few kilobytes.
    static constexpr qint64 kMaxDocumentSize = 1024 * 1024;

    // The whole content of a regular file of at most maxBytes. A folder, a device, a FIFO or a
    // socket, and a larger file, are refused before anything is read.
    static QByteArray readWhole(const QString &path, qint64 maxBytes);

    // Refuses a path that may not be written: an existing folder, device, FIFO or socket, a
    // missing folder, or a name that this system's file names cannot hold unchanged.
    static void checkWritable(const QString &path);
    // checkWritable, then the bytes go to a temporary file that replaces path only when complete.
    static void writeWhole(const QString &path, const QByteArray &bytes);

    // Whether the name survives the trip to the system's file-name encoding and back.
    static bool isRepresentable(const QString &path);
};
