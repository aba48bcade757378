// The backup import: any file content, as the user may pick any file.
// Oracles: a refused file ends the import before anything reaches the gateway (nothing sent,
// nothing written); an accepted file re-encodes to a file that reads back the same, and that
// encoding is stable; a file holding a NUL byte is never accepted.
#include "fuzz_target.h"

#include "core/backup_data.h"
#include "kest/kest.h"
#include "sim/gw_sim.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <memory>

namespace {

const QString kGatewayIp = QStringLiteral("127.0.0.3");

struct Rig {
    std::unique_ptr<gwsim::GwSim> gateway;
    std::unique_ptr<KestUdpExt> link;
};

Rig &rig() {
    static Rig r = [] {
        zelfuzz::ensureApp();
        Rig made;
        gwsim::GwSimConfig cfg;
        cfg.ip = kGatewayIp;
        cfg.listenBroadcast = false;
        made.gateway = std::make_unique<gwsim::GwSim>(cfg);
        const QString error = made.gateway->start();
        if (!error.isEmpty())
            qFatal("emulator: %s (run inside scripts/netns.sh)", qPrintable(error));
        made.link = std::make_unique<KestUdpExt>();
        if (!made.link->init())
            qFatal("the link cannot bind its port (run inside scripts/netns.sh)");
        made.link->defaultTargetIp = kGatewayIp;
        return made;
    }();
    return r;
}

QCoro::Task<QString> failureOf(QCoro::Task<int> task) {
    try {
        co_await std::move(task);
    } catch (const KestError &e) {
        co_return e.message();
    } catch (const std::exception &e) {
        co_return QStringLiteral("not a KestError: ") + QString::fromUtf8(e.what());
    }
    co_return QString();
}

// Starts the import; a refused file must end it before its first pause, so the task is done at once.
bool importEndsAtOnceWithFailure(KestUdpExt &link, const QByteArray &input, QString &error) {
    QCoro::Task<int> task = BackupData::importFromBytes(link, input);
    if (!task.isReady())
        return false;
    error = QCoro::waitFor(failureOf(std::move(task)));
    return !error.isEmpty() && !error.startsWith(QLatin1String("not a KestError"));
}

} // namespace

ZEL_FUZZ_TARGET(backup_import) {
    QList<BackupData> ports;
    bool accepted = true;
    try {
        ports = BackupData::decodeFile(input);
    } catch (const KestError &) {
        accepted = false;
    }

    if (!accepted) {
        Rig &r = rig();
        r.gateway->clearRecords();
        QString error;
        if (!importEndsAtOnceWithFailure(*r.link, input, error))
            zelfuzz::fuzzFail(QStringLiteral("a refused file did not end the import at once"), input);
        QCoreApplication::processEvents();
        if (!r.gateway->received().isEmpty())
            zelfuzz::fuzzFail(QStringLiteral("a refused file sent %1 datagrams").arg(r.gateway->received().size()), input);
        if (r.gateway->eeprom() != gwsim::GwSim::factoryEeprom())
            zelfuzz::fuzzFail(QStringLiteral("a refused file changed the EEPROM"), input);
        return;
    }

    if (input.contains('\0'))
        zelfuzz::fuzzFail(QStringLiteral("a file holding a NUL byte was accepted"), input);
    const QByteArray again = BackupData::encodeFile(ports);
    QList<BackupData> back;
    try {
        back = BackupData::decodeFile(again);
    } catch (const KestError &e) {
        zelfuzz::fuzzFail(QStringLiteral("the re-encoded file is refused: ") + e.message(), input);
    }
    if (back != ports)
        zelfuzz::fuzzFail(QStringLiteral("the re-encoded file reads differently"), input);
    if (BackupData::encodeFile(back) != again)
        zelfuzz::fuzzFail(QStringLiteral("encoding the re-read file gives another text"), input);
}
