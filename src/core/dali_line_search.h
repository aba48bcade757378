#pragma once
// Searching one DALI line of the connected gateway, as the device list and the command line do it,
// without their dialogs. First the gateway's firmware decides whether the fast search step may be
// used (the caller tells the user when it may not); then the link's search addresses the gear (it
// ends with TERMINATE, also when it fails or is stopped with KestUdpDali::stopSearch) and the
// gateway's device list becomes the old list (kept by an expansion) with the gear found: a gear
// found again replaces its old row. However the run ends, the list stored describes the line.
//
//   const DaliSearchStep step = co_await DaliLineSearch::chooseStep(udp, askedForGeneral);
//   if (step.firmwareLacksFastStep) ... say so ...
//   const DaliLineSearch::Result r = co_await DaliLineSearch::run(udp, step, options, hooks);
#include "kest/control_gear.h"
#include "kest/kest.h"
#include "kest/kest_udp_dali.h"

#include <QList>
#include <functional>
#include <optional>

// The gateway's firmware version could not be read, or is no number: the search does not start.
class DaliSearchFirmwareError : public KestError {
public:
    using KestError::KestError;
};

// Which search step a run uses, and why.
struct DaliSearchStep {
    QString firmwareVersion;
    bool isGeneralSearch = false;        // the run uses the general step only
    bool firmwareLacksFastStep = false;  // the firmware is older than the fast step
};

class DaliLineSearch {
public:
    DaliLineSearch() = delete;

    struct Options {
        int port = 0;
        bool isExpansion = false;
        bool isRandomize = true;
        // What an expansion keeps in front of the gear found; none: the list stored in the gateway.
        std::optional<QList<ControlGear>> oldList;
    };
    struct Hooks {
        // Each time a gear has been addressed: the gear found so far in this run.
        KestUdpDali::ProgressCallback onProgress;
        // The search is over: the list about to be written (the old list, then the gear found).
        std::function<void(const QList<ControlGear> &list)> onListReady;
    };
    struct Result {
        QList<ControlGear> found;    // in this run, in the order found
        int seconds = 0;
        bool stopped = false;        // ended early by stopSearch(); found holds the gear addressed
        QList<ControlGear> written;  // the device list now stored in the gateway
        bool listUnchanged = false;  // stopped before the search began: nothing sent, nothing stored
    };

    // Reads the firmware version: the general step when asked for or when the firmware is older
    // than the fast step. Throws DaliSearchFirmwareError when the version is unreadable.
    static QCoro::Task<DaliSearchStep> chooseStep(KestUdpDali &udp, bool isGeneralSearch);

    // Searches the line and stores its device list. The search's own failures come as the link
    // raises them (their texts are translation keys); a failed store as DaliDeviceListNotStored.
    // A failed run first stores what it leaves on the line (onListReady gets it too) when it
    // changed anything there: gear addressed, or the addresses of a new installation removed.
    // KestUdpDali::stopSearch() while it runs ends the search at its next bus step (then TERMINATE,
    // quiescent mode ended, the gear found stored); a stop during the expansion's list read ends
    // it before anything is sent. A stop asked for before run() began is forgotten.
    static QCoro::Task<Result> run(KestUdpDali &udp, DaliSearchStep step, Options options, Hooks hooks = {});

    // The old list with the gear found: a gear found again (the same random address, or the
    // short address it was given) takes its old row's place, the others follow in the order found.
    static QList<ControlGear> merged(const QList<ControlGear> &old, const QList<ControlGear> &found);
};
