// monitor: every datagram exchanged with one gateway, decoded, until interrupted or --seconds.
#include "zel_cli.h"

#include "cli_common.h"
#include "kest/dali_decoder.h"
#include "kest/kest.h"
#include "kest/kest_escape.h"
#include "kest/kest_port_lock.h"
#include "kest/kest_udp_dali.h"
#include "kest/kest_udp_observer.h"

#include <QCommandLineParser>
#include <chrono>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

using namespace CliCommon;

namespace {

// The longest --seconds a monitor takes: a year.
constexpr double kMaxMonitorSeconds = 31536000;

const char *const kMonitorHelp =
    "Usage: zel2dali-cli monitor IP [--seconds N] [--json] [--handshake 16|17]\n"
    "\n"
    "Connects to the gateway at IP, keeps the connection alive and prints every datagram this\n"
    "program exchanges with it, one line each, tab-separated: milliseconds since the start,\n"
    "sent or received, address, UDP port, the bytes in hex and their meaning (gateway frames by\n"
    "their kind, DALI frames by their IEC 62386 names). Runs until interrupted.\n"
    "\n"
    "  --seconds N  stop after N seconds (more than 0, at most 31536000)\n"
    "  --json       one JSON object per datagram and line: ms, direction, ip, port, bytes, meaning\n"
    "  --handshake T\n"
    "               handshake type, 16 or 17 (default: the type the site database stores\n"
    "               for the gateway, else 16)\n";

// Prints each datagram exchanged with one gateway (and broadcasts) as it comes.
class MonitorPrinter : public KestUdpObserver {
public:
    // The stream is borrowed, not owned, and must outlive the printer. The clock starts with
    // construction, so the millisecond column counts from here.
    MonitorPrinter(QTextStream *out, QString ip, bool json) : m_out(out), m_ip(std::move(ip)), m_json(json) {}
    void observe(const KestDatagram &d) override {
        // Datagrams of other peers are dropped before they are decoded, so they neither print nor
        // reach the decoder. Broadcasts pass because the search for the gateway uses them.
        if (!KestUdpBase::sameAddress(d.peer, m_ip) && d.peer != KestUdpBase::kBroadcastIp)
            return;
        // Uses the datagram's own time stamp, not the time of printing, and cuts off fractions:
        // 1.9 ms prints as 1.
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(d.at - m_start).count();
        const QString meaning = m_decoder.decode(d.isSent(), d.peer, d.bytes);
        if (m_json) {
            Json j;
            j["ms"] = ms;
            j["direction"] = d.isSent() ? "sent" : "received";
            j["ip"] = d.peer.toStdString();
            j["port"] = d.port;
            j["bytes"] = Kest::byteListToHexString(d.bytes).toStdString();
            j["meaning"] = meaning.toStdString();
            *m_out << QString::fromStdString(KestEscape::json(j)) << '\n';
        } else {
            *m_out << ms << '\t' << (d.isSent() ? "sent" : "received") << '\t' << d.peer << '\t' << d.port << '\t'
                   << Kest::byteListToHexString(d.bytes) << '\t' << KestEscape::controls(meaning) << '\n';
        }
        // Flushed per datagram, so a reader on a pipe sees each line as it comes instead of a full
        // buffer later.
        m_out->flush();
    }

private:
    QTextStream *m_out;
    QString m_ip;
    bool m_json;
    DaliDecoder m_decoder;
    // A steady clock, so setting the system time while monitoring does not make the column jump.
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace

// Attaches a printer to the datagram traffic, then just keeps the connection going and waits. The
// printing happens in MonitorPrinter::observe while this coroutine sleeps, and the wait ends here
// on the time limit or on a lost connection.
QCoro::Task<int> ZelCli::monitor(QStringList rest) {
    QCommandLineParser p;
    p.addOption(handshakeOption());
    const QCommandLineOption seconds(QStringLiteral("seconds"), QString(), QStringLiteral("N"));
    const QCommandLineOption json(QStringLiteral("json"));
    p.addOption(seconds);
    p.addOption(json);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("monitor"), kMonitorHelp))
        co_return *answered;
    const QStringList args = p.positionalArguments();
    // args[1] is read only when the list is not empty and its size is not 1, so there are at least
    // two entries.
    if (args.size() != 1)
        co_return usage(QStringLiteral("monitor"), args.isEmpty() ? QStringLiteral("the gateway's IP address is missing")
                                                                  : QStringLiteral("unexpected argument '%1'").arg(esc(args[1])));
    const QString ip = args[0];
    if (const std::optional<int> refused = refuseTarget(QStringLiteral("monitor"), ip))
        co_return *refused;
    // Left empty when --seconds is not given, which means no time limit.
    std::optional<qint64> limitMs;
    if (p.isSet(seconds)) {
        bool ok = false;
        const double s = p.value(seconds).toDouble(&ok);
        // Checked before the conversion: NaN, infinities and huge values have no milliseconds.
        if (!ok || !std::isfinite(s) || s <= 0 || s > kMaxMonitorSeconds)
            co_return usage(QStringLiteral("monitor"),
                            QStringLiteral("--seconds needs a number above 0 and at most %1").arg(kMaxMonitorSeconds, 0, 'f', 0));
        // Rounds to whole milliseconds: 0.5 becomes 500, and anything under 0.0005 becomes 0,
        // which ends the wait at once. The longest limit is 31536000000 ms, too large for 32 bits.
        limitMs = std::llround(s * 1000);
    }
    // Replaces the kind main() set for ordinary commands, and does so before the link is opened.
    KestPortLock::setProgramKind(KestPortLock::kMonitor);
    if (!openLink())
        co_return kFailed;
    MonitorPrinter printer(m_io.out, ip, p.isSet(json));
    // Attached before the gateway is reached, so the datagrams that set up the connection are
    // printed too.
    printer.attach();
    auto reaching = reach(ip);
    const DaliGwInfo info = co_await reaching;
    endProgress();
    note(QStringLiteral("Monitoring %1 (%2)%3.").arg(esc(info.name), ip, limitMs ? QString() : QStringLiteral("; Ctrl+C ends")));
    // Shared with the callback, which holds its own reference. The flag therefore stays valid if
    // the callback runs after this coroutine's frame is gone.
    auto lost = std::make_shared<bool>(false);
    m_udp->startConnectTimer([lost] { *lost = true; });
    // Started only now, so the time spent reaching the gateway is not taken off --seconds,
    // although the printed milliseconds include it.
    KestStopwatch stopwatch;
    // Both conditions are looked at about every 50 ms, so the end can come that much late.
    // Sleeping hands control back to the event loop, which has to run for datagrams to arrive.
    while (!*lost && (!limitMs || stopwatch.elapsedMs() < *limitMs))
        co_await Kest::sleep(50);
    m_udp->stopConnectTimer();
    // Tested first, so a connection lost just as the time runs out counts as a failure.
    if (*lost)
        throw Failure{kFailed, QStringLiteral("%1: the connection was lost").arg(ip)};
    co_return kDone;
}
