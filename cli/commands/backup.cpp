// backup: one gateway's tables into a backup file; with --all every type-12 gateway into a folder.
#include "zel_cli.h"

#include "cli_common.h"
#include "core/backup_data.h"
#include "core/dali_gw_constants.h"
#include "kest/kest_file.h"
#include "kest/kest_udp_dali.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <nlohmann/json.hpp>

using namespace CliCommon;

namespace {

// Saves gateway tables as backup files, either one gateway to a named file or stdout, or every
// supported gateway that answers a broadcast into a folder. The command first settles arguments
// and output path, then opens the link, since each later step talks through m_udp. The single form
// reads all tables into memory before writing, while the folder form exports gateway by gateway
// and keeps going past a failure. Both report each finished file as a tab-separated line or a JSON
// object and turn the outcome into an exit code.
constexpr int kSupportedType = DaliGw::kSupportedType;

const char *const kBackupHelp =
    "Usage: zel2dali-cli backup IP FILE [--json] [--handshake 16|17]\n"
    "       zel2dali-cli backup --all DIR [--json]\n"
    "\n"
    "Saves the device lists, DMX patches and Zel patches of both DALI lines into a backup file,\n"
    "the same file the tool's export writes. FILE '-' writes it to stdout. A device, FIFO or folder\n"
    "is never written over.\n"
    "\n"
    "  --all DIR  every type-12 gateway that answers: one file per gateway in DIR, named after its\n"
    "             MAC address; a gateway that fails is reported and the others are still saved\n"
    "  --json     one JSON object per written file and line: ip, mac, name, file\n"
    "  --handshake T\n"
    "             handshake type, 16 or 17 (default: the type the site database stores\n"
    "             for the gateway, else 16)\n";

} // namespace

QCoro::Task<int> ZelCli::backup(QStringList rest) {
    QCommandLineParser p;
    p.addOption(handshakeOption());
    const QCommandLineOption all(QStringLiteral("all"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption json(QStringLiteral("json"));
    p.addOption(all);
    p.addOption(json);
    // A value here means the command line has already been dealt with, and it is the exit code to
    // return. An empty optional means carry on.
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("backup"), kBackupHelp))
        co_return *answered;
    const QStringList pos = p.positionalArguments();
    if (p.isSet(all)) {
        // With --all the folder is the option's own value, so a leftover positional argument is
        // refused rather than ignored.
        if (!pos.isEmpty())
            co_return usage(QStringLiteral("backup"), QStringLiteral("--all takes a folder and no IP or file"));
        auto backingUp = backupAll(p.value(all), p.isSet(json));
        co_return co_await backingUp;
    }
    if (pos.size() != 2)
        co_return usage(QStringLiteral("backup"), QStringLiteral("expected IP and FILE"));
    const QString ip = pos[0];
    const QString path = pos[1];
    if (const std::optional<int> refused = refuseTarget(QStringLiteral("backup"), ip))
        co_return *refused;
    const bool toStdout = isStdoutPath(path);
    // The JSON line and the backup itself would be mixed on one stream, and a reader could parse
    // neither.
    if (toStdout && p.isSet(json))
        co_return usage(QStringLiteral("backup"), QStringLiteral("--json and the file '-' would both go to stdout"));
    // Done before the link is opened, so a path refused here costs no traffic to the gateway.
    // Stdout has no path to check.
    if (!toStdout)
        KestFile::checkWritable(path);
    if (!openLink())
        co_return kFailed;
    // reach() comes before the read because readFromGateway is given only the link and no address.
    // The info it yields supplies the MAC and name for the report.
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    progress(QStringLiteral("Reading the device lists, DMX and Zel patches of %1 ...").arg(ip));
    auto reading = BackupData::readFromGateway(*m_udp);
    const QList<BackupData> ports = co_await reading;
    // Runs only once the whole read has come back. A read that throws leaves the coroutine before
    // this line, so no partial backup is written.
    writeOut(path, BackupData::encodeFile(ports));
    endProgress();
    if (p.isSet(json)) {
        Json j;
        j["ip"] = ip.toStdString();
        j["mac"] = gw.mac.toStdString();
        j["name"] = gw.name.toStdString();
        j["file"] = path.toStdString();
        printJson(j);
    } else if (toStdout) {
        // The report goes through note() here because m_io.out writes to the same stdout that has
        // just received the file's bytes.
        note(QStringLiteral("Backed up %1 (%2) to stdout.").arg(ip, gw.mac));
    } else {
        *m_io.out << ip << '\t' << gw.mac << '\t' << esc(path) << '\n';
    }
    co_return kDone;
}

// Problems with the folder or the search end the command by throwing Failure, while a problem with
// one gateway is caught inside the loop and only counted.
QCoro::Task<int> ZelCli::backupAll(QString dir, bool json) {
    if (QFileInfo(dir).exists() && !QFileInfo(dir).isDir())
        throw Failure{kFailed, QStringLiteral("%1 is not a folder").arg(esc(dir))};
    // mkpath also makes missing parent folders and succeeds when the folder is already there, so a
    // repeated run into the same DIR passes.
    if (!QDir().mkpath(dir))
        throw Failure{kFailed, QStringLiteral("cannot make the folder %1").arg(esc(dir))};
    if (!openLink())
        co_return kFailed;
    progress(QStringLiteral("Asking every network card for gateways ..."));
    auto asking = m_udp->readDaliGwInfo(KestUdpBase::kBroadcastIp);
    QList<DaliGwInfo> found = co_await asking;
    std::stable_sort(found.begin(), found.end(),
                     [](const DaliGwInfo &a, const DaliGwInfo &b) { return ipOrder(a.ip) < ipOrder(b.ip); });
    int written = 0;
    int failed = 0;
    for (const DaliGwInfo &gw : found) {
        // A skipped gateway counts as neither written nor failed, so it does not affect the exit
        // code by itself.
        if (gw.type != kSupportedType) {
            progress(QStringLiteral("%1 %2: type %3, skipped (only type %4 gateways are backed up)")
                         .arg(gw.ip, gw.mac)
                         .arg(gw.type)
                         .arg(kSupportedType));
            continue;
        }
        // The MAC address, not the IP or name, picks the file, so a gateway whose IP has changed
        // since the last run still maps to the same path.
        const QString path = QDir(dir).filePath(gw.mac + QStringLiteral(".json"));
        progress(QStringLiteral("Backing up %1 (%2) ...").arg(gw.ip, esc(gw.name)));
        // exportToFile gets no address, so the link must be pointed at this gateway first. Without
        // this line the export would not follow the loop.
        m_udp->defaultTargetIp = gw.ip;
        try {
            auto exporting = BackupData::exportToFile(*m_udp, path);
            co_await exporting;
            endProgress();
            if (json) {
                Json j;
                j["ip"] = gw.ip.toStdString();
                j["mac"] = gw.mac.toStdString();
                j["name"] = gw.name.toStdString();
                j["file"] = path.toStdString();
                printJson(j);
            } else {
                *m_io.out << gw.ip << '\t' << gw.mac << '\t' << esc(path) << '\n';
                m_io.out->flush();
            }
            // Reached only when the export and its report line went through without an exception,
            // so a gateway is counted either here or in the handler, not in both.
            ++written;
        } catch (const std::exception &e) {
            warn(QStringLiteral("%1 backup: %2 %3: %4").arg(kProgram, gw.ip, gw.mac, reasonOf(e)));
            ++failed;
        }
    }
    endProgress();
    // Both counts are 0 when nothing answered and also when only gateways of other types did.
    // Either way there is no backup, so it is an error.
    if (written == 0 && failed == 0)
        throw Failure{kFailed, QStringLiteral("no type-%1 gateway answered").arg(kSupportedType)};
    note(QStringLiteral("%1 written, %2 failed.").arg(written).arg(failed));
    // One failure is enough for kFailed: 3 written and 1 failed still exits with kFailed, though
    // the 3 files stay.
    co_return failed ? kFailed : kDone;
}
