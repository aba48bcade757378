#pragma once
// The stored operating parameters of one gear that the gear screens edit and the report lists, in
// one table: the order the screens show them and the queries go out, the label, the choices
// offered, the query that reads and the command that stores each.
#include <QCoroTask>
#include <array>
#include <functional>

class KestUdpDali;

class DaliGearParams {
public:
    DaliGearParams() = delete;

    enum Param { MaxLevel, MinLevel, PowerOnLevel, FailureLevel, FadeTime, FadeRate, ParamCount };
    // The list a parameter is picked from.
    enum class Choices { minMaxLevel, level, fadeTime, fadeRate };

    struct Row {
        Param param;
        const char *labelKey;  // translation key of the row's label
        Choices choices;
        // Reads the value; none for fade time and rate, which one query reads together.
        QCoro::Task<int> (KestUdpDali::*query)(int port, int sa);
        QCoro::Task<> (KestUdpDali::*store)(int port, int value, int sa);
    };
    static const std::array<Row, ParamCount> &rows();

    // Values by Param.
    using Values = std::array<int, ParamCount>;
    // Called with each value as it is read, so that what came before a failure is kept.
    using OnValue = std::function<void(Param param, int value)>;

    // Reads every parameter in the table's order (the fade pair with one query) with the link's
    // time-out and retries; raises the link's failure of the first query that gets no answer.
    static QCoro::Task<Values> read(KestUdpDali &udp, int port, int sa, OnValue onValue = {});
    // Stores one parameter (DTR0, then its configuration command, each sent twice).
    static QCoro::Task<> store(KestUdpDali &udp, int port, int sa, Param param, int value);
};
