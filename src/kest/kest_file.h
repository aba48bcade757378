#pragma once
// Reading and writing the tool's own small files (backups, reports, firmware images) so that a
// path naming something else (a device, a FIFO, a huge file) is refused before it can block, eat
// memory or be replaced. Failures are KestError with a reason that names the path.
#include <QByteArray>
#include <QString>

class QFileDevice;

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

    // The system's reason for a failed call on file: Qt's text, or, where Qt has none ("Unknown
    // error", as after a short write to a full disk), the text of errno as the caller saved it
    // right after the call (error), else, when the folder of path has fewer than needBytes free,
    // "No space left on device".
    static QString reason(const QFileDevice &file, int error, const QString &path = {}, qint64 needBytes = -1);

    // Whether the name survives the trip to the system's file-name encoding and back.
    static bool isRepresentable(const QString &path);
};
