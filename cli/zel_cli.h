#pragma once
// zel2dali-cli: batch work on gateways from a shell or a script. Results go to `out`, progress and
// reasons to `err`; exit codes 0 (done), 1 (failed), 2 (bad usage) and 128 + the signal number
// after SIGINT or SIGTERM. The program (cli_main.cpp) wires it to the process's streams and
// signals; tests run it in-process against the emulator. This class is the commands' shared base
// (zel_cli.cpp); each command lives in a file of its own under commands/.
#include "kest/dali_gw_info.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <nlohmann/json_fwd.hpp>

class QCommandLineOption;
class QCommandLineParser;
class QIODevice;

class DaliGwLine;
class KestUdpDali;
class SiteDb;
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
        QIODevice *outBytes = nullptr;  // stdout for a file written to "-" (out is flushed first)
        bool errIsTerminal = false;     // a progress line that rewrites itself, else plain lines
        // Told true before the question waits for its answer and false after: an interrupt
        // there cannot reach the event loop and ends the program at once.
        std::function<void(bool waiting)> waitingForAnswer;
    };

    // What the program does after an interrupt.
    enum class Interrupt {
        carryOn,  // the running operation ends the safe way and then the program exits
        exitNow,  // exit at once with interruptExitCode(); whatever had to go out first has gone
    };

    explicit ZelCli(Io io);
    ~ZelCli();
    ZelCli(const ZelCli &) = delete;
    ZelCli &operator=(const ZelCli &) = delete;

    // args as main() gets them, the program name first.
    QCoro::Task<int> run(QStringList args);

    // SIGINT or SIGTERM arrived (called on the event loop). A search is stopped at its next bus
    // step (TERMINATE, quiescent mode ended, the device list written); a restore finishes the
    // table being written. A second interrupt during a search sends TERMINATE and ends at once;
    // during a restore it ends at once. Anything else ends at once.
    Interrupt interrupt(int signal);
    // 128 + the signal's number (130 for SIGINT, 143 for SIGTERM); 0 before any interrupt.
    int interruptExitCode() const;

    // Whether the command line asks for a PDF, which needs a QGuiApplication for its fonts.
    static bool needsGui(const QStringList &args);
    // The English text of a failure that the link reports as a translation key (the search's),
    // otherwise the message itself.
    static QString readableReason(const QString &message);
    // readableReason of a failure's message, with the numbers it carries filled in.
    static QString failureText(const std::exception &e);
    // The text a person reads for a failure: a request without an answer named in words, a
    // translation key in English; control characters escaped.
    static QString reasonOf(const std::exception &e);

private:
    struct Failure {
        int code;
        QString reason;
    };
    // What an interrupt has to respect.
    enum class Busy { nothing, search, restore, groups };

    // The commands, each in commands/<name>.cpp with its help text and its own helpers, and named
    // in run()'s table. A command parses its arguments, opens the link and reaches its gateway
    // through the members below.
    QCoro::Task<int> discover(QStringList args);
    QCoro::Task<int> backup(QStringList args);
    QCoro::Task<int> backupAll(QString dir, bool json);
    QCoro::Task<int> restore(QStringList args);
    QCoro::Task<int> search(QStringList args);
    QCoro::Task<int> report(QStringList args);
    QCoro::Task<int> monitor(QStringList args);
    QCoro::Task<int> groups(QStringList args);
    QCoro::Task<int> status(QStringList args);
    QCoro::Task<int> names(QStringList args);
    QCoro::Task<int> site(QStringList args);
    QCoro::Task<int> siteExport(QString path, QString backupDir);
    QCoro::Task<int> siteImport(QString path, QString backupDir, bool yes);

    // The desktop tool's site database, opened at the first call; throws Failure (exit 1) with the
    // reason when it cannot be opened (it is then left as it is).
    SiteDb &siteDb();
    // The site database when it opens; otherwise none, with the reason and what is not kept
    // ("the readings are not remembered") on stderr: the command still does its bus work.
    SiteDb *siteDbOrWarn(const QString &notKept);
    // A line of the gateway reach() reached, remembered in the site database.
    std::unique_ptr<DaliGwLine> line(const DaliGwInfo &gw, int port);

    // Binds the link; false (with the reason written) when the UDP port cannot be used.
    bool openLink();
    // Handshake and information read of one gateway; it becomes the link's target. Throws Failure.
    // The handshake's type: --handshake, else the one the site database stores for ip, else 16.
    QCoro::Task<DaliGwInfo> reach(QString ip);
    int handshakeTypeFor(const QString &ip);
    // --handshake 16|17, for every command that reaches a gateway; parseOrAnswer() checks it.
    static QCommandLineOption handshakeOption();

    // Parses a command's arguments; the exit code when that already answered them (a usage error,
    // or --help printed), nothing when the command goes on.
    std::optional<int> parseOrAnswer(QCommandLineParser &parser, const QStringList &rest, const QString &command,
                                     const char *help);
    // The usage error for a target that is not one gateway's unicast address; none when it is.
    std::optional<int> refuseTarget(const QString &command, const QString &ip);
    // The one gateway and the DALI ports a command works on: its only positional argument and
    // --port N (both ports when it is not given, unless portRequired). The usage error's exit code
    // when they do not fit, none when ip and ports are set.
    std::optional<int> targetAndPorts(const QCommandLineParser &parser, const QString &portOption,
                                      const QString &command, bool portRequired, QString &ip, QList<int> &ports);
    int usage(const QString &command, const QString &reason);
    int fail(const QString &command, const QString &reason);
    bool confirm(const QString &question);
    void progress(const QString &text);   // the progress line (terminal) or one plain line; not with --quiet
    void note(const QString &text);       // one line on stderr, not with --quiet
    void warn(const QString &text);       // one line on stderr, always
    void endProgress();
    void startTicker(QString text);       // elapsed seconds on the progress line
    void stopTicker();
    void printJson(const nlohmann::ordered_json &line);
    // A file's bytes to path, or to stdout for "-".
    void writeOut(const QString &path, const QByteArray &bytes);
    // The interrupted restore's or failed restore's account: what is written, what is not.
    static QString restoreState(int written, int total, bool current);
    int interruptedCode() const { return m_interruptSignal ? 128 + m_interruptSignal : 0; }

    Io m_io;
    bool m_quiet = false;
    std::unique_ptr<KestUdpDali> m_udp;
    std::unique_ptr<SiteDb> m_siteDb;
    std::optional<int> m_handshake;   // --handshake
    bool m_progressOpen = false;
    QPointer<QTimer> m_ticker;
    QString m_tickerText;
    qint64 m_tickerStart = 0;

    Busy m_busy = Busy::nothing;
    int m_interruptSignal = 0;
    int m_interrupts = 0;
    int m_searchPort = 0;
    int m_restoreWritten = 0;   // tables written so far by the running restore
    int m_restoreTotal = 0;
};
