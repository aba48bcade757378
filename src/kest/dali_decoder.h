#pragma once
// Datagrams of the gateway link in words: gateway frames by their kind, DALI forward frames by
// their IEC 62386-102/103/209 names with the address, bus answers in decimal and hex. Plain
// functions plus one small class that remembers, per gateway and DALI line, what came before
// (ENABLE DEVICE TYPE, the query an answer belongs to).
#include "kest/kest.h"

#include <QHash>
#include <QString>
#include <functional>

namespace DaliDecode {

// Every line that cannot be read starts with this word, so a reader (and a test) can find them.
inline const QString kUnknown = QStringLiteral("unknown");

// "short address 5", "group 3", "broadcast", "broadcast unaddressed".
QString addressText(quint8 addressByte);
// A 16-bit forward frame. enabledDeviceType: the device type an ENABLE DEVICE TYPE just before
// enabled for this frame, or -1.
QString forwardFrame(quint8 addressByte, quint8 data, int enabledDeviceType = -1);
// A 24-bit forward frame (IEC 62386-103).
QString deviceFrame(quint8 a, quint8 b, quint8 c);
// Whether a 16-bit forward frame asks for a backward frame.
bool isQueryFrame(quint8 addressByte, quint8 data, int enabledDeviceType = -1);
// "200 (0xC8)".
QString valueText(int value);

} // namespace DaliDecode

class DaliDecoder {
public:
    // The meaning of one datagram sent to (sent = true) or received from peer.
    QString decode(bool sent, const QString &peer, const ByteList &bytes);
    void reset() { m_lines.clear(); }
    // The name a gear at this gateway, DALI line and short address goes by; empty for none.
    using NameOf = std::function<QString(const QString &peer, int port, int shortAddr)>;
    // A frame to a short address then reads "... short address 17 Hall east 3".
    void setNameOf(NameOf nameOf) { m_nameOf = std::move(nameOf); }

private:
    struct Line {
        int enabledType = -1;   // for the next frame
        int lastUsedType = -1;  // the last frame was read with it
        ByteList lastFrame;
        QString pendingQuery;  // the query an answer on this line belongs to
        bool answered = false; // whether it got one
    };
    QString gatewayCommand(bool sent, const ByteList &b);
    QString firmwareCommand(const ByteList &b);
    QString daliFamily(bool sent, const QString &peer, const ByteList &b);
    QString zelFamily(const QString &peer, const ByteList &b);
    QString forward(const QString &peer, int port, const ByteList &frame);
    Line &line(const QString &peer, int port) { return m_lines[peer + QLatin1Char('#') + QString::number(port)]; }

    QHash<QString, Line> m_lines;
    NameOf m_nameOf;
};
