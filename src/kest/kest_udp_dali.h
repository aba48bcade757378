#pragma once
// The link the application talks to: DALI bus access through the gateway (commands, queries, the
// control gear search and addressing), the Zel bus wrapper, and gateway discovery.
#include "kest/control_gear.h"
#include "kest/dali_fade.h"
#include "kest/dali_gw_info.h"
#include "kest/kest_udp_ext.h"

#include <functional>
#include <optional>
#include <utility>

// The timing of one search step: each search address frame goes `addrHMLTransmitTimes` times with
// `pause` ms after each, COMPARE as often (50 ms apart), and its answer is awaited `timeout` ms per
// try, `retryCount` more times (none: the link's default).
struct DaliSearchStepOptions {
    int pause = 50;
    int timeout = 100;
    int addrHMLTransmitTimes = 2;
    std::optional<int> retryCount;
};

class KestUdpDali : public KestUdpExt {
    Q_OBJECT
public:
    // Listener name of the DALI answer listener and the key the fast search answers are filed under.
    static inline const QString daliResEventKey = QStringLiteral("daliResEventKey");
    static inline const QString fastSearchAddrHMLKey = QStringLiteral("fastSearchAddrHML");

    explicit KestUdpDali(QObject *parent = nullptr);

    // Mirrors the application's debug mode; names the search log files.
    bool debugMode = false;
    // Whether the gateway offers the fast search step; decided by the first step that needs it.
    std::optional<bool> isFastSearchAddrHMLSupported;
    QString cgLogPath;
    QString cdLogPath;

    // Asks ip (a gateway, or "255.255.255.255" for every gateway on the LAN) who it is and
    // collects the answers of one second, in order of arrival. A broadcast also goes to every
    // network card's own subnet, and each gateway is then listed once.
    QCoro::Task<QList<DaliGwInfo>> readDaliGwInfo(QString ip,
                                                  std::optional<QList<int>> allowedGwTypeList = std::nullopt);
    // A gateway's answer to the information request.
    static bool isInformationAnswer(const ByteList &data);

    // ---- Send primitives -------------------------------------------------------------------
    // One DALI frame (1, 2 or 3 bytes) on a port, transmitTimes datagrams awaitTimeout ms apart.
    QCoro::Task<> sendDali(ByteList frame, int port, SendOptions options = {});
    QCoro::Task<> sendDaliTwice(ByteList frame, int port, int awaitTimeout = 50);
    // The gateway datagram body (without the DALI prefix) that carries a frame to a port.
    static ByteList daliDatagramBody(const ByteList &frame, int port);

    // ---- Configuration commands (send-twice) --------------------------------------------------
    QCoro::Task<> storeDtr(int port, int value);
    QCoro::Task<> storeDtr1(int port, int value);
    QCoro::Task<> storeDtrAsMaxLevel(int port, int value, int sa);
    QCoro::Task<> storeDtrAsMinLevel(int port, int value, int sa);
    QCoro::Task<> storeDtrAsFailureLevel(int port, int value, int sa);
    QCoro::Task<> storeDtrAsPowerOnLevel(int port, int value, int sa);
    QCoro::Task<> storeDtrAsFadeTime(int port, int value, int sa);
    QCoro::Task<> storeDtrAsFadeRate(int port, int value, int sa);
    QCoro::Task<> storeDtrAsScene(int port, int value, int scene, int sa);
    QCoro::Task<> removeScene(int port, int scene, int sa);
    QCoro::Task<> addToGroup(int port, int group, int sa);
    QCoro::Task<> removeFromGroup(int port, int group, int sa);
    QCoro::Task<> storeDtrAsShortAddr(int addrByte, int port, int value);

    // ---- Level and scene commands: started, not awaited ------------------------------------
    void arcPowerByShortAddr(int port, int level, int sa);
    void arcPowerByGroup(int port, int group, int level);
    void arcPowerByBroadcast(int port, int level);
    void recallMaxLevel(int addrByte, int port);
    void recallMinLevel(int addrByte, int port);
    void stepDownAndOff(int addrByte, int port);
    void stepUpAndOn(int addrByte, int port);
    void goToScene(int addrByte, int port, int scene);

    // ---- Colour temperature (device type 8) --------------------------------------------------
    QCoro::Task<> enableDT8(int port);
    QCoro::Task<> setTempCct(int addrByte, int port);
    QCoro::Task<> activate(int addrByte, int port);
    QCoro::Task<> setCctProcess(int addrByte, int mirek, int port);

    // ---- Queries: the answer byte, or -1 for a collision; throw when nothing answers ---------
    QCoro::Task<int> queryActualLevel(int port, int sa);
    QCoro::Task<int> queryMaxLevel(int port, int sa);
    QCoro::Task<int> queryMinLevel(int port, int sa);
    QCoro::Task<int> queryPowerOnLevel(int port, int sa);
    QCoro::Task<int> queryFailureLevel(int port, int sa);
    QCoro::Task<DaliFade> queryFadeTimeAndFadeRate(int port, int sa);
    QCoro::Task<int> queryGroup0to7(int port, int sa);
    QCoro::Task<int> queryGroup8to15(int port, int sa);
    // QUERY STATUS: the gear's status byte (failures, lamp on, reset state, ...).
    QCoro::Task<int> queryStatus(int port, int sa);
    QCoro::Task<int> queryContentDtr(int port, int sa);
    QCoro::Task<int> queryContentDtr1(int port, int sa);
    QCoro::Task<int> queryColorValue(int port, int sa);
    QCoro::Task<int> queryScene(int port, int scene, int sa, std::optional<int> retryCount = std::nullopt);
    // True only for the answer 255; false for anything else and for every failure.
    QCoro::Task<bool> queryControlGear(int port, int sa, int timeout = 250);
    // Whether any gear on the port lacks a short address (QUERY CONTROL GEAR PRESENT to the
    // unaddressed ones; a collision is a yes). False when nothing answers.
    QCoro::Task<bool> queryUnaddressedGearPresent(int port);
    // Colour temperature in mirek, read through DTR0 and DTR1.
    QCoro::Task<int> queryColorValueByDtr(int port, int sa);
    QCoro::Task<int> queryCctColorValue(int port, int sa);

    // ---- Other ----------------------------------------------------------------------------
    // A Zel bus frame (128, 0, bytes...) behind the Zel prefix; started, not awaited.
    void sendZel(ByteList bytes);
    // "0A-1B-2C" for the three bytes of a 24-bit random address.
    static QString getAddrHMLString(qint64 randomAddress);
    // The percent table with -1 appended for level 255 (mask).
    static QList<double> dali_percent_level_w_mask_list();
    // Response key of a DALI port: "daliRes;daliPort=" + port.
    static QString genDaliResKy(int port);

    // ---- Control gear search and addressing ----------------------------------------------------
    using ProgressCallback = std::function<void(const QList<ControlGear> &gearList)>;
    using SearchStepOptions = DaliSearchStepOptions;

    QCoro::Task<> startQuiescentMode(int port);
    QCoro::Task<> stopQuiescentMode(int port);
    // The options give the number of copies and the pause after each (awaitTimeout).
    QCoro::Task<> terminate(int port, SendOptions options = {});
    // TERMINATE `copies` times back to back, without pauses: for a program that ends at once.
    void terminateNow(int port, int copies = 4);
    QCoro::Task<> initialize(int port, bool isExpansionMode, SendOptions options);
    QCoro::Task<> randomize(int port);
    QCoro::Task<> searchAddrHigh(int addrH, int port, SendOptions options);
    QCoro::Task<> searchAddrMed(int addrM, int port, SendOptions options);
    QCoro::Task<> searchAddrLow(int addrL, int port, SendOptions options);
    QCoro::Task<> searchAddrHML(qint64 address, int port, SendOptions options);
    QCoro::Task<> withdraw(int port);
    QCoro::Task<> programShortAddr(int port, int sa);
    // True when any gear in the search answers COMPARE (a collision counts as an answer); false
    // when nothing answers after the retries. COMPARE goes step.addrHMLTransmitTimes times.
    QCoro::Task<bool> compare(int port, SearchStepOptions step);
    // The gateway's one-datagram search step; throws when the gateway never answers it.
    QCoro::Task<bool> fastSearchAddrHMLThenCompare(qint64 address, int port, int retryCount = 2);
    QCoro::Task<bool> checkIsFastSearchAddrHMLSupported(int port);
    // Does any gear still in the search hold a random address <= address?
    QCoro::Task<bool> searchAddrHMLThenCompare(qint64 address, int port, bool isGeneralSearch, SearchStepOptions step);
    // True when a gear sits exactly at address and none below it.
    QCoro::Task<bool> confirmNoAddrHMLBelow(qint64 address, int port, bool isGeneralSearch, SearchStepOptions step);
    // TERMINATE once, then fail with message.
    QCoro::Task<> terminateAndThrowException(int port, QString message);
    QCoro::Task<int> queryControlGearType(int port, int sa);
    QCoro::Task<int> queryExtendedVersionNumber(int port, int sa);
    QCoro::Task<int> queryControlGearTypeIfQueryNextDeviceTypeNotSupported(int port, int sa);

    // Asks the running search to end at its next bus step: it then sends TERMINATE and returns the
    // gear addressed so far, and searchStopped tells the caller it ended early.
    void stopSearch() { m_stopSearch = true; }
    // Whether a stop was asked for since the last clearSearchStop() or search start.
    bool isSearchStopRequested() const { return m_stopSearch; }
    void clearSearchStop() { m_stopSearch = false; }
    bool searchStopped = false;
    // The last search of a new installation sent its broadcast removal of short addresses (maybe
    // only in part): the gear it had not addressed again when it ended have none.
    bool searchRemovedAddresses = false;

    // Finds the gear on a port, gives each a short address and returns (seconds taken, gear).
    QCoro::Task<std::pair<int, QList<ControlGear>>> searchControlGearList(int port, ProgressCallback onProgress,
                                                                         bool isExpansion, bool isGeneralSearch,
                                                                         bool isRandomize);

    // Where the search writes its log files: the documents folder when empty. With
    // writesSearchLog false it writes none.
    QString searchLogFolder;
    bool writesSearchLog = true;
    // The search log files in the documents folder (or searchLogFolder).
    void initLogFilePath();
    void clearLogFileContent();
    void logToFileCG(const QString &text);

private:
    bool m_stopSearch = false;
    void _onDaliAnswer(const QString &ip, const ByteList &data);
    void _startDali(ByteList frame, int port, QString what);
    // Puts one query frame on the bus without awaiting the pause after it, so the answer wait's
    // clock starts at the transmission.
    QCoro::Task<> _sendDaliNow(ByteList frame, int port);
    QCoro::Task<> _sendFastSearchRequest(ByteList datagram);
    QCoro::Task<int> _query(int port, ByteList frame, BusWaitOptions wait = {});
    QCoro::Task<int> _queryParam(int port, int opcode, int sa);
    QCoro::Task<> _storeDtrAsParam(int port, int value, int opcode, int sa);
    void _arcPower(int addrByte, int port, int level);
    QCoro::Task<bool> _fastSearchRound(qint64 address, int port);

    // The steps of searchControlGearList, in order.
    struct SearchRun;
    QCoro::Task<> _searchLine(SearchRun *run, ProgressCallback onProgress);
    QCoro::Task<> _prepareBus(SearchRun *run);
    // Whether gear the search should reach answer QUERY CONTROL GEAR PRESENT.
    QCoro::Task<bool> _gearToSearchAnswers(int port, bool isExpansion);
    QCoro::Task<> _initialiseLine(SearchRun *run);
    QCoro::Task<bool> _anyGearLeft(SearchRun *run);
    // Whether gear without a short address answer QUERY MISSING SHORT ADDRESS (in an expansion:
    // among those the search reaches).
    QCoro::Task<bool> _unaddressedGearLeft(SearchRun *run);
    // When the line check finds gear left: INITIALISE them and true (the search goes on), or the
    // failure once the search went on too often; false when none are left.
    QCoro::Task<bool> _resumeForUnaddressedGear(SearchRun *run);
    QCoro::Task<> _withdrawAgain(SearchRun *run, qint64 addrHML);
    // The random address of the lowest gear still in the search; none when a stop was asked for.
    QCoro::Task<std::optional<qint64>> _findLowestRandomAddress(SearchRun *run);
    QCoro::Task<bool> _confirmFound(SearchRun *run, qint64 address);
    QCoro::Task<> _skipTakenShortAddresses(SearchRun *run);
    // Whether a gear answers QUERY CONTROL GEAR PRESENT at the short address (asked again after silence).
    QCoro::Task<bool> _shortAddressTaken(int port, int sa);
    QCoro::Task<> _programWithRetries(SearchRun *run, qint64 addrHML);
    QCoro::Task<int> _readDeviceType(int port, int sa);
};
