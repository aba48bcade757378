// The control gear search: the random-address bisection of IEC 62386-102, short-address
// programming, the device type read and the installer's search log.
#include "kest/kest_udp_dali.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
// Builds a frame outside the coroutine bodies (brace lists inside them trip up g++ 12). For the
// same compiler, a task with non-trivial arguments is made in one statement and awaited in the
// next: it may destroy the temporaries of a co_await expression twice.
template <typename... T>
ByteList bytes(T... v) {
    return ByteList{static_cast<quint8>(v)...};
}
} // namespace


namespace {
constexpr qint64 kTopAddress = 16777215;  // FFFFFFh
constexpr qint64 kMiddleAddress = 8388608; // 800000h
// The lower bound sits one below 0 so that the bisection can end on a gear whose random address is 0.
constexpr qint64 kBelowLowest = -1;
constexpr int kMaxConfirmFailures = 5;
constexpr int kMaxProgramFailures = 5;
constexpr int kLastShortAddress = 63;

const QString kOver63 = QStringLiteral("shortAddress is over 63!");
const QString kConfirmFailed = QStringLiteral(
    "Unable_to_program_short_address_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!");
const QString kProgramFailed = QStringLiteral(
    "Unable_to_search_correctly!_Please_use_wired_connection_if_WIFI_connection_is_currently_applied!");

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// The exact half rounded up, also for the one negative sum the lower bound allows.
qint64 ceilHalf(qint64 sum) { return sum >= 0 ? (sum + 1) / 2 : -((-sum) / 2); }

quint8 byteOf(qint64 v, int shift) { return static_cast<quint8>((v >> shift) & 255); }
} // namespace

// ---- Bus steps --------------------------------------------------------------------------------

QCoro::Task<> KestUdpDali::startQuiescentMode(int port) {
    Kest::log(QStringLiteral("Start Quiescent Mode; addrByte=0x") + Kest::intToHexString(255));
    auto sending = sendDaliTwice(bytes(255, 254, 29), port);
    co_await sending;
}

QCoro::Task<> KestUdpDali::stopQuiescentMode(int port) {
    Kest::log(QStringLiteral("Stop Quiescent Mode; addrByte=0x") + Kest::intToHexString(255));
    auto sending = sendDaliTwice(bytes(255, 254, 30), port);
    co_await sending;
}

QCoro::Task<> KestUdpDali::terminate(int port, int transmitTimes, int awaitTimeout) {
    Kest::log(QStringLiteral("Terminate"));
    auto sending = sendDali(bytes(161, 0), port, transmitTimes, awaitTimeout);
    co_await sending;
}

QCoro::Task<> KestUdpDali::initialize(int port, bool isExpansionMode, int transmitTimes) {
    Kest::log(QStringLiteral("Initialize;isExpansionMode=") + boolText(isExpansionMode));
    auto sending = sendDali(bytes(165, isExpansionMode ? 255 : 0), port, transmitTimes, 50);
    co_await sending;
}

QCoro::Task<> KestUdpDali::randomize(int port) {
    Kest::log(QStringLiteral("Randomize"));
    auto sending = sendDali(bytes(167, 0), port, 4, 50);
    co_await sending;
}

QCoro::Task<> KestUdpDali::searchAddrHigh(int addrH, int pause, int port, int transmitTimes) {
    Kest::log(QStringLiteral("SearchAddrHigh;addrH=") + Kest::intToHexString(addrH));
    auto sending = sendDali(bytes(177, addrH), port, transmitTimes, pause);
    co_await sending;
}

QCoro::Task<> KestUdpDali::searchAddrMed(int addrM, int pause, int port, int transmitTimes) {
    Kest::log(QStringLiteral("SearchAddrMed;addrM=") + Kest::intToHexString(addrM));
    auto sending = sendDali(bytes(179, addrM), port, transmitTimes, pause);
    co_await sending;
}

QCoro::Task<> KestUdpDali::searchAddrLow(int addrL, int pause, int port, int transmitTimes) {
    Kest::log(QStringLiteral("SearchAddrLow;addrL=") + Kest::intToHexString(addrL));
    auto sending = sendDali(bytes(181, addrL), port, transmitTimes, pause);
    co_await sending;
}

QCoro::Task<> KestUdpDali::searchAddrHML(qint64 address, int pause, int port, int transmitTimes) {
    co_await searchAddrHigh(byteOf(address, 16), pause, port, transmitTimes);
    co_await searchAddrMed(byteOf(address, 8), pause, port, transmitTimes);
    co_await searchAddrLow(byteOf(address, 0), pause, port, transmitTimes);
}

QCoro::Task<> KestUdpDali::withdraw(int port) {
    Kest::log(QStringLiteral("withdraw"));
    auto sending = sendDali(bytes(171, 0), port, 4, 50);
    co_await sending;
}

QCoro::Task<> KestUdpDali::programShortAddr(int port, int sa) {
    auto sending = sendDaliTwice(bytes(183, 2 * sa + 1), port);
    co_await sending;
}

QCoro::Task<bool> KestUdpDali::compare(int port, int retryCount, int timeout, int transmitTimes) {
    Kest::log(QStringLiteral("Compare"));
    try {
        const QString key = genDaliResKy(port);
        const SendRequest sender = [this, port, transmitTimes] { return sendDali(bytes(169, 0), port, transmitTimes); };
        auto waiting = waitForResponseKeyFromBus(key, sender, std::nullopt, retryCount, timeout);
        const QList<int> answer = co_await waiting;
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
    auto sending = send(std::move(datagram), SendOptions{std::nullopt, 1, 0});
    co_await sending;
}

QCoro::Task<bool> KestUdpDali::_fastSearchRound(qint64 address, int port) {
    const ByteList datagram{195, 112, 36, 144, static_cast<quint8>(port), 33,
                            byteOf(address, 16), byteOf(address, 8), byteOf(address, 0)};
    const SendRequest sender = [this, datagram] { return _sendFastSearchRequest(datagram); };
    auto waiting = waitForResponseKeyFromBus(fastSearchAddrHMLKey, sender, 350, std::nullopt, 300);
    const QList<int> answer = co_await waiting;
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
                throw KestError(QStringLiteral("Unable to get response from fastSearchAddrHMLThenCompare!"));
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

QCoro::Task<bool> KestUdpDali::searchAddrHMLThenCompare(qint64 address, int pause, int timeout, int port,
                                                        bool isGeneralSearch, int addrHMLTransmitTimes,
                                                        std::optional<int> retryCount) {
    if (!isFastSearchAddrHMLSupported.has_value() && !isGeneralSearch)
        co_await checkIsFastSearchAddrHMLSupported(port);
    if (isFastSearchAddrHMLSupported.value_or(false) && !isGeneralSearch)
        co_return co_await fastSearchAddrHMLThenCompare(address, port, retryCount.value_or(2));
    co_await searchAddrHML(address, pause, port, addrHMLTransmitTimes);
    co_return co_await compare(port, retryCount.value_or(2), timeout, addrHMLTransmitTimes);
}

QCoro::Task<bool> KestUdpDali::confirmNoAddrHMLBelow(qint64 address, int pause, int timeout, int port,
                                                     bool isGeneralSearch) {
    if (address == 0)
        co_return true;
    const qint64 below = address > 0 ? address - 1 : 0;
    const bool anyBelow = co_await searchAddrHMLThenCompare(below, pause, timeout, port, isGeneralSearch);
    if (anyBelow)
        co_return false;
    const bool anyAt = co_await searchAddrHMLThenCompare(address, pause, timeout, port, isGeneralSearch);
    co_return anyAt;
}

QCoro::Task<> KestUdpDali::terminateAndThrowException(int port, QString message) {
    co_await terminate(port);
    throw KestError(message);
}

// ---- Device type ------------------------------------------------------------------------------

QCoro::Task<int> KestUdpDali::queryControlGearType(int port, int sa) {
    auto querying = _query(port, bytes(2 * sa + 1, 153));
    co_return co_await querying;
}

QCoro::Task<int> KestUdpDali::queryExtendedVersionNumber(int port, int sa) {
    auto querying = _query(port, bytes(2 * sa + 1, 255), std::nullopt, 250);
    co_return co_await querying;
}

QCoro::Task<int> KestUdpDali::queryControlGearTypeIfQueryNextDeviceTypeNotSupported(int port, int sa) {
    const int type = co_await queryControlGearType(port, sa);
    if (type != 255)
        co_return type;
    // Several device types: a colour temperature gear answers its type 8 version number.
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
    co_return version == 2 ? 8 : type;
}

// ---- The search -------------------------------------------------------------------------------

QCoro::Task<std::pair<int, QList<ControlGear>>> KestUdpDali::searchControlGearList(int port, ProgressCallback onProgress,
                                                                                  bool isExpansion,
                                                                                  bool isGeneralSearch,
                                                                                  bool isRandomize) {
    initLogFilePath();
    clearLogFileContent();
    const qint64 searchStart = Kest::nowMs();
    QList<ControlGear> gearList;
    m_stopSearch = false;
    searchStopped = false;

    logToFileCG(QStringLiteral("\n\n") + QString(38, QLatin1Char('=')));
    logToFileCG(QStringLiteral("Start DALI control gear searching process"));
    logToFileCG(QStringLiteral("isSlowSearch = false"));
    logToFileCG(QStringLiteral("isExpansion = ") + boolText(isExpansion));
    logToFileCG(QStringLiteral("Start Quiescent"));
    co_await startQuiescentMode(port);
    co_await startQuiescentMode(port);
    co_await terminate(port, 4, 50);

    if (!isExpansion) {
        logToFileCG(QStringLiteral("Broadcast removing short addresses"));
        for (int k = 0; k < 3; ++k) {
            co_await storeDtrAsShortAddr(255, port, 255);
            co_await Kest::sleep(100);
        }
    }
    co_await initialize(port, isExpansion, 4);
    qint64 initialiseTime = Kest::nowMs();
    if (isRandomize)
        co_await randomize(port);

    int shortAddr = 0;
    int confirmFailures = 0;
    int programFailures = 0;
    for (;;) {
        // Stops fall between gear: one found is always programmed and listed first.
        if (m_stopSearch) {
            logToFileCG(QStringLiteral("Stopped by the user"));
            searchStopped = true;
            break;
        }
        const bool anyLeft = co_await searchAddrHMLThenCompare(kTopAddress, 100, 150, port, isGeneralSearch, 3, 3);
        if (!anyLeft)
            break;
        // Every short address is given and gear still answer: no address is left for them.
        if (shortAddr > kLastShortAddress) {
            logToFileCG(QStringLiteral("!!! Control gear still answer after short address 63 was given. Exit search"));
            auto terminating = terminateAndThrowException(port, kOver63);
            co_await terminating;
        }
        if ((Kest::nowMs() - initialiseTime) / 1000.0 > 300) {
            logToFileCG(QStringLiteral(
                "\nThe control gear search process takes more than 300 seconds. Resend initialize with expansion = true!"));
            initialiseTime = Kest::nowMs();
            co_await initialize(port, true, 2);
        }

        qint64 cur = kMiddleAddress;
        qint64 low = kBelowLowest;
        qint64 high = kTopAddress;
        bool found = false;
        while (!found && shortAddr <= kLastShortAddress) {
            if (m_stopSearch)
                break;
            Kest::log(QStringLiteral("searchHML=") + getAddrHMLString(cur));
            const bool r = co_await searchAddrHMLThenCompare(cur, 50, 100, port, isGeneralSearch, 2);
            Kest::log(QStringLiteral("compare result = ") + boolText(r));
            qint64 next;
            if (r) {
                high = cur;
                next = ceilHalf(cur + low);
            } else {
                low = cur;
                next = ceilHalf(cur + high);
            }
            if (next == cur) {
                const bool confirmed = co_await confirmNoAddrHMLBelow(cur, 50, 100, port, isGeneralSearch);
                if (confirmed) {
                    Kest::log(QStringLiteral("confirmResult = true"));
                    found = true;
                    confirmFailures = 0;
                } else {
                    logToFileCG(QStringLiteral("!!! Confirm none addrHTML below - (") + getAddrHMLString(cur) +
                                QStringLiteral(") - result is false! Sleep 5000ms and then restart current search!"));
                    co_await Kest::sleep(5000);
                    ++confirmFailures;
                    if (confirmFailures < kMaxConfirmFailures) {
                        // A lost frame misled one of the steps: the bounds may exclude the gear, so the
                        // search starts over on the whole range.
                        next = kMiddleAddress;
                        low = kBelowLowest;
                        high = kTopAddress;
                    } else {
                        logToFileCG(QStringLiteral("confirmNoBelowCount >= confirm_no_below_max_count. Exit search"));
                        auto terminating = terminateAndThrowException(port, kConfirmFailed);
                        co_await terminating;
                    }
                }
            }
            if (!found) {
                cur = next;
                continue;
            }

            const qint64 addrHML = cur;
            logToFileCG(QStringLiteral("\nFound addrHML = ") + getAddrHMLString(addrHML));
            if (isExpansion) {
                for (;;) {
                    const bool taken = co_await queryControlGear(port, shortAddr, 100);
                    if (!taken)
                        break;
                    ++shortAddr;
                    if (shortAddr > kLastShortAddress) {
                        auto terminating = terminateAndThrowException(port, kOver63);
                        co_await terminating;
                    }
                }
                logToFileCG(QStringLiteral("currentShortAddr after checking = ") + QString::number(shortAddr));
            }

            for (;;) {
                bool programmed = false;
                try {
                    logToFileCG(QStringLiteral("Programming short address = ") + QString::number(shortAddr));
                    for (int k = 0; k < 4; ++k) {
                        co_await programShortAddr(port, shortAddr);
                        co_await Kest::sleep(200);
                    }
                    co_await Kest::sleep(500);
                    co_await queryMaxLevel(port, shortAddr);
                    programmed = true;
                } catch (const std::exception &e) {
                    Kest::log(QString::fromUtf8(e.what()));
                }
                if (programmed) {
                    programFailures = 0;
                    break;
                }
                if (programFailures + 1 >= kMaxProgramFailures) {
                    logToFileCG(QStringLiteral(
                        "!!! confirmProgramShortAddrCount >= confirm_program_short_addr_max_count. Exit search"));
                    throw KestError(kProgramFailed);
                }
                logToFileCG(QStringLiteral("*!!! Short address ") + QString::number(shortAddr) +
                            QStringLiteral(" does not exist by querying maxLevel! Try to programShortAddress again in 5000ms!"));
                co_await Kest::sleep(5000);
                ++programFailures;
            }

            co_await withdraw(port);

            int devType = 0;
            try {
                devType = co_await queryControlGearTypeIfQueryNextDeviceTypeNotSupported(port, shortAddr);
            } catch (const std::exception &e) {
                logToFileCG(QStringLiteral("!!! Unable to query controlGearType!"));
                Kest::log(QString::fromUtf8(e.what()));
            }
            gearList.append(ControlGear{port, static_cast<int>(addrHML), devType, shortAddr});
            if (onProgress)
                onProgress(gearList);
            ++shortAddr;
        }
    }

    logToFileCG(QStringLiteral("Terminating"));
    co_await terminate(port, 4, 50);
    logToFileCG(QStringLiteral("Stop Quiescent"));
    co_await stopQuiescentMode(port);
    co_await stopQuiescentMode(port);

    const int seconds = qRound((Kest::nowMs() - searchStart) / 1000.0);
    logToFileCG(QStringLiteral("SearchResult=") + controlGearListToString(gearList));
    co_return std::make_pair(seconds, gearList);
}

// ---- The search log ---------------------------------------------------------------------------

void KestUdpDali::initLogFilePath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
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
