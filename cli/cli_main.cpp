// zel2dali-cli: the command-line program. See zel_cli.h.
#include "kest/kest_port_lock.h"
#include "zel_cli.h"

#include "kest/kest.h"
#include "kest/kest_escape.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#ifdef Q_OS_WIN
#include <io.h>
#define ZEL_ISATTY _isatty
#define ZEL_FILENO _fileno
#else
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>
#define ZEL_ISATTY isatty
#define ZEL_FILENO fileno
#endif

namespace {

bool g_verbose = false;
bool g_colour = false;

// While the one question waits for its answer the event loop does not run: an interrupt then
// ends the program from the handler itself.
volatile std::sig_atomic_t g_exitAtOnce = 0;

// The link logs every datagram; on a command line that is noise unless asked for. So are Qt's
// own notes about the desktop session when the Gui part starts for a PDF. What is printed may
// quote a gateway's name: control characters are escaped, and the log's own colour is kept only
// on a terminal that wants colour.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const bool qtNote = (context.category && qstrncmp(context.category, "qt.", 3) == 0) ||
                        message.startsWith(QLatin1String("QStandardPaths: "));
    if (!g_verbose && (type == QtInfoMsg || type == QtDebugMsg || (type == QtWarningMsg && qtNote)))
        return;
    static const QRegularExpression coloured(QStringLiteral("^\\x1b\\[(\\d+)m(.*)\\x1b\\[0m$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = coloured.match(message);
    QString line = KestEscape::controls(m.hasMatch() ? m.captured(2) : message);
    if (m.hasMatch() && g_colour)
        line = QStringLiteral("\x1b[%1m").arg(m.captured(1)) + line + QStringLiteral("\x1b[0m");
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

QCoro::Task<> runAndQuit(ZelCli *cli, QStringList args, int *code) {
    *code = co_await cli->run(std::move(args));
    QCoreApplication::exit(*code);
}

// Tests run the program on a faster clock (Kest::setTimeScale); a finite factor above 0 and at
// most 1, nothing else.
void applyTimeScale() {
    const QByteArray value = qgetenv("ZEL_TIME_SCALE");
    if (value.isEmpty())
        return;
    bool ok = false;
    const double scale = value.toDouble(&ok);
    if (ok && std::isfinite(scale) && scale > 0 && scale <= 1)
        Kest::setTimeScale(scale);
}

// SIGINT and SIGTERM reach the event loop, where the command ends its operation the safe way.
std::function<void(int)> g_handleSignal;

#ifdef Q_OS_WIN
volatile std::sig_atomic_t g_pendingSignal = 0;

// Hands a signal that has come but not been handled yet to g_handleSignal.
void handlePendingSignals() {
    const int signal = g_pendingSignal;
    if (signal) {
        g_pendingSignal = 0;
        g_handleSignal(signal);
    }
}

void onSignal(int signal) {
    if (g_exitAtOnce)
        std::_Exit(128 + signal);
    g_pendingSignal = signal;
    std::signal(signal, onSignal);
}

void watchSignals(std::function<void(int)> handle) {
    g_handleSignal = std::move(handle);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // No self-pipe here: the flag is looked at a few times a second.
    auto *poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, handlePendingSignals);
    poll->start(100);
}
#else
int g_signalPipe[2] = {-1, -1};

void onSignal(int signal) {
    if (g_exitAtOnce) {
        const char newline = '\n';
        (void)!::write(STDERR_FILENO, &newline, 1);
        ::_exit(128 + signal);
    }
    const unsigned char byte = static_cast<unsigned char>(signal);
    (void)!::write(g_signalPipe[1], &byte, 1);
}

void handlePendingSignals() {
    unsigned char byte = 0;
    while (g_signalPipe[0] >= 0 && ::read(g_signalPipe[0], &byte, 1) == 1)
        g_handleSignal(byte);
}

void watchSignals(std::function<void(int)> handle) {
    g_handleSignal = std::move(handle);
    if (::pipe(g_signalPipe) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return;
    }
    for (int fd : g_signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, handlePendingSignals);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    // Each handler runs with both signals held back: otherwise a second pending signal is
    // delivered inside the first one's handler and its byte reaches the pipe first.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}
#endif

} // namespace

int main(int argc, char *argv[]) {
    QStringList args;
    int unrepresentable = 0;
    for (int i = 0; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
        // A name that this system's encoding cannot carry would be written under another name.
        if (i > 0 && !unrepresentable && QFile::encodeName(args.last()) != QByteArray(argv[i]))
            unrepresentable = i;
    }
    g_verbose = args.removeAll(QStringLiteral("--verbose")) > 0;
    const bool errIsTerminal = ZEL_ISATTY(ZEL_FILENO(stderr)) != 0;
    // NO_COLOR (no-color.org): set and not empty, no colour.
    g_colour = errIsTerminal && qEnvironmentVariableIsEmpty("NO_COLOR");
    qInstallMessageHandler(messageHandler);
    if (unrepresentable) {
        std::fprintf(stderr,
                     "zel2dali-cli: argument %d is not valid text in this system's encoding; a file of that name "
                     "would be written or read under another name\n",
                     unrepresentable);
        return ZelCli::kBadUsage;
    }
    applyTimeScale();

    // Only a PDF needs Qt Gui (its fonts); it never needs a screen.
    std::unique_ptr<QCoreApplication> app;
    if (ZelCli::needsGui(args)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("zel2dali-cli"));
    KestPortLock::setProgramKind(KestPortLock::kCli);

    QFile stdoutFile;
    stdoutFile.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    QTextStream out(&stdoutFile);
    QTextStream err(stderr);
    QTextStream in(stdin);
    ZelCli::Io io;
    io.out = &out;
    io.err = &err;
    io.in = &in;
    io.outBytes = &stdoutFile;
    io.errIsTerminal = errIsTerminal;
    io.waitingForAnswer = [](bool waiting) {
        g_exitAtOnce = waiting ? 1 : 0;
        // One that came just before, while the event loop was not running, ends it now.
        if (waiting)
            handlePendingSignals();
    };
    ZelCli cli(io);
    int code = ZelCli::kFailed;

    watchSignals([&](int signal) {
        if (cli.interrupt(signal) != ZelCli::Interrupt::exitNow)
            return;
        out.flush();
        err.flush();
        stdoutFile.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        // Nothing is half done here (the operation's own safe end has been sent), and unwinding a
        // suspended command would only delay the exit.
        std::_Exit(cli.interruptExitCode());
    });

    QTimer::singleShot(0, [&] { runAndQuit(&cli, args, &code); });
    app->exec();
    out.flush();
    err.flush();
    return code;
}
