// report: the handover report of a gateway's DALI lines as CSV, PDF and/or JSON.
#include "zel_cli.h"

#include "cli_common.h"
#include "core/dali_app_profile.h"
#include "core/dali_gear_labels.h"
#include "core/dali_line_report.h"
#include "report_pdf/dali_report_pdf.h"
#include "kest/kest_file.h"
#include "kest/kest_udp_dali.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <nlohmann/json.hpp>

using namespace CliCommon;

namespace {

// Handed to parseOrAnswer. The rule that at least one output is needed, and that stdout serves
// only one of them, is enforced in report().
const char *const kReportHelp =
    "Usage: zel2dali-cli report IP [--port N] [--csv FILE] [--pdf FILE] [--json] [--handshake 16|17]\n"
    "\n"
    "Handover report: for every gear of the device list its addresses, device type, levels, fade,\n"
    "groups, scenes and, for colour gear, the colour temperature and its physical limits. At least\n"
    "one of --csv, --pdf and --json; FILE '-' writes that file to stdout.\n"
    "\n"
    "  --port N    DALI port, 0 or 1 (default: both lines)\n"
    "  --csv FILE  one row per gear, with a header row (UTF-8)\n"
    "  --pdf FILE  a printable document, one table per line\n"
    "  --json      one JSON object per gear and line (the CSV's columns; see the README)\n"
    "  --handshake T\n"
    "              handshake type, 16 or 17 (default: the type the site database stores\n"
    "              for the gateway, else 16)\n";

} // namespace

// Everything that can fail without the gateway is checked first: the options, the use of stdout,
// the Gui application and the output files. Then all lines are read into one DaliGwReport, the
// stored gear names are added to it, and each requested format is produced from that same result,
// so the formats agree with each other.
QCoro::Task<int> ZelCli::report(QStringList rest) {
    QCommandLineParser p;
    p.addOption(handshakeOption());
    const QCommandLineOption portOpt(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption csv(QStringLiteral("csv"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption json(QStringLiteral("json"));
    for (const auto *o : {&portOpt, &csv, &pdf, &json})
        p.addOption(*o);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("report"), kReportHelp))
        co_return *answered;
    QString ip;
    QList<int> ports;
    if (const std::optional<int> refused = targetAndPorts(p, portOpt.names().first(), QStringLiteral("report"), false, ip, ports))
        co_return *refused;
    if (!p.isSet(csv) && !p.isSet(pdf) && !p.isSet(json))
        co_return usage(QStringLiteral("report"), QStringLiteral("--csv FILE, --pdf FILE or --json is missing"));
    const QString csvPath = p.value(csv);
    const QString pdfPath = p.value(pdf);
    // Counts the outputs that want stdout. "--csv - --json" gives 2 and is refused, since the two
    // would run into each other; "--csv a.csv --pdf - --json" gives 2 as well, while "--csv -
    // --pdf a.pdf" gives 1 and passes.
    const int toStdout = int(isStdoutPath(csvPath)) + int(isStdoutPath(pdfPath)) + int(p.isSet(json));
    if (toStdout > 1)
        co_return usage(QStringLiteral("report"), QStringLiteral("only one of --csv -, --pdf - and --json may use stdout"));
    // Drawing a PDF with Qt needs fonts, which a plain QCoreApplication does not provide. The cast
    // finds out which kind of application object is running before any time is spent on the bus.
    if (!pdfPath.isEmpty() && !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw Failure{kFailed, QStringLiteral("writing a PDF needs the Qt Gui application object")};
    // Tried before the gateway is read, so that a path that cannot be written fails at once and
    // not after a long reading.
    for (const QString &path : {csvPath, pdfPath})
        if (!path.isEmpty() && !isStdoutPath(path))
            KestFile::checkWritable(path);

    if (!openLink())
        co_return kFailed;
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    progress(QStringLiteral("Reading the firmware version and the device lists ..."));
    // done counts the finished steps, so the step now running is done + 1: done 0 of 12 shows as
    // [1/12]. The call with done equal to total has no running step and shows nothing.
    const DaliGwReport::Progress onProgress = [this](const QString &what, int done, int total) {
        if (done < total)
            progress(QStringLiteral("[%1/%2] %3").arg(done + 1).arg(total).arg(what));
    };
    auto reading = DaliGwReport::read(*m_udp, gw, ports, onProgress);
    DaliGwReport result = co_await reading;
    endProgress();
    {
        // The names given to the gear in the desktop tool; a report is made without them rather
        // than not at all.
        try {
            // Has to come before the output below, as toCsv, bytes and toJsonRows each take the
            // names from result. Either exception becomes a warning and the exit code stays that
            // of a finished report.
            result.applyLabels(DaliGearLabels(siteDb()));
        } catch (const Failure &f) {
            warn(f.reason);
        } catch (const KestError &e) {
            warn(esc(e.message()));
        }
    }
    if (!csvPath.isEmpty())
        writeOut(csvPath, result.toCsv());
    if (!pdfPath.isEmpty())
        writeOut(pdfPath, DaliReportPdf::bytes(result));
    // With --json stdout carries the JSON objects alone; the paths of the written files are listed
    // only without it.
    if (p.isSet(json)) {
        for (const Json &row : result.toJsonRows())
            printJson(row);
    } else {
        for (const QString &path : {csvPath, pdfPath})
            if (!path.isEmpty() && !isStdoutPath(path))
                *m_io.out << esc(path) << '\n';
    }
    // Gear that did not answer stay in the total and are also counted apart: three gear with one
    // silent give "Reported 3 control gear, 1 of them not answering." Silent gear do not change
    // the exit code.
    int gear = 0;
    int silent = 0;
    for (const DaliLineReport &line : result.lines)
        for (const DaliGearReport &r : line.gear) {
            ++gear;
            silent += r.answered ? 0 : 1;
        }
    note(QStringLiteral("Reported %1 control gear%2.")
             .arg(gear)
             .arg(silent ? QStringLiteral(", %1 of them not answering").arg(silent) : QString()));
    co_return kDone;
}
