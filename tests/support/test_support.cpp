#include "support/test_support.h"

#include <QRandomGenerator>

namespace testsupport {
namespace {
LogCapture *g_capture = nullptr;
}

QByteArray randomBytes(int n, quint32 seed) {
    QRandomGenerator rng(seed);
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

LogCapture::LogCapture() {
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
        g_capture->m_lines << message;
        if (g_capture->m_previous)
            g_capture->m_previous(type, context, message);
    }
}

} // namespace testsupport
