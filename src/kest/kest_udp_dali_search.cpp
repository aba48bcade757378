// The control gear search: the random-address bisection of IEC 62386-102, short-address
// programming, the device type read and the installer's search log.
#include "kest/kest_udp_dali.h"

#include "kest/dali_commands.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>

namespace {
using namespace DaliCmd;

// Builds a frame without a brace list: g++ 12 rejects one inside a co_await expression.
template <typename... T>
ByteList bytes(T... v) {
    return ByteList{static_cast<quint8>(v)...};
}

constexpr qint64 kTopAddress = 16777215;  // FFFFFFh
constexpr qint64 kMiddleAddress = 8388608; // 800000h
// The lower bound sits one below 0 so that the bisection can end on a gear whose random address is 0.
constexpr qint64 kBelowLowest = -1;
constexpr int kMaxConfirmFailures = 5;
constexpr int kMaxProgramFailures = 5;
constexpr int kLastShortAddress = 63;
// INITIALISE goes again this many times when nothing answers the first search step after it.
constexpr int kExtraInitialiseRounds = 2;
// After this long the gear may have left the initialisation state on their own (IEC 62386-102
// gives them 15 minutes); the unaddressed ones are asked in again.
constexpr double kReinitialiseAfterSeconds = 300;

// State changes go out four times, so that two copies reach the bus within 100 ms even when
// one is lost.
const KestSendOptions kFourCopies{.transmitTimes = 4};
const KestSendOptions kTwoCopies{.transmitTimes = 2};
// The last TERMINATE takes every gear out of the initialisation state at once. Its copies are
// spread over most of a second, so that a burst of lost datagrams cannot take all of them.
const KestSendOptions kSpreadTerminate{.transmitTimes = 8, .awaitTimeout = 100};
// Gear without a short address still answer after the search ended: it goes on this many times.
constexpr int kMaxLineResumes = 2;
// A gear found again at a random address programmed in this run is withdrawn at most this often.
constexpr int kMaxWithdrawAgain = 3;
// A new gear moves on from a short address another gear answers at most this often.
constexpr int kMaxSharedMoves = 3;
// Silence from a short address counts as "free" only after this many queries of three copies.
constexpr int kTakenCheckAsks = 2;
// "Any gear left?" waits longer and asks more often than a bisection step: a wrong NO ends the search.
const DaliSearchStepOptions kAnyLeftStep{.pause = 100, .timeout = 150, .addrHMLTransmitTimes = 3, .retryCount = 3};
const DaliSearchStepOptions kBisectionStep{.pause = 50, .timeout = 100};

const QString kOver63 = QStringLiteral("shortAddress is over 63!");
const QString kConfirmFailed = QStringLiteral(
    "Unable_to_program_short_address_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!");
const QString kProgramFailed = QStringLiteral(
    "Unable_to_search_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!");
const QString kNoneFound = QStringLiteral(
    "Control_gear_answered_but_the_search_found_none!_Please_search_again,_using_wired_connection_if_WIFI_"
    "connection_is_currently_applied!");
// %1: how many gear this run addressed.
const QString kGearLeftUnaddressed = QStringLiteral(
    "Control_gear_without_short_address_are_left!_Please_search_again,_using_wired_connection_if_WIFI_"
    "connection_is_currently_applied!");

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// The exact half rounded up, also for the one negative sum the lower bound allows.
qint64 ceilHalf(qint64 sum) { return sum >= 0 ? (sum + 1) / 2 : -((-sum) / 2); }

quint8 byteOf(qint64 v, int shift) { return static_cast<quint8>((v >> shift) & 255); }
} // namespace

// What one search run carries from step to step.
struct KestUdpDali::SearchRun {
    int port = 0;
    bool isExpansion = false;
    bool isGeneralSearch = false;
    bool isRandomize = false;
    bool gearAnsweredBefore = false;  // gear the search should reach answered before it began
    bool gearAnsweredSearch = false;  // some gear answered a search step of this run
    QList<ControlGear> gearList;
    int shortAddr = 0;          // the next short address to give
    int confirmFailures = 0;    // since the last confirmed gear
    int programFailures = 0;    // since the last programmed gear
    int lineResumes = 0;        // times the search went on after the line check
    qint64 initialiseTime = 0;  // of the last INITIALISE
};

// ---- Bus steps --------------------------------------------------------------------------------

QCoro::Task<> KestUdpDali::startQuiescentMode(int port) {
    Kest::log(QStringLiteral("Start Quiescent Mode; addrByte=0x") + Kest::intToHexString(DeviceBroadcast));
    co_await sendDaliTwice(bytes(DeviceBroadcast, DeviceInstance, StartQuiescentMode), port);
}

QCoro::Task<> KestUdpDali::stopQuiescentMode(int port) {
    Kest::log(QStringLiteral("Stop Quiescent Mode; addrByte=0x") + Kest::intToHexString(DeviceBroadcast));
    co_await sendDaliTwice(bytes(DeviceBroadcast, DeviceInstance, StopQuiescentMode), port);
}

QCoro::Task<> KestUdpDali::terminate(int port, SendOptions options) {
    Kest::log(QStringLiteral("Terminate"));
    co_await sendDali(bytes(Terminate, 0), port, std::move(options));
}

QCoro::Task<> KestUdpDali::initialize(int port, bool isExpansionMode, SendOptions options) {
    Kest::log(QStringLiteral("Initialize;isExpansionMode=") + boolText(isExpansionMode));
    co_await sendDali(bytes(Initialise, isExpansionMode ? InitialiseUnaddressed : InitialiseAll), port,
                      std::move(options));
}

QCoro::Task<> KestUdpDali::randomize(int port) {
    Kest::log(QStringLiteral("Randomize"));
    co_await sendDali(bytes(Randomise, 0), port, kFourCopies);
}

QCoro::Task<> KestUdpDali::searchAddrHigh(int addrH, int port, SendOptions options) {
    Kest::log(QStringLiteral("SearchAddrHigh;addrH=") + Kest::intToHexString(addrH));
    co_await sendDali(bytes(SearchAddrH, addrH), port, std::move(options));
}

QCoro::Task<> KestUdpDali::searchAddrMed(int addrM, int port, SendOptions options) {
    Kest::log(QStringLiteral("SearchAddrMed;addrM=") + Kest::intToHexString(addrM));
    co_await sendDali(bytes(SearchAddrM, addrM), port, std::move(options));
}

QCoro::Task<> KestUdpDali::searchAddrLow(int addrL, int port, SendOptions options) {
    Kest::log(QStringLiteral("SearchAddrLow;addrL=") + Kest::intToHexString(addrL));
    co_await sendDali(bytes(SearchAddrL, addrL), port, std::move(options));
}

QCoro::Task<> KestUdpDali::searchAddrHML(qint64 address, int port, SendOptions options) {
    co_await searchAddrHigh(byteOf(address, 16), port, options);
    co_await searchAddrMed(byteOf(address, 8), port, options);
    co_await searchAddrLow(byteOf(address, 0), port, options);
}

QCoro::Task<> KestUdpDali::withdraw(int port) {
    Kest::log(QStringLiteral("withdraw"));
    co_await sendDali(bytes(Withdraw, 0), port, kFourCopies);
}

QCoro::Task<> KestUdpDali::programShortAddr(int port, int sa) {
    co_await sendDaliTwice(bytes(ProgramShortAddress, shortAddressCommand(sa)), port);
}

QCoro::Task<bool> KestUdpDali::compare(int port, SearchStepOptions step) {
    Kest::log(QStringLiteral("Compare"));
    try {
        const SendOptions copies{.transmitTimes = step.addrHMLTransmitTimes};
        const SendRequest sender = [this, port, copies] { return sendDali(bytes(Compare, 0), port, copies); };
        const BusWaitOptions wait{.retryCount = step.retryCount, .timeout = step.timeout};
        const QList<int> answer = co_await waitForResponseKeyFromBus(genDaliResKy(port), sender, wait);
        const int value = answer.value(0, 0);
        // Several gear answering at once collide: that still means "yes".
        co_return value == 255 || value == -1;
    } catch (const std::exception &e) {
        Kest::log(QString::fromUtf8(e.what()));
        co_return false;
    }
}

// ---- The fast search step ---------------------------------------------------------------------

QCoro::Task<> KestUdpDali::_sendFastSearchRequest(ByteList datagram) {
    // The gateway's own step: the link's shortest pause after it.
    const SendOptions once{.awaitTimeout = 0};
    co_await send(std::move(datagram), once);
}

QCoro::Task<bool> KestUdpDali::_fastSearchRound(qint64 address, int port) {
    const ByteList datagram = intHeader + bytes(GwFrame::FastStep, port, GwFrame::FastStepAsk, byteOf(address, 16),
                                                byteOf(address, 8), byteOf(address, 0));
    const SendRequest sender = [this, datagram] { return _sendFastSearchRequest(datagram); };
    const BusWaitOptions wait{.minDuration = 350, .timeout = 300};
    const QList<int> answer = co_await waitForResponseKeyFromBus(fastSearchAddrHMLKey, sender, wait);
    const int result = answer.value(6, -1);
    if (result == 255)
        co_return true;
    if (result == 0)
        co_return false;
    throw KestError(QStringLiteral("Error!"));
}

QCoro::Task<bool> KestUdpDali::fastSearchAddrHMLThenCompare(qint64 address, int port, int retryCount) {
    for (int left = retryCount;; --left) {
        try {
            co_return co_await _fastSearchRound(address, port);
        } catch (const std::exception &e) {
            Kest::log(QString::fromUtf8(e.what()));
            if (left - 1 < 0)
                throw KestNoAnswerError(QStringLiteral("Unable to get response from fastSearchAddrHMLThenCompare!"),
                                        defaultTargetIp.value_or(QString()), QStringLiteral("fast search step"));
            Kest::log(QStringLiteral("Unable to get response from fastSearchAddrHMLThenCompare. Retry"));
        }
    }
}

QCoro::Task<bool> KestUdpDali::checkIsFastSearchAddrHMLSupported(int port) {
    bool supported = false;
    try {
        co_await fastSearchAddrHMLThenCompare(kTopAddress, port, 2);
        supported = true;
    } catch (const std::exception &e) {
        Kest::log(QString::fromUtf8(e.what()));
    }
    isFastSearchAddrHMLSupported = supported;
    co_return supported;
}

QCoro::Task<bool> KestUdpDali::searchAddrHMLThenCompare(qint64 address, int port, bool isGeneralSearch,
                                                        SearchStepOptions step) {
    if (!isFastSearchAddrHMLSupported.has_value() && !isGeneralSearch)
        co_await checkIsFastSearchAddrHMLSupported(port);
    if (isFastSearchAddrHMLSupported.value_or(false) && !isGeneralSearch)
        co_return co_await fastSearchAddrHMLThenCompare(address, port, step.retryCount.value_or(2));
    const SendOptions copies{.transmitTimes = step.addrHMLTransmitTimes, .awaitTimeout = step.pause};
    co_await searchAddrHML(address, port, copies);
    co_return co_await compare(port, step);
}

QCoro::Task<bool> KestUdpDali::confirmNoAddrHMLBelow(qint64 address, int port, bool isGeneralSearch,
                                                     SearchStepOptions step) {
    if (address == 0)
        co_return true;
    const qint64 below = address > 0 ? address - 1 : 0;
    const bool anyBelow = co_await searchAddrHMLThenCompare(below, port, isGeneralSearch, step);
    if (anyBelow)
        co_return false;
    co_return co_await searchAddrHMLThenCompare(address, port, isGeneralSearch, step);
}

QCoro::Task<> KestUdpDali::terminateAndThrowException(int port, QString message) {
    co_await terminate(port);
    throw KestError(message);
}

// ---- Device type ------------------------------------------------------------------------------

QCoro::Task<int> KestUdpDali::queryControlGearType(int port, int sa) {
    co_return co_await _query(port, bytes(shortAddressCommand(sa), QueryDeviceType));
}

QCoro::Task<int> KestUdpDali::queryExtendedVersionNumber(int port, int sa) {
    co_return co_await _query(port, bytes(shortAddressCommand(sa), QueryExtendedVersionNumber));
}

QCoro::Task<int> KestUdpDali::queryControlGearTypeIfQueryNextDeviceTypeNotSupported(int port, int sa) {
    const int type = co_await queryControlGearType(port, sa);
    if (type != MultipleDeviceTypes)
        co_return type;
    // Several device types: a colour control gear answers its type 8 version number.
    co_await enableDT8(port);
    co_await enableDT8(port);
    co_await Kest::sleep(300);
    int version = -1;
    try {
        version = co_await queryExtendedVersionNumber(port, sa);
    } catch (const std::exception &e) {
        // No type 8 among its types: it stays a gear of several types.
        Kest::log(QString::fromUtf8(e.what()));
    }
    co_return version == 2 ? DeviceTypeColourControl : type;
}

// ---- The search -------------------------------------------------------------------------------

QCoro::Task<std::pair<int, QList<ControlGear>>> KestUdpDali::searchControlGearList(int port, ProgressCallback onProgress,
                                                                                  bool isExpansion,
                                                                                  bool isGeneralSearch,
                                                                                  bool isRandomize) {
    initLogFilePath();
    clearLogFileContent();
    const qint64 searchStart = Kest::nowMs();
    SearchRun run{
        .port = port, .isExpansion = isExpansion, .isGeneralSearch = isGeneralSearch, .isRandomize = isRandomize};
    m_stopSearch = false;
    searchStopped = false;
    searchRemovedAddresses = false;

    logToFileCG(QStringLiteral("\n\n") + QString(38, QLatin1Char('=')));
    logToFileCG(QStringLiteral("Start DALI control gear searching process"));
    logToFileCG(QStringLiteral("isSlowSearch = false"));
    logToFileCG(QStringLiteral("isExpansion = ") + boolText(isExpansion));
    std::exception_ptr failure;
    try {
        co_await _searchLine(&run, std::move(onProgress));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Gear left in the initialisation state would answer the next search step of anyone.
        logToFileCG(QStringLiteral("Terminating after the failure"));
        try {
            co_await terminate(port, kSpreadTerminate);
        } catch (const std::exception &e) {
            Kest::log(QString::fromUtf8(e.what()));
        }
        std::rethrow_exception(failure);
    }

    logToFileCG(QStringLiteral("Terminating"));
    co_await terminate(port, kSpreadTerminate);
    logToFileCG(QStringLiteral("Stop Quiescent"));
    co_await stopQuiescentMode(port);
    co_await stopQuiescentMode(port);

    const int seconds = qRound((Kest::nowMs() - searchStart) / 1000.0);
    logToFileCG(QStringLiteral("SearchResult=") + controlGearListToString(run.gearList));
    co_return std::make_pair(seconds, run.gearList);
}

QCoro::Task<> KestUdpDali::_searchLine(SearchRun *run, ProgressCallback onProgress) {
    const int port = run->port;
    co_await _prepareBus(run);
    for (;;) {
        // Stops fall between gear: one found is always programmed and listed first.
        if (m_stopSearch) {
            logToFileCG(QStringLiteral("Stopped by the user"));
            searchStopped = true;
            break;
        }
        const bool anyLeft = co_await _anyGearLeft(run);
        if (!anyLeft) {
            const bool goOn = co_await _resumeForUnaddressedGear(run);
            if (goOn)
                continue;
            break;
        }
        const std::optional<qint64> addrHML = co_await _findLowestRandomAddress(run);
        if (!addrHML)
            continue;
        logToFileCG(QStringLiteral("\nFound addrHML = ") + getAddrHMLString(*addrHML));
        const bool listed = std::any_of(run->gearList.cbegin(), run->gearList.cend(),
                                        [&addrHML](const ControlGear &g) { return g.addrHML == *addrHML; });
        if (listed) {
            co_await _withdrawAgain(run, *addrHML);
            continue;
        }
        if (run->isExpansion)
            co_await _skipTakenShortAddresses(run);
        co_await _programWithRetries(run, *addrHML);
        co_await withdraw(port);
        const int devType = co_await _readDeviceType(port, run->shortAddr);
        run->gearList.append(ControlGear{port, static_cast<int>(*addrHML), devType, run->shortAddr});
        if (onProgress)
            onProgress(run->gearList);
        ++run->shortAddr;
    }
}

QCoro::Task<> KestUdpDali::_prepareBus(SearchRun *run) {
    const int port = run->port;
    logToFileCG(QStringLiteral("Start Quiescent"));
    co_await startQuiescentMode(port);
    co_await startQuiescentMode(port);
    co_await terminate(port, kFourCopies);
    run->gearAnsweredBefore = co_await _gearToSearchAnswers(port, run->isExpansion);
    logToFileCG(QStringLiteral("Control gear answer before the search = ") + boolText(run->gearAnsweredBefore));
    if (!run->isExpansion) {
        logToFileCG(QStringLiteral("Broadcast removing short addresses"));
        searchRemovedAddresses = true;
        for (int k = 0; k < 3; ++k) {
            co_await storeDtrAsShortAddr(BroadcastCommand, port, Mask);
            co_await Kest::sleep(100);
        }
    }
    co_await _initialiseLine(run);
}

QCoro::Task<bool> KestUdpDali::_gearToSearchAnswers(int port, bool isExpansion) {
    // All gear of a new installation answer, or only those without a short address in an
    // expansion; several at once collide, which is an answer too.
    const quint8 target = isExpansion ? BroadcastUnaddressedCommand : BroadcastCommand;
    try {
        const int value = co_await _query(port, bytes(target, QueryControlGearPresent));
        co_return value == 255 || value == -1;
    } catch (const std::exception &e) {
        Kest::log(QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<> KestUdpDali::_initialiseLine(SearchRun *run) {
    co_await initialize(run->port, run->isExpansion, kFourCopies);
    run->initialiseTime = Kest::nowMs();
    if (run->isRandomize)
        co_await randomize(run->port);
}

QCoro::Task<bool> KestUdpDali::_anyGearLeft(SearchRun *run) {
    const int port = run->port;
    bool any = co_await searchAddrHMLThenCompare(kTopAddress, port, run->isGeneralSearch, kAnyLeftStep);
    // Lost search address frames can leave the gear's search address below their random
    // addresses, where they rightly stay silent: a NO counts only when it comes again after the
    // whole search address was set once more.
    if (!any && run->gearAnsweredSearch) {
        logToFileCG(QStringLiteral("!!! No control gear answered \"any gear left?\". Set the search address again and ask once more"));
        any = co_await searchAddrHMLThenCompare(kTopAddress, port, run->isGeneralSearch, kAnyLeftStep);
    }
    // Until some gear has answered, a NO may only mean that INITIALISE never reached the bus: ask
    // the gear in again before believing it.
    for (int round = 0; !any && !run->gearAnsweredSearch && round < kExtraInitialiseRounds; ++round) {
        logToFileCG(QStringLiteral("!!! No control gear answered after INITIALISE. Resend it"));
        co_await _initialiseLine(run);
        any = co_await searchAddrHMLThenCompare(kTopAddress, port, run->isGeneralSearch, kAnyLeftStep);
    }
    if (!any) {
        if (run->gearAnsweredBefore && !run->gearAnsweredSearch) {
            logToFileCG(QStringLiteral("!!! Control gear answered before the search, but none answered it. Exit search"));
            throw KestError(kNoneFound);
        }
        co_return false;
    }
    run->gearAnsweredSearch = true;
    // Every short address is given and gear still answer: no address is left for them.
    if (run->shortAddr > kLastShortAddress) {
        logToFileCG(QStringLiteral("!!! Control gear still answer after short address 63 was given. Exit search"));
        throw KestError(kOver63);
    }
    if ((Kest::nowMs() - run->initialiseTime) / 1000.0 > kReinitialiseAfterSeconds) {
        logToFileCG(QStringLiteral(
            "\nThe control gear search process takes more than 300 seconds. Resend initialize with expansion = true!"));
        run->initialiseTime = Kest::nowMs();
        co_await initialize(port, true, kTwoCopies);
    }
    co_return true;
}

QCoro::Task<bool> KestUdpDali::_unaddressedGearLeft(SearchRun *run) {
    // In an expansion only gear without a short address take part; they are the ones asked.
    const quint8 target = run->isExpansion ? BroadcastUnaddressedCommand : BroadcastCommand;
    try {
        const BusWaitOptions wait{.retryCount = 3};
        co_await _query(run->port, bytes(target, QueryMissingShortAddress), wait);
        // YES, a collision of several YES, or a garbled YES: gear without a short address.
        co_return true;
    } catch (const std::exception &e) {
        Kest::log(QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<bool> KestUdpDali::_resumeForUnaddressedGear(SearchRun *run) {
    const bool left = co_await _unaddressedGearLeft(run);
    if (!left)
        co_return false;
    if (run->lineResumes >= kMaxLineResumes) {
        logToFileCG(QStringLiteral("!!! Control gear without a short address are still on the line. Exit search"));
        throw KestError(kGearLeftUnaddressed, {QString::number(run->gearList.size())});
    }
    ++run->lineResumes;
    // Only gear without a short address are asked in again: those found keep theirs.
    logToFileCG(QStringLiteral("!!! Control gear without a short address answered after the search. Initialize them "
                               "again and go on"));
    co_await initialize(run->port, true, kFourCopies);
    run->initialiseTime = Kest::nowMs();
    co_return true;
}

QCoro::Task<> KestUdpDali::_withdrawAgain(SearchRun *run, qint64 addrHML) {
    // Found again at a random address programmed in this run: its WITHDRAW was lost. It keeps the
    // short address it holds and is listed once; it only has to leave the search.
    const int port = run->port;
    const SendOptions copies{.transmitTimes = kBisectionStep.addrHMLTransmitTimes, .awaitTimeout = kBisectionStep.pause};
    for (int k = 0; k < kMaxWithdrawAgain; ++k) {
        logToFileCG(QStringLiteral("!!! addrHML = ") + getAddrHMLString(addrHML) +
                    QStringLiteral(" is programmed already. Withdraw it again"));
        co_await searchAddrHML(addrHML, port, copies);
        co_await withdraw(port);
        const bool stillIn = co_await searchAddrHMLThenCompare(addrHML, port, run->isGeneralSearch, kBisectionStep);
        if (!stillIn)
            co_return;
    }
    logToFileCG(QStringLiteral("!!! addrHML = ") + getAddrHMLString(addrHML) +
                QStringLiteral(" still answers after withdrawing it. Exit search"));
    throw KestError(kProgramFailed);
}

QCoro::Task<std::optional<qint64>> KestUdpDali::_findLowestRandomAddress(SearchRun *run) {
    qint64 cur = kMiddleAddress;
    qint64 low = kBelowLowest;
    qint64 high = kTopAddress;
    for (;;) {
        if (m_stopSearch)
            co_return std::nullopt;
        Kest::log(QStringLiteral("searchHML=") + getAddrHMLString(cur));
        const bool below = co_await searchAddrHMLThenCompare(cur, run->port, run->isGeneralSearch, kBisectionStep);
        Kest::log(QStringLiteral("compare result = ") + boolText(below));
        (below ? high : low) = cur;
        const qint64 next = ceilHalf(cur + (below ? low : high));
        if (next != cur) {
            cur = next;
            continue;
        }
        const bool confirmed = co_await _confirmFound(run, cur);
        if (confirmed)
            co_return cur;
        // A lost frame misled one of the steps: the bounds may exclude the gear, so the search
        // starts over on the whole range.
        cur = kMiddleAddress;
        low = kBelowLowest;
        high = kTopAddress;
    }
}

QCoro::Task<bool> KestUdpDali::_confirmFound(SearchRun *run, qint64 address) {
    const bool confirmed = co_await confirmNoAddrHMLBelow(address, run->port, run->isGeneralSearch, kBisectionStep);
    if (confirmed) {
        Kest::log(QStringLiteral("confirmResult = true"));
        run->confirmFailures = 0;
        co_return true;
    }
    logToFileCG(QStringLiteral("!!! Confirm none addrHTML below - (") + getAddrHMLString(address) +
                QStringLiteral(") - result is false! Sleep 5000ms and then restart current search!"));
    co_await Kest::sleep(5000);
    if (++run->confirmFailures >= kMaxConfirmFailures) {
        logToFileCG(QStringLiteral("confirmNoBelowCount >= confirm_no_below_max_count. Exit search"));
        throw KestError(kConfirmFailed);
    }
    co_return false;
}

QCoro::Task<> KestUdpDali::_skipTakenShortAddresses(SearchRun *run) {
    for (;;) {
        const bool taken = co_await _shortAddressTaken(run->port, run->shortAddr);
        if (!taken)
            break;
        if (++run->shortAddr > kLastShortAddress)
            throw KestError(kOver63);
    }
    logToFileCG(QStringLiteral("currentShortAddr after checking = ") + QString::number(run->shortAddr));
}

QCoro::Task<bool> KestUdpDali::_shortAddressTaken(int port, int sa) {
    // Silence may be a lost query or a lost answer; a gear given a taken address would share it.
    for (int ask = 0; ask < kTakenCheckAsks; ++ask) {
        Kest::log(QStringLiteral("Query Control Gear (Query Ballast)"));
        try {
            const BusWaitOptions wait{.timeout = 100};
            co_await _query(port, bytes(shortAddressCommand(sa), QueryControlGearPresent), wait);
            // Any answer, a collision of several gear too, means the address is held.
            co_return true;
        } catch (const std::exception &e) {
            Kest::log(QString::fromUtf8(e.what()));
        }
    }
    co_return false;
}

QCoro::Task<> KestUdpDali::_programWithRetries(SearchRun *run, qint64 addrHML) {
    const int port = run->port;
    int sharedMoves = 0;
    for (bool retry = false;; retry = true) {
        const int sa = run->shortAddr;
        bool shared = false;
        try {
            // A lost search address frame leaves the gear at an older search address, where
            // PROGRAM SHORT ADDRESS does not reach it: a new attempt sets the address again.
            if (retry) {
                const SendOptions copies{.transmitTimes = kBisectionStep.addrHMLTransmitTimes,
                                         .awaitTimeout = kBisectionStep.pause};
                co_await searchAddrHML(addrHML, port, copies);
            }
            logToFileCG(QStringLiteral("Programming short address = ") + QString::number(sa));
            for (int k = 0; k < 4; ++k) {
                co_await programShortAddr(port, sa);
                co_await Kest::sleep(200);
            }
            co_await Kest::sleep(500);
            // An answer means the gear holds the address; a collision, that another gear does too.
            const int maxLevel = co_await queryMaxLevel(port, sa);
            shared = maxLevel == -1;
            if (!shared) {
                run->programFailures = 0;
                co_return;
            }
        } catch (const std::exception &e) {
            Kest::log(QString::fromUtf8(e.what()));
        }
        if (shared) {
            // The other gear keeps the address (a missed taken-address check, or an address the
            // removal at the start missed); the new one moves on.
            logToFileCG(QStringLiteral("!!! Short address ") + QString::number(sa) +
                        QStringLiteral(" answers from more than one control gear. Move the new one on"));
            if (++sharedMoves > kMaxSharedMoves) {
                logToFileCG(QStringLiteral("!!! The new control gear keeps sharing its short address. Exit search"));
                throw KestError(kProgramFailed);
            }
            if (++run->shortAddr > kLastShortAddress)
                throw KestError(kOver63);
            co_await _skipTakenShortAddresses(run);
            continue;
        }
        if (run->programFailures + 1 >= kMaxProgramFailures) {
            logToFileCG(QStringLiteral(
                "!!! confirmProgramShortAddrCount >= confirm_program_short_addr_max_count. Exit search"));
            throw KestError(kProgramFailed);
        }
        logToFileCG(QStringLiteral("*!!! Short address ") + QString::number(sa) +
                    QStringLiteral(" does not exist by querying maxLevel! Try to programShortAddress again in 5000ms!"));
        co_await Kest::sleep(5000);
        ++run->programFailures;
    }
}

QCoro::Task<int> KestUdpDali::_readDeviceType(int port, int sa) {
    try {
        co_return co_await queryControlGearTypeIfQueryNextDeviceTypeNotSupported(port, sa);
    } catch (const std::exception &e) {
        logToFileCG(QStringLiteral("!!! Unable to query controlGearType!"));
        Kest::log(QString::fromUtf8(e.what()));
    }
    co_return 0;
}

// ---- The search log ---------------------------------------------------------------------------

void KestUdpDali::initLogFilePath() {
    if (!writesSearchLog) {
        cgLogPath.clear();
        cdLogPath.clear();
        return;
    }
    const QString dir = searchLogFolder.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                            : searchLogFolder;
    if (dir.isEmpty())
        throw KestError(QStringLiteral("The documents folder is not available"));
    if (!QDir().mkpath(dir))
        Kest::log(QStringLiteral("Unable to create the documents folder ") + dir);
    if (debugMode) {
        const QString minute = QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd-HHmm"));
        Kest::log(minute);
        cgLogPath = dir + QStringLiteral("/dali2-CG-log-") + minute + QStringLiteral(".txt");
        cdLogPath = dir + QStringLiteral("/dali2-CD-log-") + minute + QStringLiteral(".txt");
    } else {
        cgLogPath = dir + QStringLiteral("/dali2-CG-log.txt");
        cdLogPath = dir + QStringLiteral("/dali2-CD-log.txt");
    }
}

void KestUdpDali::clearLogFileContent() {
    for (const QString &path : {cgLogPath, cdLogPath}) {
        if (path.isEmpty())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Kest::log(QStringLiteral("Unable to clear ") + path + QStringLiteral(": ") + file.errorString());
    }
}

void KestUdpDali::logToFileCG(const QString &text) {
    const QString line = Kest::log(text);
    if (cgLogPath.isEmpty())
        return;
    QFile file(cgLogPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write((line + QLatin1Char('\n')).toUtf8()) < 0)
        Kest::log(QStringLiteral("Unable to write ") + cgLogPath + QStringLiteral(": ") + file.errorString());
}
