// restore: a backup file checked whole, then written into a gateway table by table.
#include "zel_cli.h"

#include "cli_common.h"
#include "core/backup_data.h"
#include "kest/kest_udp_dali.h"

#include <QCommandLineParser>

using namespace CliCommon;

namespace {

// The promise that nothing is written from a bad file rests on the order in restore(): the file is
// decoded before the link is opened.
const char *const kRestoreHelp =
    "Usage: zel2dali-cli restore IP FILE [--dry-run] [--yes] [--no-restart] [--handshake 16|17]\n"
    "\n"
    "Writes a backup file into the gateway at IP. The whole file is checked first; nothing is\n"
    "written from a file that fails the check. FILE must be a regular file of at most 1 MiB.\n"
    "A restore that stops (no answer, or SIGINT after the table being written) says which tables\n"
    "were written; running it again completes it. A complete restore restarts the gateway, which\n"
    "takes the new tables into use only after a restart.\n"
    "\n"
    "  --dry-run  only check the file and say what would be written\n"
    "  --yes      do not ask before writing\n"
    "  --no-restart\n"
    "             leave the gateway running; the new tables act after its next restart\n"
    "  --handshake T\n"
    "             handshake type, 16 or 17 (default: the type the site database stores\n"
    "             for the gateway, else 16)\n";

} // namespace

// The file is read and decoded first, then turned into a plan that serves both the dry run and the
// question before writing. After that the import writes table by table, while its progress
// callback records in m_restoreWritten how far it got. A restart is sent only after a complete
// import, so a half-written set of tables is not put to use by this command.
QCoro::Task<int> ZelCli::restore(QStringList rest) {
    QCommandLineParser p;
    p.addOption(handshakeOption());
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption yes(QStringList{QStringLiteral("y"), QStringLiteral("yes")});
    const QCommandLineOption noRestart(QStringLiteral("no-restart"));
    p.addOption(dryRun);
    p.addOption(yes);
    p.addOption(noRestart);
    if (const std::optional<int> answered = parseOrAnswer(p, rest, QStringLiteral("restore"), kRestoreHelp))
        co_return *answered;
    const QStringList pos = p.positionalArguments();
    if (pos.size() != 2)
        co_return usage(QStringLiteral("restore"), QStringLiteral("expected IP and FILE"));
    const QString ip = pos[0];
    const QString path = pos[1];
    if (const std::optional<int> refused = refuseTarget(QStringLiteral("restore"), ip))
        co_return *refused;

    // These bytes are kept and later given to the import, so what is written is what was checked,
    // even if the file changes while the question waits for an answer.
    QByteArray bytes;
    QList<BackupData> ports;
    try {
        bytes = BackupData::readFile(path);
        ports = BackupData::decodeFile(bytes);
    } catch (const KestError &e) {
        throw Failure{kFailed, QStringLiteral("%1; nothing was written").arg(esc(e.message()))};
    }

    QStringList plan;
    for (int port = 0; port < 2; ++port) {
        if (port >= ports.size()) {
            plan << QStringLiteral("  DALI line %1 (port %2): left as it is").arg(port + 1).arg(port);
            continue;
        }
        // Empty for a device list without gear; the bracket with the addresses is then left out of
        // the plan.
        const QString addresses = shortAddressList(ports[port].daliDevs);
        plan << QStringLiteral("  DALI line %1 (port %2): device list of %3 gear%4, DMX patch (64 channels), "
                               "Zel patch (64 zones and channels)")
                    .arg(port + 1)
                    .arg(port)
                    .arg(ports[port].daliDevs.size())
                    .arg(addresses.isEmpty() ? QString() : QStringLiteral(" (short addresses %1)").arg(addresses));
    }
    // Ends before openLink, so a dry run works without a gateway that answers.
    if (p.isSet(dryRun)) {
        *m_io.out << esc(path) << " is a valid backup file. Restoring it into " << ip << " would write:\n"
                  << plan.join(QLatin1Char('\n')) << "\nNothing was written (dry run).\n";
        co_return kDone;
    }

    if (!openLink())
        co_return kFailed;
    auto reaching = reach(ip);
    const DaliGwInfo gw = co_await reaching;
    endProgress();
    // Asked only after the gateway has been reached, because the question shows its name and MAC
    // and lets the user notice a wrong IP. It goes to stderr, which keeps stdout for the result.
    if (!p.isSet(yes)) {
        *m_io.err << "Restoring " << esc(path) << " into " << ip << " (" << esc(gw.name) << ", " << gw.mac
                  << ") writes:\n"
                  << plan.join(QLatin1Char('\n')) << '\n';
        if (!confirm(QStringLiteral("Write these tables into the gateway?")))
            throw Failure{kFailed, QStringLiteral("cancelled; nothing was written")};
    }
    // Both counters are members because the failure text is built from them. They are set before
    // the import, so a failure at the very first table reports 0 written.
    m_restoreWritten = 0;
    m_restoreTotal = int(ports.size()) * BackupData::kTablesPerPort;
    // done is the number of tables already written, which makes the table in progress number done
    // + 1 and gives it index done in tableName. The last call, with done equal to total, only
    // updates the counter.
    const BackupData::ImportProgress onProgress = [this](int done, int total) {
        m_restoreWritten = done;
        if (done < total)
            progress(QStringLiteral("Writing table %1 of %2 (%3) ...").arg(done + 1).arg(total).arg(tableName(done)));
    };
    // Asked by the import between tables: an interrupt lets the table being written finish and
    // then ends the import early, with a smaller count and no exception.
    const BackupData::ImportStop stopBefore = [this] { return m_interruptSignal != 0; };
    // Has to return to Busy::nothing on every way out, so both the catch branch and the normal
    // path below reset it.
    m_busy = Busy::restore;
    int written = 0;
    try {
        auto importing = BackupData::importFromBytes(*m_udp, bytes, onProgress, stopBefore);
        written = co_await importing;
    } catch (const std::exception &e) {
        m_busy = Busy::nothing;
        throw Failure{kFailed, reasonOf(e) + QStringLiteral("\nThe restore stopped. ") +
                                   restoreState(m_restoreWritten, m_restoreTotal, true)};
    }
    m_busy = Busy::nothing;
    endProgress();
    // Fewer tables than planned without an exception means the stop callback ended the import.
    // This returns ahead of the restart.
    if (written < m_restoreTotal) {
        warn(QStringLiteral("Interrupted: the restore stopped after %1 of %2 tables. ").arg(written).arg(m_restoreTotal) +
             restoreState(written, m_restoreTotal, false));
        co_return interruptedCode();
    }
    *m_io.out << "Restored " << esc(path) << " into " << ip << " (" << ports.size()
              << (ports.size() == 1 ? " DALI line)\n" : " DALI lines)\n");
    m_io.out->flush();
    if (p.isSet(noRestart)) {
        warn(QStringLiteral("The gateway was not restarted: the new tables act after its next restart."));
    } else {
        // As the window's import does: the gateway takes new tables into use only after a restart.
        // Awaited, as the program ends right after.
        const KestSendOptions once{ip, 1, 50};
        try {
            co_await m_udp->send(KestUdpBase::restartFrame(), once);
        } catch (const std::exception &e) {
            // Reported as a failure although all tables are written, as the gateway still works
            // with its old ones; the text says so, to spare the user a needless second restore.
            throw Failure{kFailed, reasonOf(e) + QStringLiteral("\nThe tables are written, but the restart was not sent: "
                                                                "they act after the gateway's next restart.")};
        }
        note(QStringLiteral("The gateway restarts to take the new tables into use."));
    }
    // An interrupt that came too late to stop a table still decides the exit code, even though the
    // restore is complete.
    co_return interruptedCode() ? interruptedCode() : kDone;
}
