#pragma once
// One process at a time owns the gateway port of a computer: unicast answers reach only one of the
// sockets sharing a port, so two programs would steal each other's answers. A lock file in the
// runtime folder, taken before the socket binds, says who owns it, and a note beside it names the
// kind of program. The socket itself still shares the port, so that an emulated gateway in the same
// process (the tests') can bind it too. The links of one process share one lock.
#include <QString>
#include <QtGlobal>
#include <memory>

class KestPortLockFile;

class KestPortLock {
public:
    // The kinds of program a holder is named by.
    static inline const QString kTool = QStringLiteral("tool");
    static inline const QString kCli = QStringLiteral("cli");
    static inline const QString kMonitor = QStringLiteral("monitor");

    // What this process is, for a second one to name; empty (the default) when it is none of the
    // kinds. Takes effect for locks taken afterwards.
    static void setProgramKind(const QString &kind);
    static QString programKind();

    // This process's hold on the port, shared by its links. Null when another process holds it:
    // *holderKind then names that program's kind, or is empty when it cannot be told; *holderPid
    // is its process id (0 when unknown). Null too when no folder can hold the lock: *failure then
    // says why, for each folder tried.
    static std::shared_ptr<KestPortLock> acquire(quint16 port, QString *holderKind = nullptr, qint64 *holderPid = nullptr,
                                                 QString *failure = nullptr);

    // How a message names a holder of the kind: "the tool", "the CLI", "the monitor", or "another
    // program" for an empty or unknown kind.
    static QString describe(const QString &kind);

    // The lock file of the port, in the runtime folder.
    static QString lockPath(quint16 port);
    // Where the lock goes when the runtime folder cannot hold it: a folder of the user's alone.
    static QString privateFolder();
    static QString privateLockPath(quint16 port);

    ~KestPortLock();
    KestPortLock(const KestPortLock &) = delete;
    KestPortLock &operator=(const KestPortLock &) = delete;

private:
    KestPortLock(QString path, std::unique_ptr<KestPortLockFile> file);

    QString m_path;
    std::unique_ptr<KestPortLockFile> m_file;
};
