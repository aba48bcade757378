#pragma once
// Connecting to one gateway, as the main screen and the command line do it: the handshake with the
// gateway record's type, the information read and the check that it is the type the tool works
// with. The keep-alive that follows is the link's (KestUdpBase::startConnectTimer).
#include "kest/dali_gw_info.h"
#include "kest/gw_frame_codes.h"
#include "kest/kest.h"

class KestUdpDali;

// Why a gateway cannot be used; what() is a readable English sentence that names the gateway.
class DaliGwConnectError : public KestError {
public:
    // severalHosts: more than one host answered a request to the address (a broadcast address of
    // a subnet this computer does not know, or two gateways sharing an address).
    enum class Reason { noAnswer, noInformation, unsupportedType, severalHosts };

    DaliGwConnectError(Reason reason, QString ip, int type, const QString &text)
        : KestError(text), m_reason(reason), m_ip(std::move(ip)), m_type(type) {}

    Reason reason() const { return m_reason; }
    QString ip() const { return m_ip; }
    // The type the gateway reported; -1 when it told none.
    int type() const { return m_type; }

private:
    Reason m_reason;
    QString m_ip;
    int m_type;
};

class DaliGwConnection {
public:
    DaliGwConnection() = delete;

    // Makes ip the link's target, shakes hands with the given handshake type and reads the
    // gateway's information (one second). Returns it when the gateway is of the supported type;
    // throws DaliGwConnectError otherwise. Only answers from ip count; when any other host
    // answers either request as well, the address is not one gateway's and the connection is
    // refused (severalHosts), also when ip answered too; a second answer to the handshake ends it
    // before the information is asked for.
    static QCoro::Task<DaliGwInfo> connect(KestUdpDali &udp, QString ip, int handshakeType = GwFrame::HandshakeDefault);
};
