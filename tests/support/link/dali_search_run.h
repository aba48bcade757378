#pragma once
// Runs a control gear search against a rig and checks what it found against the emulated gear.
#include "link_rig.h"

#include <QTest>
#include <algorithm>

namespace linktest {

struct SearchOutcome {
    bool done = false;
    std::optional<std::pair<int, QList<ControlGear>>> value;
    QString error;
    QStringList errorArguments;  // what the failure's text fills in (KestError::arguments)
    QList<QList<ControlGear>> progress;  // every list onProgress was called with
};

inline QCoro::Task<> runSearch(KestUdpDali *link, SearchOutcome *out, int port, bool isExpansion,
                               bool isGeneralSearch, bool isRandomize) {
    try {
        // Named: a capturing lambda must not stand inside the co_await (CONTRIBUTING.md).
        const KestUdpDali::ProgressCallback onProgress = [out](const QList<ControlGear> &list) { out->progress << list; };
        out->value = co_await link->searchControlGearList(port, onProgress, isExpansion, isGeneralSearch, isRandomize);
    } catch (const KestError &e) {
        out->error = e.message();
        out->errorArguments = e.arguments();
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

// Runs the search to its end; done stays false when it did not end within limitMs (a hang).
inline SearchOutcome search(Rig &rig, bool isExpansion, bool isGeneralSearch, int limitMs, int port = 0,
                            bool isRandomize = false) {
    SearchOutcome out;
    runSearch(rig.link.get(), &out, port, isExpansion, isGeneralSearch, isRandomize);
    (void)testsupport::waitUntil([&] { return out.done; }, limitMs);
    return out;
}

// The found list must describe the emulated gear exactly: each record names a gear by its random
// address, which now holds that short address. Returns an empty text when it does.
inline QString mismatch(const Rig &rig, const QList<ControlGear> &found, int port = 0) {
    const auto &gearList = rig.gw->dali().line(port).allGear();
    QList<int> shorts;
    for (const ControlGear &g : found) {
        const auto matches = std::count_if(gearList.begin(), gearList.end(),
                                           [&](const auto &e) { return qint64(e.randomAddress) == g.addrHML; });
        if (matches != 1)
            return QStringLiteral("%1 gear with random address %2").arg(matches).arg(g.addrHML);
        const auto it = std::find_if(gearList.begin(), gearList.end(),
                                     [&](const auto &e) { return qint64(e.randomAddress) == g.addrHML; });
        if (it->shortAddress != g.shortAddr)
            return QStringLiteral("gear %1 holds %2, list says %3").arg(g.addrHML).arg(it->shortAddress).arg(g.shortAddr);
        if (g.daliPort != port)
            return QStringLiteral("port %1").arg(g.daliPort);
        if (shorts.contains(g.shortAddr))
            return QStringLiteral("short address %1 twice").arg(g.shortAddr);
        shorts << g.shortAddr;
    }
    return {};
}

} // namespace linktest
