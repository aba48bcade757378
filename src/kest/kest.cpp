/*
 * Implements the shared helpers for scaled time, logging, timers and conversions. Pauses and timer
 * periods pass through scaledMs, which multiplies by the process-wide scale, while KestStopwatch
 * and nowMs divide real elapsed time by it, so both sides agree on how long something took.
 * setTimeScale also sets the anchor that nowMs counts from. The byte-list conversions put the low
 * byte first, and input they cannot represent is mostly reported by throwing KestError.
 */
#include "kest/kest.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTimer>
#include <QtDebug>
#include <QCoroTimer>
#include <chrono>
#include <cmath>

namespace {
// Stays above zero because setTimeScale replaces other values by 1; the clock functions divide by
// it.
double g_timeScale = 1.0;
// Scaled clock: anchored to the wall clock when the scale is set.
qint64 g_anchorEpochMs = 0;
// Invalid until setTimeScale runs for the first time; nowMs then uses the wall clock.
QElapsedTimer g_anchor;
} // namespace

KestError::KestError(const QString &message, QStringList arguments)
    : std::runtime_error(message.toStdString()), m_arguments(std::move(arguments)) {}

// Each arg() call fills the lowest-numbered marker still in the text, so the arguments must be
// stored in marker order. Exceptions of other types leave the text unchanged.
QString KestError::fill(const std::exception &e, QString text) {
    if (const auto *error = dynamic_cast<const KestError *>(&e))
        for (const QString &argument : error->arguments())
            text = text.arg(argument);
    return text;
}

// At scale 0.25, 50 real milliseconds read as 200.
qint64 KestStopwatch::elapsedMs() const {
    return static_cast<qint64>(static_cast<double>(m_timer.elapsed()) / g_timeScale);
}

// Anchoring again at each change makes the scaled clock start from the current wall time instead
// of applying the new scale to time already passed.
void Kest::setTimeScale(double scale) {
    g_timeScale = scale > 0 ? scale : 1.0;
    g_anchorEpochMs = QDateTime::currentMSecsSinceEpoch();
    g_anchor.start();
}

double Kest::timeScale() { return g_timeScale; }

int Kest::scaledMs(qint64 ms) {
    if (ms <= 0)
        return 0;
    // At scale 0.25, 2000 becomes 500, but 1 rounds to 0; callers that need a real period must set
    // their own minimum, as setInterval does.
    return static_cast<int>(std::llround(static_cast<double>(ms) * g_timeScale));
}

qint64 Kest::nowMs() {
    if (g_timeScale == 1.0 || !g_anchor.isValid())
        return QDateTime::currentMSecsSinceEpoch();
    // At scale 0.25, 300 real milliseconds after the anchor this returns the anchor time plus
    // 1200.
    return g_anchorEpochMs + static_cast<qint64>(static_cast<double>(g_anchor.elapsed()) / g_timeScale);
}

QCoro::Task<> Kest::sleep(int ms) {
    // A coarse timer may end a pause up to 5 % early; pauses are part of the bus timing.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    // The timer is a local of the coroutine, so it lives in the coroutine's frame until the pause
    // is over.
    timer.start(std::max(0, scaledMs(ms)));
    co_await timer;
}

QString Kest::log(const QString &text, const QString &name) {
    // The two-argument arg() fills both markers in one pass, so a "%1" inside the name or the text
    // is left alone.
    QString line = name.isEmpty() ? text : QStringLiteral("[%1] %2").arg(name, text);
    // The stamp comes from the wall clock, not from the scaled one.
    line += QStringLiteral(" - ") + getDateTimeString(QStringLiteral("yyyy-MM-dd HH:mm:ss"), true);
    qInfo().noquote() << line;
    return line;
}

void Kest::logWarning(const QString &text) {
    // The escape codes switch a terminal to yellow and back to normal.
    qInfo().noquote() << (QStringLiteral("\x1b[33m") + text + QStringLiteral("\x1b[0m"));
}

QString Kest::formatDateTime(const QDateTime &time, const QString &format, bool isIncludeMillisecond) {
    QString s = time.toString(format);
    if (isIncludeMillisecond)
        s += QLatin1Char('.') + QString::number(time.time().msec());
    return s;
}

QString Kest::getDateTimeString(const QString &format, bool isIncludeMillisecond) {
    return formatDateTime(QDateTime::currentDateTime(), format, isIncludeMillisecond);
}

QPointer<QTimer> Kest::setTimeout(std::function<void()> callback, int ms) {
    auto *timer = new QTimer();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, cb = std::move(callback)] {
        // deleteLater only queues the deletion, so the timer and this lambda still exist while the
        // callback runs. The callback may therefore pass the same timer to clearTimeout.
        timer->deleteLater();
        cb();
    });
    timer->start(scaledMs(ms));
    return timer;
}

QPointer<QTimer> Kest::setInterval(std::function<void()> callback, int ms) {
    auto *timer = new QTimer();
    // Coarse timers may fire 5 % early; the keep-alive and the debounce want their period.
    timer->setTimerType(Qt::PreciseTimer);
    // Nothing deletes this timer on its own: it has no parent and keeps firing until clearTimeout
    // is called.
    QObject::connect(timer, &QTimer::timeout, timer, std::move(callback));
    // A period of 0 would fire on every pass of the event loop, so a strongly shrunk period is
    // held at 1 ms.
    timer->start(std::max(1, scaledMs(ms)));
    return timer;
}

// Ends both kinds of timer. The pointer is null once a timer is gone, so clearing late does
// nothing; stop() prevents another timeout before the queued deletion.
void Kest::clearTimeout(const QPointer<QTimer> &timer) {
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
}

// Low byte first: 300 gives {44, 1}. Bits above the lowest 16 are dropped.
ByteList Kest::int16ToByteList(qint64 v) {
    return {static_cast<quint8>(v & 0xFF), static_cast<quint8>((v >> 8) & 0xFF)};
}

ByteList Kest::int32ToByteList(qint64 v) {
    return {static_cast<quint8>(v & 0xFF), static_cast<quint8>((v >> 8) & 0xFF),
            static_cast<quint8>((v >> 16) & 0xFF), static_cast<quint8>((v >> 24) & 0xFF)};
}

// Reads the first two bytes as an unsigned number, 0 to 65535, and ignores the rest: {44, 1} gives
// 300.
qint64 Kest::byteListToInt16(const ByteList &b) {
    if (b.size() < 2)
        throw KestError(QStringLiteral("Invalid number"));
    return b[0] + b[1] * 256;
}

qint64 Kest::byteListToInt32(const ByteList &b) {
    if (b.size() < 4)
        throw KestError(QStringLiteral("Invalid number"));
    // Widening before the shift keeps a high top byte positive: {0, 0, 0, 128} gives 2147483648.
    return qint64(b[0]) + (qint64(b[1]) << 8) + (qint64(b[2]) << 16) + (qint64(b[3]) << 24);
}

QString Kest::byteListToHexString(const ByteList &b) {
    QString s;
    s.reserve(b.size() * 3);
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (i)
            s += QLatin1Char('-');
        s += intToHexString(b[i]);
    }
    return s;
}

QString Kest::intToHexString(qint64 v) {
    // Two digits are a minimum, not a limit: 10 gives "0A" and 300 gives "12C".
    return QString::number(v, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// Drops zero bytes wherever they stand, which also removes the padding stringToByteList adds. Each
// other byte becomes the character with that code; no UTF-8 decoding takes place.
QString Kest::byteListToString(const ByteList &b) {
    QString s;
    s.reserve(b.size());
    for (quint8 c : b)
        if (c != 0)
            s += QChar(c);
    s.remove(QChar(0xFFFD));
    return s;
}

// length is a minimum: "AB" with 4 gives {65, 66, 0, 0}, a longer text is not cut, and a negative
// length adds nothing.
ByteList Kest::stringToByteList(const QString &text, int length) {
    ByteList out;
    out.reserve(std::max<qsizetype>(text.size(), length));
    for (QChar c : text) {
        if (c.unicode() > 127)
            throw KestError(QStringLiteral("Invalid argument (string): Contains invalid characters.: \"%1\"").arg(text));
        out.append(static_cast<quint8>(c.unicode()));
    }
    while (length >= 0 && out.size() < length)
        out.append(0);
    return out;
}

bool Kest::isIpAddress(const QString &text) {
    static const QRegularExpression v4(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const auto m = v4.match(text);
    if (m.hasMatch()) {
        for (int i = 1; i <= 4; ++i)
            if (m.captured(i).toInt() > 255)
                return false;
        return true;
    }
    QHostAddress a;
    return text.contains(QLatin1Char(':')) && a.setAddress(text) && a.protocol() == QAbstractSocket::IPv6Protocol;
}

ByteList Kest::ipStringToIpList(const QString &text) {
    if (!isIpAddress(text))
        throw KestError(text + QStringLiteral(" is an invalid ip!"));
    ByteList out;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const int v = part.toInt(&ok);
        if (!ok)  // an IPv6 text passes the test but has no decimal parts
            throw KestError(QStringLiteral("Invalid radix-10 number (at character 1)\n%1").arg(part));
        // The cast loses nothing, since isIpAddress has already limited each decimal part to 255.
        out.append(static_cast<quint8>(v));
    }
    return out;
}

QString Kest::ipListToIpString(const ByteList &ip) {
    QStringList parts;
    for (quint8 v : ip)
        parts << QString::number(v);
    return parts.join(QLatin1Char('.'));
}

int Kest::decLevelToHexLevel(double percent) {
    // Halves round away from zero, so 50 percent is 127.5 and becomes 128. The input is not
    // clamped.
    return static_cast<int>(std::round(percent * 255.0 / 100.0));
}

QString Kest::ordinal(int n) {
    if (n < 1 || n > 100)
        throw KestError(QStringLiteral("Invalid number"));
    // These three would otherwise take the endings of 1, 2 and 3; 21 still gives "21st".
    if (n == 11 || n == 12 || n == 13)
        return QString::number(n) + QStringLiteral("th");
    switch (n % 10) {
    case 1: return QString::number(n) + QStringLiteral("st");
    case 2: return QString::number(n) + QStringLiteral("nd");
    case 3: return QString::number(n) + QStringLiteral("rd");
    default: return QString::number(n) + QStringLiteral("th");
    }
}

QByteArray Kest::toBytes(const ByteList &b) {
    QByteArray out(b.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < b.size(); ++i)
        out[i] = static_cast<char>(b[i]);
    return out;
}

ByteList Kest::fromBytes(const QByteArray &b) {
    // Parentheses set the size; braces would select the initializer-list constructor.
    ByteList out(b.size());
    for (qsizetype i = 0; i < b.size(); ++i)
        out[i] = static_cast<quint8>(b[i]);
    return out;
}

QString Kest::csvField(const QString &text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, so a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
