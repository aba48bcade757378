#pragma once
// The Zel zone and channel that drive each DALI short address of one port: read from the
// gateway's EEPROM, chosen per address, written back, then the gateway restarts to use them.
#include "kest_widgets/kest_screen.h"

#include <QList>

class DaliPortDropdown;
class KestResponsiveGrid;
template <typename T>
class KestDropdownButtonFormField;

class ZelPatchScreen : public KestScreen {
    Q_OBJECT
public:
    static constexpr int kAddrCount = 64;

    struct State {
        int daliPort = 0;
        QList<int> zoneNos = QList<int>(kAddrCount, 1);
        QList<int> channelNos = initialChannels();
    };
    static QList<int> initialChannels();

    explicit ZelPatchScreen(QWidget *parent = nullptr);

    const State &state() const { return m_state; }
    void rebuild() override;

    DaliPortDropdown *portDropdown() const { return m_port; }
    // These make every address's cell first (see kFirstCells).
    KestResponsiveGrid *grid();
    KestDropdownButtonFormField<int> *zoneField(int sa);
    KestDropdownButtonFormField<int> *channelField(int sa);
    // The cells made with the screen: about what a window shows. The others are made right after
    // its first frame, while its read waits out the overlay's delay, so the first frame does
    // not wait for 64 cells.
    static constexpr int kFirstCells = 12;

    void read();
    void write();

protected:
    void firstShown() override { read(); }
    void paintEvent(QPaintEvent *event) override;

private:
    // Makes the cells of the addresses up to `count` that are not made yet.
    void makeCells(int count);
    QCoro::Task<> doRead();
    QCoro::Task<> doWrite();

    State m_state;
    DaliPortDropdown *m_port = nullptr;
    KestResponsiveGrid *m_grid = nullptr;
    QList<KestDropdownButtonFormField<int> *> m_zones;
    QList<KestDropdownButtonFormField<int> *> m_channels;
    bool m_cellsPending = false;
};
