/*
 * The work runs in two phases: bus commands that single out and program one gear, then the update
 * of the list. The list is a by-value copy, touched only once no bus command has thrown. A bus
 * failure is carried out of its handler in an exception_ptr, since co_await is not allowed inside
 * a catch block and the closing terminate must be awaited.
 */
#include "core/dali_short_address.h"

#include "core/dali_gw_flash_utils.h"
#include "kest/kest_udp_dali.h"

#include <algorithm>
#include <exception>

QCoro::Task<QList<ControlGear>> DaliShortAddress::move(KestUdpDali &udp, int port, QList<ControlGear> list,
                                                       int position, int newAddr,
                                                       std::function<void(const QList<ControlGear> &list)> onListReady) {
    if (position < 0 || position >= list.size())
        throw KestError(QStringLiteral("The device list has no gear at position %1").arg(position));
    const qint64 addrHML = list[position].addrHML;
    const KestSendOptions fourCopies{.transmitTimes = 4};
    std::exception_ptr failure;
    try {
        co_await udp.initialize(port, false, fourCopies);
        co_await udp.searchAddrHML(addrHML, port, fourCopies);
        co_await udp.programShortAddr(port, newAddr);
        co_await udp.programShortAddr(port, newAddr);
        co_await udp.terminate(port, fourCopies);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Gear left in the initialisation state would answer the next search step of anyone.
        try {
            co_await udp.terminate(port, fourCopies);
        } catch (const std::exception &e) {
            Kest::log(QString::fromUtf8(e.what()));
        }
        std::rethrow_exception(failure);
    }
    list[position].shortAddr = newAddr;
    // Moving the gear at 2 to 9 in a list of 2, 5, 7 gives 5, 7, 9, so position no longer points
    // at it afterwards.
    std::stable_sort(list.begin(), list.end(),
                     [](const ControlGear &a, const ControlGear &b) { return a.shortAddr < b.shortAddr; });
    if (onListReady)
        onListReady(list);
    co_await DaliGwFlashUtils::storeControlGearList(udp, list, port);
    co_return list;
}
