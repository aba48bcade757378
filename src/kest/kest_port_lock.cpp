#include "kest/kest_port_lock.h"

#include "kest/kest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <cstdio>
#include <map>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

// The lock itself. On Unix an flock() on the file: the system drops it when the process ends, however
// it ends, and taking it writes nothing through to the disk (QLockFile flushes its file at every
// start). Its lines are QLockFile's, which other builds of the programs may take the lock with;
// both lock the file the same way. Elsewhere QLockFile.
class KestPortLockFile {
public:
    enum class Outcome { taken, held, failed };
    static Outcome take(const QString &path, std::unique_ptr<KestPortLockFile> *taken, qint64 *holderPid);
    ~KestPortLockFile();

private:
#ifdef Q_OS_UNIX
    KestPortLockFile(QByteArray name, int fd) : m_name(std::move(name)), m_fd(fd) {}
    QByteArray m_name;
    int m_fd;
#else
    explicit KestPortLockFile(std::unique_ptr<QLockFile> file) : m_file(std::move(file)) {}
    std::unique_ptr<QLockFile> m_file;
#endif
};

#ifdef Q_OS_UNIX
KestPortLockFile::Outcome KestPortLockFile::take(const QString &path, std::unique_ptr<KestPortLockFile> *taken, qint64 *holderPid) {
    const QByteArray name = QFile::encodeName(path);
    // A holder that ends between our open and our lock removes the file first: a lock on the
    // removed file guards nothing, so open the new one and lock again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return Outcome::failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            if (held) {
                char text[32] = {};
                const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
                *holderPid = got > 0 ? QByteArray(text, got).split('\n').value(0).toLongLong() : 0;
            }
            ::close(fd);
            return held ? Outcome::held : Outcome::failed;
        }
        struct stat locked {}, named {};
        if (::fstat(fd, &locked) == 0 && ::stat(name.constData(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                                    QCoreApplication::applicationName().toUtf8() + '\n' +
                                    QSysInfo::machineHostName().toUtf8() + '\n';
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size())
                Kest::log(QStringLiteral("cannot write the port lock %1").arg(path));
            taken->reset(new KestPortLockFile(name, fd));
            return Outcome::taken;
        }
        ::close(fd);
    }
    return Outcome::failed;
}

KestPortLockFile::~KestPortLockFile() {
    // Removed while still locked, so that a waiting opener sees the file is gone.
    ::unlink(m_name.constData());
    ::close(m_fd);
}
#else
KestPortLockFile::Outcome KestPortLockFile::take(const QString &path, std::unique_ptr<KestPortLockFile> *taken, qint64 *holderPid) {
    auto file = std::make_unique<QLockFile>(path);
    // Held for as long as the program runs: only the lock of an ended process is stale.
    file->setStaleLockTime(0);
    if (file->tryLock(0)) {
        taken->reset(new KestPortLockFile(std::move(file)));
        return Outcome::taken;
    }
    if (file->error() != QLockFile::LockFailedError) return Outcome::failed;
    if (!file->getLockInfo(holderPid, nullptr, nullptr)) *holderPid = 0;
    return Outcome::held;
}

KestPortLockFile::~KestPortLockFile() { m_file->unlock(); }
#endif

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
    std::unique_ptr<KestPortLockFile> file;
    qint64 pid = 0;
    switch (KestPortLockFile::take(lockPath(port), &file, &pid)) {
    case KestPortLockFile::Outcome::held:
        if (holderPid)
            *holderPid = pid;
        if (holderKind)
            *holderKind = readKind(kindPath(port), pid);
        return nullptr;
    case KestPortLockFile::Outcome::failed:
        // A folder that cannot hold the lock must not keep the program off the network.
        Kest::log(QStringLiteral("cannot take the port lock %1; going on without it").arg(lockPath(port)));
        break;
    case KestPortLockFile::Outcome::taken:
        break;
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

KestPortLock::KestPortLock(quint16 port, std::unique_ptr<KestPortLockFile> file) : m_port(port), m_file(std::move(file)) {}

KestPortLock::~KestPortLock() {
    if (!m_file)
        return;
    QFile::remove(kindPath(m_port));
    m_file.reset();
}
