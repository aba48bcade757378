#include "core/dali_line_search.h"

#include "core/dali_gw_constants.h"
#include "core/dali_gw_flash_utils.h"

#include <memory>

QCoro::Task<DaliSearchStep> DaliLineSearch::chooseStep(KestUdpDali &udp, bool isGeneralSearch) {
    DaliSearchStep step;
    try {
        step.firmwareVersion = co_await udp.readFirmwareVersion();
    } catch (const KestNoAnswerError &e) {
        throw DaliSearchFirmwareError(QStringLiteral("Unable to read the firmware version: ") + e.readable());
    } catch (const std::exception &e) {
        throw DaliSearchFirmwareError(QStringLiteral("Unable to read the firmware version: ") +
                                      QString::fromUtf8(e.what()));
    }
    bool parsed = false;
    const qint64 version = step.firmwareVersion.trimmed().toLongLong(&parsed);
    if (!parsed)
        throw DaliSearchFirmwareError(QStringLiteral("Unreadable firmware version: ") + step.firmwareVersion);
    step.firmwareLacksFastStep = version < DaliGw::kFastSearchFirmware;
    step.isGeneralSearch = isGeneralSearch || step.firmwareLacksFastStep;
    co_return step;
}

QList<ControlGear> DaliLineSearch::merged(const QList<ControlGear> &old, const QList<ControlGear> &found) {
    QList<ControlGear> out = old;
    for (const ControlGear &gear : found) {
        // A row is replaced once: two rows of one gear (its address and its random address apart)
        // collapse into the first, the second is dropped.
        bool placed = false;
        for (qsizetype i = 0; i < out.size();) {
            const bool same = out[i].addrHML == gear.addrHML || out[i].shortAddr == gear.shortAddr;
            if (!same) {
                ++i;
            } else if (!placed) {
                out[i] = gear;
                placed = true;
                ++i;
            } else {
                out.removeAt(i);
            }
        }
        if (!placed)
            out.append(gear);
    }
    return out;
}

QCoro::Task<DaliLineSearch::Result> DaliLineSearch::run(KestUdpDali &udp, DaliSearchStep step, Options options,
                                                        Hooks hooks) {
    const int port = options.port;
    // A stop asked for from here on ends this run; one left over from an earlier run does not.
    udp.clearSearchStop();
    QList<ControlGear> old;
    if (options.isExpansion && options.oldList)
        old = *options.oldList;
    else if (options.isExpansion)
        old = co_await DaliGwFlashUtils::readControlGearListFromFlash(udp, port);
    Kest::log(options.isExpansion ? QStringLiteral("true") : QStringLiteral("false"));
    if (udp.isSearchStopRequested()) {
        // Stopped before the bus was touched: the line and its stored list are as they were.
        Result untouched;
        untouched.stopped = true;
        untouched.written = old;
        untouched.listUnchanged = true;
        co_return untouched;
    }

    // What a failed run leaves on the line: the gear it addressed so far.
    auto foundSoFar = std::make_shared<QList<ControlGear>>();
    const KestUdpDali::ProgressCallback onProgress = [foundSoFar, hooks](const QList<ControlGear> &found) {
        *foundSoFar = found;
        if (hooks.onProgress)
            hooks.onProgress(found);
    };
    std::exception_ptr failure;
    std::pair<int, QList<ControlGear>> searched;
    try {
        searched = co_await udp.searchControlGearList(port, onProgress, options.isExpansion, step.isGeneralSearch,
                                                      options.isRandomize);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const bool lineChanged = !foundSoFar->isEmpty() || (!options.isExpansion && udp.searchRemovedAddresses);
        if (lineChanged) {
            const QList<ControlGear> left = merged(old, *foundSoFar);
            if (hooks.onListReady)
                hooks.onListReady(left);
            try {
                co_await DaliGwFlashUtils::storeControlGearList(udp, left, port);
            } catch (const std::exception &e) {
                // The search's own failure is what the user is told.
                Kest::log(QStringLiteral("Device list not stored after the failed search: ") + QString::fromUtf8(e.what()));
            }
        }
        std::rethrow_exception(failure);
    }
    Result result;
    result.seconds = searched.first;
    result.found = searched.second;
    result.stopped = udp.searchStopped;
    result.written = merged(old, result.found);
    if (hooks.onListReady)
        hooks.onListReady(result.written);
    co_await DaliGwFlashUtils::storeControlGearList(udp, result.written, port);
    co_return result;
}
