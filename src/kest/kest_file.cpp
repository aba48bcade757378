#include "kest/kest_file.h"

#include "kest/kest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
KestError readError(const QString &path, const QString &reason) {
    return KestError(QStringLiteral("Cannot read %1: %2").arg(path, reason));
}
KestError writeError(const QString &path, const QString &reason) {
    return KestError(QStringLiteral("Cannot write %1: %2").arg(path, reason));
}
const QString kNotRegular = QStringLiteral("it is not a regular file (a device, a FIFO or a socket)");
} // namespace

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
    if (!file.open(QIODevice::ReadOnly))
        throw readError(path, file.errorString());
    if (file.isSequential())
        throw readError(path, kNotRegular);
    // A file that grew since it was looked at is cut off here and refused.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        throw readError(path, QStringLiteral("it has more than the %1 bytes such a file may have").arg(maxBytes));
    if (file.error() != QFileDevice::NoError)
        throw readError(path, file.errorString());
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
    if (!probe.open(QIODevice::WriteOnly))
        throw writeError(path, probe.errorString());
    probe.cancelWriting();
}

void KestFile::writeWhole(const QString &path, const QByteArray &bytes) {
    checkWritable(path);
    QSaveFile file(path);
    // flush() first: when the disk fills up, the buffered write fails only there, and commit()
    // would still put the cut-off file in place of the old one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw writeError(path, reason);
    }
}
