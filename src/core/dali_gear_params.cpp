/*
 * Holds one table row per parameter, pairing its choices with the link's member functions, and
 * runs reads and stores from that table. read() awaits one query after another and hands each
 * value on at once; store() picks its command by using the parameter as the row index.
 */
#include "core/dali_gear_params.h"

#include "kest/kest_udp_dali.h"

const std::array<DaliGearParams::Row, DaliGearParams::ParamCount> &DaliGearParams::rows() {
    // The rows must stand in the order of Param, since store() indexes the table with it: FadeTime
    // is 4, so its row is the fifth.
    static const std::array<Row, ParamCount> table{{
        {MaxLevel, "Max_Level", Choices::minMaxLevel, &KestUdpDali::queryMaxLevel, &KestUdpDali::storeDtrAsMaxLevel},
        {MinLevel, "Min_Level", Choices::minMaxLevel, &KestUdpDali::queryMinLevel, &KestUdpDali::storeDtrAsMinLevel},
        {PowerOnLevel, "Power-On_Level", Choices::level, &KestUdpDali::queryPowerOnLevel,
         &KestUdpDali::storeDtrAsPowerOnLevel},
        {FailureLevel, "System_Failure_Level", Choices::level, &KestUdpDali::queryFailureLevel,
         &KestUdpDali::storeDtrAsFailureLevel},
        {FadeTime, "Fade_Time", Choices::fadeTime, nullptr, &KestUdpDali::storeDtrAsFadeTime},
        {FadeRate, "Fade_Rate", Choices::fadeRate, nullptr, &KestUdpDali::storeDtrAsFadeRate},
    }};
    return table;
}

QCoro::Task<DaliGearParams::Values> DaliGearParams::read(KestUdpDali &udp, int port, int sa, OnValue onValue) {
    Values values{};
    const auto got = [&values, &onValue](Param p, int value) {
        values[p] = value;
        if (onValue)
            onValue(p, value);
    };
    for (const Row &row : rows()) {
        // Fade time and rate have a null query pointer, which must not be called; the combined
        // query below fills both.
        if (!row.query)
            continue;
        const int value = co_await (udp.*row.query)(port, sa);
        got(row.param, value);
    }
    const DaliFade fade = co_await udp.queryFadeTimeAndFadeRate(port, sa);
    got(FadeTime, fade.fadeTime);
    got(FadeRate, fade.fadeRate);
    co_return values;
}

QCoro::Task<> DaliGearParams::store(KestUdpDali &udp, int port, int sa, Param param, int value) {
    co_await (udp.*rows()[param].store)(port, value, sa);
}
