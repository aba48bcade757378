#include "kest/kest_port_lock.h"

#include "kest/kest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>
#include <cstdio>
#include <map>

namespace {
QString g_kind;

std::map<quint16, std::weak_ptr<KestPortLock>> &heldLocks() {
    static std::map<quint16, std::weak_ptr<KestPortLock>> locks;
    return locks;
}

// The note beside the lock: "<pid>\n<kind>\n".
QString readKind(const QString &path, qint64 pid) {
    QFile file(path);
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = file.read(256).split('\n');
    if (lines.size() < 2 || lines[0].toLongLong() != pid)
        return {};
    const QString kind = QString::fromUtf8(lines[1]);
    for (const QString &known : {KestPortLock::kTool, KestPortLock::kCli, KestPortLock::kMonitor})
        if (kind == known)
            return kind;
    return {};
}
} // namespace

void KestPortLock::setProgramKind(const QString &kind) { g_kind = kind; }

QString KestPortLock::programKind() { return g_kind; }

QString KestPortLock::describe(const QString &kind) {
    if (kind == kTool)
        return QStringLiteral("the tool");
    if (kind == kCli)
        return QStringLiteral("the CLI");
    if (kind == kMonitor)
        return QStringLiteral("the monitor");
    return QStringLiteral("another program");
}

QString KestPortLock::lockPath(quint16 port) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("zel2dali-udp-%1.lock").arg(port));
}

QString KestPortLock::kindPath(quint16 port) { return lockPath(port) + QStringLiteral(".kind"); }

std::shared_ptr<KestPortLock> KestPortLock::acquire(quint16 port, QString *holderKind, qint64 *holderPid) {
    if (std::shared_ptr<KestPortLock> mine = heldLocks()[port].lock())
        return mine;
    auto file = std::make_unique<QLockFile>(lockPath(port));
    // Held for as long as the program runs: only the lock of an ended process is stale.
    file->setStaleLockTime(0);
    if (!file->tryLock(0)) {
        if (file->error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            if (!file->getLockInfo(&pid, nullptr, nullptr))
                pid = 0;
            if (holderPid)
                *holderPid = pid;
            if (holderKind)
                *holderKind = readKind(kindPath(port), pid);
            return nullptr;
        }
        // A folder that cannot hold the lock must not keep the program off the network.
        Kest::log(QStringLiteral("cannot take the port lock %1; going on without it").arg(file->fileName()));
        file.reset();
    }
    if (file) {
        // Written beside and renamed into place, so that a reader sees the whole note or none; not
        // flushed to the disk, as the note means nothing once the machine restarts.
        const QString path = kindPath(port);
        QFile note(path + QStringLiteral(".new"));
        if (note.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' + g_kind.toUtf8() + '\n';
            const bool written = note.write(text) == text.size() && note.flush();
            note.close();
            // rename(2) replaces a note an ended process left behind in one step.
            if (!written || std::rename(QFile::encodeName(note.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
                note.remove();
        }
    }
    std::shared_ptr<KestPortLock> lock(new KestPortLock(port, std::move(file)));
    heldLocks()[port] = lock;
    return lock;
}

KestPortLock::KestPortLock(quint16 port, std::unique_ptr<QLockFile> file) : m_port(port), m_file(std::move(file)) {}

KestPortLock::~KestPortLock() {
    if (!m_file)
        return;
    QFile::remove(kindPath(m_port));
    m_file->unlock();
}
