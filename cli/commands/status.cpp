// status: each gear's health from QUERY STATUS.
#include "zel_cli.h"

#include "cli_common.h"
#include "core/dali_gear_health.h"
#include "core/dali_gw_flash_utils.h"
#include "core/dali_gw_line.h"
#include "core/site_db.h"
#include "kest/kest_udp_dali.h"

#include <QCommandLineParser>
#include <functional>
#include <nlohmann/json.hpp>

using namespace CliCommon;

namespace {

const char *const kStatusHelp =
    "Usage: zel2dali-cli status IP [--port N] [--json] [--handshake 16|17]\n"
    "\n"
    "Asks every gear in the device list for its status (QUERY STATUS, one frame per gear) and\n"
    "prints one line per gear, tab-separated: port, short address, random address, device type,\n"
    "health: ok, lamp_failure, gear_failure, reset_state (the gear lost its settings), not_answering\n"
    "or address_conflict (two gear answer at that short address). A gear with several of these\n"
    "shows the worst, in that order.\n"
    "\n"
    "  --port N   DALI port, 0 or 1 (default: both lines)\n"
    "  --json     one JSON object per gear and line: port, shortAddress, randomAddress, deviceType,\n"
    "             health, statusByte (the answer, null when there was none)\n"
    "  --handshake T\n"
    "             handshake type, 16 or 17 (default: the type the site database stores\n"
    "             for the gateway, else 16)\n";

} // namespace

// Works in a fixed order: arguments first, then the port, then the gateway, so a usage error never
// touches the network. Failures of reach() and of the reads are thrown, not returned; run() turns
// them into the message and the exit code.
QCoro::Task<int> ZelCli::status(QStringList rest) {
    QCommandLineParser p;
    p.addOption(handshakeOption());
    const QCommandLineOption portOpt(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption json(QStringLiteral("json"));
    p.addOption(portOpt);
    p.addOption(json);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("status"), kStatusHelp))
        co_return *answered;
    QString ip;
    QList<int> ports;
    // The false makes --port optional: without it ports becomes {0, 1}, with --port 1 it becomes
    // {1}.
    if (const std::optional<int> refused = targetAndPorts(p, portOpt.names().first(), QStringLiteral("status"), false, ip, ports))
        co_return *refused;
    const bool asJson = p.isSet(json);

    // openLink() has already written why it failed, so only the code is returned.
    if (!openLink())
        co_return kFailed;
    // Null when the database does not open; m_siteDb keeps ownership otherwise.
    SiteDb *db = siteDbOrWarn(QStringLiteral("the readings are not remembered"));
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    QString notRecorded;
    if (!asJson)
        *m_io.out << "port\tshort_address\trandom_address\tdevice_type\thealth\n";
    int total = 0;
    int faults = 0;
    for (int port : ports) {
        progress(QStringLiteral("Reading the device list of line %1 ...").arg(port + 1));
        DaliGwLine line(db, *m_udp, gw.mac, port);
        auto listing = line.readList();
        // The list comes before the health read on the same line object, because the two results
        // are matched by index below.
        const QList<ControlGear> list = co_await listing;
        // done counts finished gear, so done 0 of 5 shows "gear 1 of 5". The call with done equal
        // to all is dropped; it would show "gear 6 of 5".
        const std::function<void(int, int)> onProgress = [this, port](int done, int all) {
            if (done < all)
                progress(QStringLiteral("Status of line %1: gear %2 of %3 ...").arg(port + 1).arg(done + 1).arg(all));
        };
        auto reading = line.readHealth(onProgress);
        const QList<DaliGearHealth::Reading> readings = co_await reading;
        // Remembered across the loop, so a second line that records well does not hide the first
        // line's failure.
        if (!line.recordFailure().isEmpty()) notRecorded = line.recordFailure();
        endProgress();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const ControlGear &g = list[i];
            // value() yields a default Reading when there are fewer readings than gear, where
            // operator[] would run past the end.
            const DaliGearHealth::Reading r = readings.value(i);
            ++total;
            faults += DaliGearHealth::isFault(r.state) ? 1 : 0;
            if (asJson) {
                Json j;
                j["port"] = port;
                j["shortAddress"] = g.shortAddr;
                j["randomAddress"] = KestUdpDali::getAddrHMLString(g.addrHML).toStdString();
                j["deviceType"] = g.devType;
                j["health"] = DaliGearHealth::id(r.state).toStdString();
                // Only a negative byte means no answer. A status byte of 0 is a real answer and
                // stays 0.
                j["statusByte"] = r.statusByte < 0 ? Json() : Json(r.statusByte);
                printJson(j);
            } else {
                *m_io.out << port << '\t' << g.shortAddr << '\t' << KestUdpDali::getAddrHMLString(g.addrHML) << '\t'
                          << g.devType << '\t' << DaliGearHealth::id(r.state) << '\n';
            }
        }
        // Sends out this line's rows before the next line's slow bus reads begin.
        m_io.out->flush();
    }
    note(QStringLiteral("%1 control gear, %2 with a fault.").arg(total).arg(faults));
    // The rows are already printed at this point; the exit code alone tells a script that storing
    // failed.
    if (!notRecorded.isEmpty()) {
        warn(QStringLiteral("The readings could not be remembered in the site database: ") + esc(notRecorded));
        co_return kFailed;
    }
    // Faulty gear do not change the exit code: 3 gear with 2 faults still end with 0.
    co_return kDone;
}
