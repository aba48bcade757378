#include "kest/kest_file.h"

#include "kest/kest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <cerrno>
#include <system_error>

namespace {
KestError readError(const QString &path, const QString &reason) {
    return KestError(QStringLiteral("Cannot read %1: %2").arg(path, reason));
}
KestError writeError(const QString &path, const QString &reason) {
    return KestError(QStringLiteral("Cannot write %1: %2").arg(path, reason));
}
const QString kNotRegular = QStringLiteral("it is not a regular file (a device, a FIFO or a socket)");
} // namespace

QString KestFile::reason(const QFileDevice &file, int error, const QString &path, qint64 needBytes) {
    const QString qt = file.errorString();
    if (!qt.isEmpty() && qt != QLatin1String("Unknown error"))
        return qt;
    if (error != 0)
        return QString::fromStdString(std::generic_category().message(error));
    if (needBytes >= 0 && !path.isEmpty()) {
        const QStorageInfo disk(QFileInfo(path).absolutePath());
        if (disk.isValid() && disk.bytesAvailable() < needBytes)
            return QString::fromStdString(std::generic_category().message(ENOSPC));
    }
    return qt.isEmpty() ? QStringLiteral("Unknown error") : qt;
}

bool KestFile::isRepresentable(const QString &path) {
    return QFile::decodeName(QFile::encodeName(path)) == path;
}

QByteArray KestFile::readWhole(const QString &path, qint64 maxBytes) {
    // Looked at before opening: opening a FIFO without a writer would already block.
    const QFileInfo info(path);
    if (!info.exists())
        throw readError(path, QStringLiteral("no such file"));
    if (info.isDir())
        throw readError(path, QStringLiteral("it is a folder"));
    if (!info.isFile())
        throw readError(path, kNotRegular);
    if (info.size() > maxBytes)
        throw readError(path, QStringLiteral("it has %1 bytes, more than the %2 such a file may have")
                                  .arg(info.size())
                                  .arg(maxBytes));
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw readError(path, reason(file, errno));
    if (file.isSequential())
        throw readError(path, kNotRegular);
    // A file that grew since it was looked at is cut off here and refused.
    errno = 0;
    const QByteArray bytes = file.read(maxBytes + 1);
    const int readErrno = errno;
    if (bytes.size() > maxBytes)
        throw readError(path, QStringLiteral("it has more than the %1 bytes such a file may have").arg(maxBytes));
    if (file.error() != QFileDevice::NoError)
        throw readError(path, reason(file, readErrno));
    return bytes;
}

void KestFile::checkWritable(const QString &path) {
    if (!isRepresentable(path))
        throw writeError(path, QStringLiteral("the name cannot be written unchanged as a file name on this system"));
    const QFileInfo info(path);
    if (info.isDir())
        throw writeError(path, QStringLiteral("it is a folder"));
    if (info.exists() && !info.isFile())
        throw writeError(path, kNotRegular);
    if (!info.absoluteDir().exists())
        throw writeError(path, QStringLiteral("the folder %1 does not exist")
                                   .arg(QDir::toNativeSeparators(info.absolutePath())));
    // A trial save that is never committed: an existing file stays untouched.
    QSaveFile probe(path);
    errno = 0;
    if (!probe.open(QIODevice::WriteOnly))
        throw writeError(path, reason(probe, errno));
    probe.cancelWriting();
}

void KestFile::writeWhole(const QString &path, const QByteArray &bytes) {
    checkWritable(path);
    QSaveFile file(path);
    // flush() first: when the disk fills up, the buffered write fails only there, and commit()
    // would still put the cut-off file in place of the old one. errno is kept at once: after a
    // short write Qt reports only "Unknown error".
    // Each step starts from errno 0, so that what is kept is the failing call's own.
    errno = 0;
    bool done = file.open(QIODevice::WriteOnly);
    if (done) {
        errno = 0;
        done = file.write(bytes) == bytes.size();
    }
    if (done) {
        errno = 0;
        done = file.flush();
    }
    if (done) {
        errno = 0;
        done = file.commit();
    }
    if (!done) {
        const int error = errno;
        const QString why = reason(file, error, path, bytes.size());
        file.cancelWriting();
        throw writeError(path, why);
    }
}
