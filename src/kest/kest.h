#pragma once
// Static utilities shared by the whole application: pauses and timers (through one time scale),
// the diagnostic log, date-time texts and conversions between byte lists, numbers and texts.
#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <stdexcept>

// An ordered list of byte values: datagrams, EEPROM sections, firmware parts.
using ByteList = QList<quint8>;

// The one failure type of the link; what() is the message text the screens show and log. A
// message that is a translation key may carry arguments for its text's %1, %2, ...
class KestError : public std::runtime_error {
public:
    explicit KestError(const QString &message, QStringList arguments = {});
    QString message() const { return QString::fromUtf8(what()); }
    const QStringList &arguments() const { return m_arguments; }
    // The text of any failure for the user: `text` (what() as it reads, or translated) with the
    // failure's arguments filled in.
    static QString fill(const std::exception &e, QString text);

private:
    QStringList m_arguments;
};

// Measures time on the process-wide scaled clock.
class KestStopwatch {
public:
    KestStopwatch() { m_timer.start(); }
    void restart() { m_timer.restart(); }
    qint64 elapsedMs() const;

private:
    QElapsedTimer m_timer;
};

class Kest {
public:
    Kest() = delete;

    // Every pause, time-out and timer period is multiplied by this (1 by default). Tests shrink it
    // to run long scenarios quickly; the tool never changes it.
    static void setTimeScale(double scale);
    static double timeScale();
    static int scaledMs(qint64 ms);
    // Milliseconds since the epoch on the scaled clock (the wall clock at scale 1).
    static qint64 nowMs();

    static QCoro::Task<> sleep(int ms);
    // Lets a task run to its end without awaiting it; a failure is logged as "what: text", never
    // lost (a task nobody awaits would drop its exception silently).
    template <typename T>
    static void detach(QCoro::Task<T> task, QString what) {
        auto running = runLogged(std::move(task), std::move(what));
    }

    static QString log(const QString &text, const QString &name = {});
    static void logWarning(const QString &text);
    static QString getDateTimeString(const QString &format = QStringLiteral("yyyy-MM-dd HH:mm:ss"),
                                     bool isIncludeMillisecond = false);
    static QString formatDateTime(const QDateTime &time, const QString &format, bool isIncludeMillisecond);

    // Timers on the event loop; the returned pointer clears itself when the timer is gone.
    static QPointer<QTimer> setTimeout(std::function<void()> callback, int ms = 50);
    static QPointer<QTimer> setInterval(std::function<void()> callback, int ms = 2000);
    static void clearTimeout(const QPointer<QTimer> &timer);

    static ByteList int16ToByteList(qint64 v);
    static ByteList int32ToByteList(qint64 v);
    static qint64 byteListToInt16(const ByteList &b);
    static qint64 byteListToInt32(const ByteList &b);
    static QString byteListToHexString(const ByteList &b);
    static QString intToHexString(qint64 v);
    // One CSV field: quoted (quotes doubled) only when it holds a comma, a quote or a line break.
    static QString csvField(const QString &text);
    static QString byteListToString(const ByteList &b);
    static ByteList stringToByteList(const QString &text, int length = -1);
    static bool isIpAddress(const QString &text);
    static ByteList ipStringToIpList(const QString &text);
    static QString ipListToIpString(const ByteList &ip);
    static int decLevelToHexLevel(double percent);
    static QString ordinal(int n);

    static QByteArray toBytes(const ByteList &b);
    static ByteList fromBytes(const QByteArray &b);

private:
    template <typename T>
    static QCoro::Task<> runLogged(QCoro::Task<T> task, QString what) {
        try {
            co_await std::move(task);
        } catch (const std::exception &e) {
            log(what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        } catch (...) {
            log(what + QStringLiteral(": unknown failure"));
        }
    }
};
