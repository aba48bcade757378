#include "core/dali_line_search.h"

#include "core/dali_gw_constants.h"
#include "core/dali_gw_flash_utils.h"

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

    const std::pair<int, QList<ControlGear>> searched = co_await udp.searchControlGearList(
        port, hooks.onProgress, options.isExpansion, step.isGeneralSearch, options.isRandomize);
    Result result;
    result.seconds = searched.first;
    result.found = searched.second;
    result.stopped = udp.searchStopped;
    result.written = old + result.found;
    if (hooks.onListReady)
        hooks.onListReady(result.written);
    co_await DaliGwFlashUtils::storeControlGearList(udp, result.written, port);
    co_return result;
}
