#pragma once
// zel2dali-cli: batch work on gateways from a shell or a script. Results go to `out`, progress and
// reasons to `err`; exit codes 0 (done), 1 (failed) and 2 (bad usage). The program (cli_main.cpp)
// wires it to the process's streams; tests run it in-process against the emulator.
#include "kest/dali_gw_info.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <memory>
#include <optional>
#include <stdexcept>

class QCommandLineParser;

class KestUdpDali;
class QTimer;

class ZelCli {
public:
    static constexpr int kDone = 0;
    static constexpr int kFailed = 1;
    static constexpr int kBadUsage = 2;

    struct Io {
        QTextStream *out = nullptr;
        QTextStream *err = nullptr;
        QTextStream *in = nullptr;      // answers to the one confirmation question
        bool errIsTerminal = false;     // a progress line that rewrites itself, else plain lines
    };

    explicit ZelCli(Io io);
    ~ZelCli();
    ZelCli(const ZelCli &) = delete;
    ZelCli &operator=(const ZelCli &) = delete;

    // args as main() gets them, the program name first.
    QCoro::Task<int> run(QStringList args);

    // Whether the command line asks for a PDF, which needs a QGuiApplication for its fonts.
    static bool needsGui(const QStringList &args);
    // The English text of a failure that the link reports as a translation key (the search's),
    // otherwise the message itself.
    static QString readableReason(const QString &message);
    // readableReason of a failure's message, with the numbers it carries filled in.
    static QString failureText(const std::exception &e);

private:
    struct Failure {
        int code;
        QString reason;
    };

    QCoro::Task<int> discover(QStringList args);
    QCoro::Task<int> backup(QStringList args);
    QCoro::Task<int> backupAll(QString dir);
    QCoro::Task<int> restore(QStringList args);
    QCoro::Task<int> search(QStringList args);
    QCoro::Task<int> report(QStringList args);
    QCoro::Task<int> monitor(QStringList args);

    // Binds the link; false (with the reason written) when the UDP port cannot be used.
    bool openLink();
    // Handshake and information read of one gateway; it becomes the link's target. Throws Failure.
    QCoro::Task<DaliGwInfo> reach(QString ip);

    // Parses a command's arguments; the exit code when that already answered them (a usage error,
    // or --help printed), nothing when the command goes on.
    std::optional<int> parseOrAnswer(QCommandLineParser &parser, const QStringList &rest, const QString &command,
                                     const char *help);
    int usage(const QString &command, const QString &reason);
    int fail(const QString &command, const QString &reason);
    bool confirm(const QString &question);
    void progress(const QString &text);   // the progress line (terminal) or one plain line
    void endProgress();
    void startTicker(QString text);       // elapsed seconds on the progress line
    void stopTicker();
    static void checkWritable(const QString &path);   // throws KestError

    Io m_io;
    std::unique_ptr<KestUdpDali> m_udp;
    bool m_progressOpen = false;
    QPointer<QTimer> m_ticker;
    QString m_tickerText;
    qint64 m_tickerStart = 0;
};
