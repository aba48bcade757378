// discover: the gateways that answer a broadcast on every network card, sorted by IP.
#include "zel_cli.h"

#include "cli_common.h"
#include "kest/kest_udp_dali.h"

#include <QCommandLineParser>
#include <algorithm>
#include <nlohmann/json.hpp>

using namespace CliCommon;

namespace {

// Broadcasts one question to the local network, waits for the collected answers and prints them in
// IP order, as aligned columns or as one JSON object per line. The link must be open before the
// question goes out, and nothing is printed to the result stream until the collecting has ended. A
// closing note gives the count, and an empty network is a normal result.
const char *const kDiscoverHelp =
    "Usage: zel2dali-cli discover [--json]\n"
    "\n"
    "Asks every gateway on the local network who it is (one second of collecting) and lists those\n"
    "that answer, sorted by IP: IP, MAC, type, model and name.\n"
    "\n"
    "  --json     one JSON object per gateway and line: ip, mac, name, type, model, submask,\n"
    "             defaultGateway\n";

} // namespace

QCoro::Task<int> ZelCli::discover(QStringList rest) {
    QCommandLineParser p;
    const QCommandLineOption json(QStringLiteral("json"));
    p.addOption(json);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("discover"), kDiscoverHelp))
        co_return *answered;
    if (!p.positionalArguments().isEmpty())
        co_return usage(QStringLiteral("discover"),
                        QStringLiteral("unexpected argument '%1'").arg(esc(p.positionalArguments().first())));
    if (!openLink())
        co_return kFailed;
    progress(QStringLiteral("Asking every network card for gateways ..."));
    auto asking = m_udp->readDaliGwInfo(KestUdpBase::kBroadcastIp);
    QList<DaliGwInfo> found = co_await asking;
    endProgress();
    // The sort is stable, so entries whose addresses compare equal stay in the order the link
    // returned them.
    std::stable_sort(found.begin(), found.end(),
                     [](const DaliGwInfo &a, const DaliGwInfo &b) { return ipOrder(a.ip) < ipOrder(b.ip); });
    // With no gateways the JSON form prints nothing at all, and the table form leaves out its
    // header too.
    if (p.isSet(json)) {
        for (const DaliGwInfo &gw : found) {
            Json j;
            j["ip"] = gw.ip.toStdString();
            j["mac"] = gw.mac.toStdString();
            j["name"] = gw.name.toStdString();
            j["type"] = gw.type;
            // A type code without a known model gives an empty string here, while the table shows
            // '-' so that its column is not blank.
            j["model"] = m_udp->getGwTypeNameByCode(gw.type).value_or(QString()).toStdString();
            j["submask"] = gw.submask.toStdString();
            j["defaultGateway"] = gw.gateway.toStdString();
            printJson(j);
        }
    } else if (!found.isEmpty()) {
        *m_io.out << QStringLiteral("%1  %2  %3  %4  %5\n")
                         .arg(QStringLiteral("IP"), -15)
                         .arg(QStringLiteral("MAC"), -17)
                         .arg(QStringLiteral("TYPE"), -4)
                         .arg(QStringLiteral("MODEL"), -10)
                         .arg(QStringLiteral("NAME"));
        // The widths repeat those of the header. A negative width pads on the right, and 15
        // characters hold the longest dotted IPv4 address; longer text is not cut but pushes the
        // later columns. The name is filled in last because arg() replaces markers anywhere in the
        // string, so a name containing '%5' inserted earlier would itself be changed.
        for (const DaliGwInfo &gw : found)
            *m_io.out << QStringLiteral("%1  %2  %3  %4  %5\n")
                             .arg(gw.ip, -15)
                             .arg(gw.mac, -17)
                             .arg(gw.type, -4)
                             .arg(m_udp->getGwTypeNameByCode(gw.type).value_or(QStringLiteral("-")), -10)
                             .arg(esc(gw.name));
    }
    note(QStringLiteral("%1 %2 answered.")
             .arg(found.size())
             .arg(found.size() == 1 ? QLatin1String("gateway") : QLatin1String("gateways")));
    // No answer at all is still kDone, unlike backup --all, which fails when it finds nothing to
    // save.
    co_return kDone;
}
