// zel2dali-cli: the command-line program. See zel_cli.h.
#include "kest/kest_port_lock.h"
#include "zel_cli.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <memory>

#ifdef Q_OS_WIN
#include <io.h>
#define ZEL_ISATTY _isatty
#define ZEL_FILENO _fileno
#else
#include <unistd.h>
#define ZEL_ISATTY isatty
#define ZEL_FILENO fileno
#endif

namespace {

bool g_verbose = false;

// The link logs every datagram; on a command line that is noise unless asked for. So are Qt's
// own notes about the desktop session when the Gui part starts for a PDF.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const bool qtNote = (context.category && qstrncmp(context.category, "qt.", 3) == 0) ||
                        message.startsWith(QLatin1String("QStandardPaths: "));
    if (!g_verbose && (type == QtInfoMsg || type == QtDebugMsg || (type == QtWarningMsg && qtNote)))
        return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

QCoro::Task<> runAndQuit(ZelCli *cli, QStringList args, int *code) {
    *code = co_await cli->run(std::move(args));
    QCoreApplication::exit(*code);
}

} // namespace

int main(int argc, char *argv[]) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    g_verbose = args.removeAll(QStringLiteral("--verbose")) > 0;
    qInstallMessageHandler(messageHandler);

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

    QTextStream out(stdout);
    QTextStream err(stderr);
    QTextStream in(stdin);
    ZelCli::Io io;
    io.out = &out;
    io.err = &err;
    io.in = &in;
    io.errIsTerminal = ZEL_ISATTY(ZEL_FILENO(stderr)) != 0;
    ZelCli cli(io);
    int code = ZelCli::kFailed;
    QTimer::singleShot(0, [&] { runAndQuit(&cli, args, &code); });
    app->exec();
    out.flush();
    err.flush();
    return code;
}
