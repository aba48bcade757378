#include "kest/kest_port_lock.h"

#include "kest/kest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <cstdio>
#include <map>
#include <system_error>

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
    // *reason says why when the outcome is failed.
    static Outcome take(const QString &path, std::unique_ptr<KestPortLockFile> *taken, qint64 *holderPid, QString *reason);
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
namespace {
// The system's reason for the last failed call, read before anything else can change errno.
QString systemReason(int error) { return QString::fromStdString(std::generic_category().message(error)); }
} // namespace

KestPortLockFile::Outcome KestPortLockFile::take(const QString &path, std::unique_ptr<KestPortLockFile> *taken, qint64 *holderPid,
                                                 QString *reason) {
    const QByteArray name = QFile::encodeName(path);
    // A holder that ends between our open and our lock removes the file first: a lock on the
    // removed file guards nothing, so open the new one and lock again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Never through a link: one planted at the path would have us overwrite what it points to.
        // O_NONBLOCK so that a FIFO put there cannot hang the program.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0) {
            const int error = errno;
            *reason = error == ELOOP ? QStringLiteral("it is a symbolic link") : systemReason(error);
            return Outcome::failed;
        }
        struct stat locked {};
        if (::fstat(fd, &locked) != 0) {
            *reason = systemReason(errno);
            ::close(fd);
            return Outcome::failed;
        }
        if (!S_ISREG(locked.st_mode) || locked.st_uid != ::geteuid()) {
            *reason = S_ISREG(locked.st_mode) ? QStringLiteral("it belongs to another user") : QStringLiteral("it is not a regular file");
            ::close(fd);
            return Outcome::failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                char text[32] = {};
                const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
                *holderPid = got > 0 ? QByteArray(text, got).split('\n').value(0).toLongLong() : 0;
                ::close(fd);
                return Outcome::held;
            }
            *reason = systemReason(error);
            ::close(fd);
            return Outcome::failed;
        }
        struct stat named {};
        if (::lstat(name.constData(), &named) == 0 && locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                                    QCoreApplication::applicationName().toUtf8() + '\n' +
                                    QSysInfo::machineHostName().toUtf8() + '\n';
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size())
                Kest::log(QStringLiteral("cannot write the port lock %1: %2").arg(path, systemReason(errno)));
            taken->reset(new KestPortLockFile(name, fd));
            return Outcome::taken;
        }
        ::close(fd);
    }
    *reason = QStringLiteral("it kept being replaced");
    return Outcome::failed;
}

KestPortLockFile::~KestPortLockFile() {
    // Removed while still locked, so that a waiting opener sees the file is gone.
    ::unlink(m_name.constData());
    ::close(m_fd);
}
#else
KestPortLockFile::Outcome KestPortLockFile::take(const QString &path, std::unique_ptr<KestPortLockFile> *taken, qint64 *holderPid,
                                                 QString *reason) {
    auto file = std::make_unique<QLockFile>(path);
    // Held for as long as the program runs: only the lock of an ended process is stale.
    file->setStaleLockTime(0);
    if (file->tryLock(0)) {
        taken->reset(new KestPortLockFile(std::move(file)));
        return Outcome::taken;
    }
    if (file->error() != QLockFile::LockFailedError) {
        *reason = file->error() == QLockFile::PermissionError ? QStringLiteral("Permission denied") : QStringLiteral("cannot be locked");
        return Outcome::failed;
    }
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

QString lockName(quint16 port) { return QStringLiteral("zel2dali-udp-%1.lock").arg(port); }

// Read without following a link: the note is only ever a file of ours.
QByteArray readNote(const QString &path) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    char text[256];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    return got > 0 ? QByteArray(text, got) : QByteArray();
#else
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(256) : QByteArray();
#endif
}

// The note beside the lock: "<pid>\n<kind>\n".
QString readKind(const QString &path, qint64 pid) {
    if (pid <= 0)
        return {};
    const QList<QByteArray> lines = readNote(path).split('\n');
    if (lines.size() < 2 || lines[0].toLongLong() != pid)
        return {};
    const QString kind = QString::fromUtf8(lines[1]);
    for (const QString &known : {KestPortLock::kTool, KestPortLock::kCli, KestPortLock::kMonitor})
        if (kind == known)
            return kind;
    return {};
}

// Written beside and renamed into place, so that a reader sees the whole note or none; not flushed
// to the disk, as the note means nothing once the machine restarts. The side file is made new
// (never opened through a link or over another's file), and rename(2) replaces whatever sits at
// the note's name, a link included, without touching what a link points to.
void writeNote(const QString &path, const QByteArray &text) {
    const QString side = path + QStringLiteral(".new");
#ifdef Q_OS_UNIX
    const QByteArray sideName = QFile::encodeName(side);
    int fd = ::open(sideName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        // Left by an ended process, or planted: removing the name leaves a link's target alone.
        ::unlink(sideName.constData());
        fd = ::open(sideName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        Kest::log(QStringLiteral("cannot write the port lock's note %1: %2").arg(side, systemReason(errno)));
        return;
    }
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    if (!written || std::rename(sideName.constData(), QFile::encodeName(path).constData()) != 0)
        ::unlink(sideName.constData());
#else
    QFile note(side);
    if (!note.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const bool written = note.write(text) == text.size() && note.flush();
    note.close();
    if (!written || std::rename(QFile::encodeName(side).constData(), QFile::encodeName(path).constData()) != 0)
        note.remove();
#endif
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
    return QDir(folder).filePath(lockName(port));
}

QString KestPortLock::privateFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath(QStringLiteral("zel2dali-locks"));
}

QString KestPortLock::privateLockPath(quint16 port) { return QDir(privateFolder()).filePath(lockName(port)); }

namespace {
// Makes the private folder when missing; empty when it is fit to hold the lock, else why not.
QString preparePrivateFolder(const QString &folder) {
    if (!QDir().mkpath(QFileInfo(folder).path()))
        return QStringLiteral("cannot make its parent folder");
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return systemReason(errno);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return systemReason(errno);
    if (!S_ISDIR(info.st_mode))
        return S_ISLNK(info.st_mode) ? QStringLiteral("it is a symbolic link") : QStringLiteral("it is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    // Ours: others have no business in it.
    if ((info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        return systemReason(errno);
#else
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot make it");
#endif
    return {};
}
} // namespace

std::shared_ptr<KestPortLock> KestPortLock::acquire(quint16 port, QString *holderKind, qint64 *holderPid, QString *failure) {
    if (std::shared_ptr<KestPortLock> mine = heldLocks()[port].lock())
        return mine;
    // The runtime folder first; one that cannot hold the lock (read-only, the name taken by a
    // folder or a link) sends every program of the user to the same private folder instead.
    // Without a lock anywhere the port is refused: two programs must never share it unknowingly.
    QStringList reasons;
    for (const bool fallback : {false, true}) {
        const QString path = fallback ? privateLockPath(port) : lockPath(port);
        if (fallback) {
            const QString unfit = preparePrivateFolder(privateFolder());
            if (!unfit.isEmpty()) {
                reasons << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(privateFolder()), unfit);
                break;
            }
        }
        std::unique_ptr<KestPortLockFile> file;
        qint64 pid = 0;
        QString reason;
        switch (KestPortLockFile::take(path, &file, &pid, &reason)) {
        case KestPortLockFile::Outcome::held:
            if (holderPid)
                *holderPid = pid;
            if (holderKind)
                *holderKind = readKind(path + QStringLiteral(".kind"), pid);
            return nullptr;
        case KestPortLockFile::Outcome::failed:
            reasons << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
            Kest::log(QStringLiteral("cannot take the port lock ") + reasons.last());
            continue;
        case KestPortLockFile::Outcome::taken:
            break;
        }
        writeNote(path + QStringLiteral(".kind"), QByteArray::number(QCoreApplication::applicationPid()) + '\n' + g_kind.toUtf8() + '\n');
        std::shared_ptr<KestPortLock> lock(new KestPortLock(path, std::move(file)));
        heldLocks()[port] = lock;
        return lock;
    }
    if (failure)
        *failure = reasons.join(QStringLiteral("; "));
    return nullptr;
}

KestPortLock::KestPortLock(QString path, std::unique_ptr<KestPortLockFile> file) : m_path(std::move(path)), m_file(std::move(file)) {}

KestPortLock::~KestPortLock() {
    QFile::remove(m_path + QStringLiteral(".kind"));
    m_file.reset();
}
