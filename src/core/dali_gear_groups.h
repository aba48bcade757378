#pragma once
// Group membership of control gear: reading it, changing only the groups that differ (ADD TO GROUP
// or REMOVE FROM GROUP, each sent twice) and reading it back, for one gear or a whole line.
// A membership is a 16-bit mask: bit g set = member of group g.
#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class KestUdpDali;

class DaliGearGroups {
public:
    DaliGearGroups() = delete;

    static constexpr int kGroupCount = 16;
    static constexpr int kAllGroups = 0xFFFF;

    // The gear's membership (QUERY GROUPS 0-7, then 8-15). Throws the link's KestError when it
    // does not answer, and a KestError when two gear answer at once.
    static QCoro::Task<int> read(KestUdpDali &udp, int port, int sa);
    // Sends the command of every group in which `from` and `to` differ, lowest group first, then
    // reads the membership back and returns it; the caller compares it with `to`.
    static QCoro::Task<int> write(KestUdpDali &udp, int port, int sa, int from, int to);

    // One gear of a line: its short address and membership (-1: not read, or it did not answer).
    struct Gear {
        int shortAddr = 0;
        int mask = -1;
    };
    // One change of a line write and how it ended.
    struct Change {
        int shortAddr = 0;
        int from = 0;
        int to = 0;
        int readBack = -1;  // -1: the gear did not answer the read-back
        bool took() const { return readBack == to; }
    };
    // Called before each gear: gear done so far, gear in all. It may throw to end the run.
    using Progress = std::function<void(int done, int total)>;

    // Reads every gear; one that does not answer is kept with mask -1 and the rest still read.
    static QCoro::Task<QList<Gear>> readLine(KestUdpDali &udp, int port, QList<int> shortAddrs, Progress onProgress = {});
    // Writes every change whose from and to differ (the others are left out of the result), each
    // read back; one that fails is recorded (readBack -1) and the rest still written.
    static QCoro::Task<QList<Change>> writeLine(KestUdpDali &udp, int port, QList<Change> changes,
                                                Progress onProgress = {});

    // The group numbers of a mask, lowest first, and as text ("0, 3, 12"; empty for none).
    static QList<int> members(int mask);
    static QString text(int mask, const QString &separator = QStringLiteral(", "));
    // "0,3,12" (spaces allowed), "" or "none": the mask; nothing for anything else (a number
    // outside 0..15, a repeated group, other text).
    static std::optional<int> parse(const QString &list);
};
