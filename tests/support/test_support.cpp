/*
 * Gives the test programs a private home folder, repeatable byte and JSON input, file helpers, a
 * cap on file size, a log recorder and an event-loop wait. Whether a home has been chosen is kept
 * in one process-wide flag, which useTemporaryHome sets and isolatePreferences reads. The log
 * recorder is reached through a global pointer, because Qt's message handler is a plain function
 * without an object.
 */
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QDeadlineTimer>
#include <QEvent>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace testsupport {
namespace {
LogCapture *g_capture = nullptr;
bool g_isolated = false;
}

namespace detail {
QString describeTimeout(int limitMs, const std::source_location &where) {
    // Null when no test function is running, hence the substitute text below.
    const char *function = QTest::currentTestFunction();
    return QStringLiteral("%1: the task run at %2:%3 did not end within %4 ms")
        .arg(QLatin1String(function ? function : "outside a test function"),
             QString::fromUtf8(where.file_name()))
        .arg(where.line())
        .arg(limitMs);
}
} // namespace detail

bool useTemporaryHome(const QTemporaryDir &home) {
    if (!home.isValid()) return false;
    const QString root = home.path();
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
    qunsetenv("XDG_DOCUMENTS_DIR");
    QStandardPaths::setTestModeEnabled(true);
    // QSettings settles its folders at its first use; a later home keeps the first one's.
    if (!g_isolated) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/settings"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral("/settings"));
    }
    g_isolated = true;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).startsWith(root) &&
           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).startsWith(root);
}

bool isolatePreferences() {
    if (g_isolated) return true;
    // Created only when this line is reached, so no folder is made if a home was already chosen;
    // being static, it is removed at program exit.
    static QTemporaryDir home;
    return useTemporaryHome(home);
}

QByteArray randomBytes(int n, quint32 seed) {
    QRandomGenerator rng(seed);
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    // QFile buffers writes, so a full disk may show up only at the flush.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

#ifdef Q_OS_UNIX
struct FileSizeLimit::State {
    struct rlimit old {};
    void (*previousHandler)(int) = SIG_DFL;
};

FileSizeLimit::FileSizeLimit(qint64 bytes) : m_state(new State) {
    if (getrlimit(RLIMIT_FSIZE, &m_state->old) != 0) return;
    // Ignored before the limit drops, since the signal's default action ends the process.
    m_state->previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = m_state->old;
    // Only the soft limit is lowered; the unchanged hard limit lets the destructor raise it again
    // without privileges.
    limit.rlim_cur = rlim_t(bytes);
    m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (m_set) setrlimit(RLIMIT_FSIZE, &m_state->old);
    std::signal(SIGXFSZ, m_state->previousHandler);
    delete m_state;
}
#endif

QByteArray deepJson(int levels, bool objects) {
    // Three levels give [[[]]]; zero levels give an empty array here, but a bare 0 in the object
    // form.
    if (!objects)
        return QByteArray(levels, '[') + QByteArray(levels, ']');
    return QByteArray("{\"a\":").repeated(levels) + '0' + QByteArray(levels, '}');
}

LogCapture::LogCapture() {
    // Set before the handler is installed, so that the first message already finds its recorder.
    g_capture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_previous);
    g_capture = nullptr;
}

QStringList LogCapture::linesStartingWith(const QString &prefix) const {
    QStringList out;
    for (const QString &line : m_lines)
        if (line.startsWith(prefix))
            out << line;
    return out;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (g_capture) {
        // Stores the bare message text, without type or category.
        g_capture->m_lines << message;
        if (g_capture->m_previous)
            g_capture->m_previous(type, context, message);
    }
}

bool waitUntil(const std::function<bool()> &done, int ms) {
    const QDeadlineTimer deadline(ms);
    // Something must wake the loop at the deadline when nothing else happens.
    QTimer wake;
    // A coarse timer may fire up to 5% early, and the loop would then block again with nothing
    // left to wake it.
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    wake.start(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Without a running exec(), processEvents leaves deleteLater() objects alive, so a
        // condition waiting for one to vanish needs this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asked again, so a condition met in the last pass counts even if the deadline has gone by.
    return done();
}

} // namespace testsupport
