#pragma once
// Helpers shared by the test programs.
#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTest>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>

namespace testsupport {

// Outcome of a task run to completion: its value, or the text of the exception it threw.
template <typename T>
struct Outcome {
    std::optional<T> value;
    QString error;
    bool ok() const { return value.has_value(); }
};
template <>
struct Outcome<void> {
    bool done = false;
    QString error;
    bool ok() const { return done; }
};

namespace detail {
template <typename T>
QCoro::Task<Outcome<T>> catching(QCoro::Task<T> task) {
    Outcome<T> out;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out.done = true;
        } else {
            out.value = co_await std::move(task);
        }
    } catch (const std::exception &e) {
        out.error = QString::fromUtf8(e.what());
    } catch (...) {
        out.error = QStringLiteral("unknown exception");
    }
    co_return out;
}

template <typename T>
struct RunState {
    Outcome<T> out;
    bool finished = false;
    QEventLoop *loop = nullptr;
};

// Shared with run(): a task that outlives its time limit still has somewhere to put its result.
template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<RunState<T>> state) {
    Outcome<T> out = co_await catching(std::move(task));
    state->out = std::move(out);
    state->finished = true;
    if (state->loop)
        state->loop->quit();
}

QString describeTimeout(int limitMs, const std::source_location &where);
} // namespace detail

// How long run() waits by default: far beyond any task of a test, well below CTest's limit.
inline constexpr int kRunLimitMs = 60000;

// Runs a task on the event loop until it ends. QCoro::waitFor never returns when the task throws,
// so the exception is turned into a value first. A task still running after limitMs fails the
// test (naming the test function and the place run() was called from) and gives an error value.
template <typename T>
Outcome<T> run(QCoro::Task<T> task, int limitMs = kRunLimitMs,
               std::source_location where = std::source_location::current()) {
    auto state = std::make_shared<detail::RunState<T>>();
    auto running = detail::runInto(std::move(task), state);
    if (!state->finished) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    if (state->finished)
        return std::move(state->out);
    // The task runs on; its frame ends when it does.
    Outcome<T> timedOut;
    timedOut.error = detail::describeTimeout(limitMs, where);
    QTest::qFail(qPrintable(timedOut.error), where.file_name(), int(where.line()));
    return timedOut;
}

} // namespace testsupport

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>
#include <functional>

class QTemporaryDir;

namespace testsupport {

// Points HOME, the XDG folders, QStandardPaths (test mode) and, the first time, QSettings into the
// folder, so that no test reads or writes the user's own preferences or documents. Returns false
// when the documents or the preferences folder would still be elsewhere.
bool useTemporaryHome(const QTemporaryDir &home);
// The same with a folder that lives as long as the program, unless a test chose a home already.
bool isolatePreferences();

// Runs the event loop until done() holds or ms pass; returns done(). Unlike QTest::qWaitFor, which
// sleeps 10 ms between passes over the events, it wakes for each event, so a test that waits on
// many short exchanges with the emulator is not slowed by a 10 ms step each.
bool waitUntil(const std::function<bool()> &done, int ms);

// n bytes drawn from a seeded generator: the same seed gives the same bytes.
QByteArray randomBytes(int n, quint32 seed);

// Valid JSON nested `levels` deep: arrays ([[...]]) or objects ({"a":{"a":...0}}).
QByteArray deepJson(int levels, bool objects = false);

// A file's bytes (empty when it cannot be read); a file written whole (false when it cannot be).
QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

#ifdef Q_OS_UNIX
// While it lives, this process may write files of at most `bytes` (a disk that fills up, as a
// writer sees it): a write past the limit fails instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isSet() const { return m_set; }

private:
    struct State;
    State *m_state;
    bool m_set = false;
};
#endif

// Collects the diagnostic log while it lives (and still prints it).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    QStringList lines() const { return m_lines; }
    // Lines that start with the prefix.
    QStringList linesStartingWith(const QString &prefix) const;
    void clear() { m_lines.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace testsupport
