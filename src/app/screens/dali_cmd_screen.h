/*
 * Declares a screen that keeps its editable values in one State struct, apart from the widget
 * pointers that show them. Outside code reads the values through a const reference and the widgets
 * through accessors, and it acts through the public handlers for the level, the colour
 * temperature, a custom frame and received data. Bus work that has to wait is declared as private
 * coroutines, so a handler can return while a frame is still under way.
 */
#pragma once
// The test bench of one DALI port: level, step, scene and colour-temperature commands to all gear,
// a group or one address; any 2- or 3-byte frame with the bus answer; the DALI datagrams the
// gateway sends back; and, in debug mode, direct short-address edits and one fast search step.
#include "api/dali_dropdown_items.h"
#include "kest/kest.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_debounce.h"
#include "kest_widgets/kest_screen.h"

#include <QList>
#include <QStringList>

class DaliAddrDropdown;
class DaliPortDropdown;
class KestByteTextField;
class KestLabeledRadio;
class KestSliderRow;
class QPlainTextEdit;
// The template is declared without a body because this header only stores and returns pointers to
// it. Code that calls its methods needs the full header.
template <typename T>
class KestDropdownButtonFormField;

enum class DaliCmdType { level, scene, cct };

class DaliCmdScreen : public KestScreen {
    Q_OBJECT
public:
    // The defaults form a complete set: a broadcast level command on port index 0 and a two-byte
    // frame. A new screen therefore has usable values before a control is touched.
    struct State {
        int daliPort = 0;
        DaliControlScope scope = DaliControlScope::broadcast;
        int groupNo = 0;
        int shortAddr = 0;
        DaliCmdType cmdType = DaliCmdType::level;
        double arcLevel = 0;
        // Mirek is 1,000,000 divided by kelvin, so 250 means 4000 K, and a larger number is a
        // warmer white.
        double cctMirek = 250;
        int removeAddr = 0, sourceAddr = 0, targetAddr = 0;
        int byteCount = 2;
        int sendTwiceDelay = 50;
        QString byte1Text = QStringLiteral("00"), byte2Text = QStringLiteral("00"), byte3Text = QStringLiteral("00");
        QString answerText;
        QString hmlHighText = QStringLiteral("00"), hmlMiddleText = QStringLiteral("00"), hmlLowText = QStringLiteral("00");
        QStringList receivedLines;
        QString receivedText;
        bool isDebugMode = false;
    };
    // A QString cannot be constexpr like the int below. Inline const gives the program one shared
    // object without a definition in a source file.
    static inline const QString recvEventKey = QStringLiteral("custom-recv-event");
    static constexpr int kMaxReceivedLines = 20;

    explicit DaliCmdScreen(QWidget *parent = nullptr);
    ~DaliCmdScreen() override;

    // The reference follows later changes of the screen, so copy the struct to compare values
    // before and after an action.
    const State &state() const { return m_state; }
    void rebuild() override;
    // The IEC 62386-102 address byte of the chosen scope.
    int addressByte() const;

    // The controls, for tests and the screenshots.
    DaliPortDropdown *portDropdown() const { return m_port; }
    KestDropdownButtonFormField<DaliControlScope> *scopeField() const { return m_scope; }
    KestDropdownButtonFormField<int> *groupField() const { return m_group; }
    DaliAddrDropdown *addrDropdown() const { return m_addr; }
    KestDropdownButtonFormField<DaliCmdType> *cmdTypeField() const { return m_cmdType; }
    KestSliderRow *levelRow() const { return m_levelRow; }
    KestSliderRow *cctRow() const { return m_cctRow; }
    QWidget *levelButton(const QString &text) const;
    // value() returns null for an index outside the list, so an unknown scene number gives no
    // button instead of a crash.
    QWidget *sceneButton(int scene) const { return m_scenes.value(scene); }
    // Returning a KestColumnCard pointer as a KestCard needs the full class definitions, so the
    // card header is included, not forward declared.
    KestCard *editAddrCard() const { return m_editCard; }
    KestCard *searchTestCard() const { return m_searchCard; }
    // A count other than 3 gives the two-byte radio.
    KestLabeledRadio *byteCountRadio(int count) const { return count == 3 ? m_radio3 : m_radio2; }
    KestByteTextField *byteField(int index) const { return m_bytes.value(index); }
    KestDropdownButtonFormField<int> *delayField() const { return m_delay; }
    KestByteTextField *answerField() const { return m_answer; }
    QWidget *sendButton() const { return m_send; }
    QWidget *sendTwiceButton() const { return m_sendTwice; }
    QPlainTextEdit *receivedView() const { return m_received; }

    void onLevelChanged(double v);
    void onCctChanged(double v);
    void sendCustomCmd(bool twice);
    void onReceived(const ByteList &data);

private:
    KestCard *buildScopeCard();
    KestCard *buildCommandCard();
    KestCard *buildAddressCard();
    KestCard *buildCustomCard();
    KestCard *buildSearchTestCard();
    KestCard *buildReceivedCard();
    // The frame is taken by value because a coroutine keeps its parameters across waits, while a
    // reference could outlive the caller's list.
    QCoro::Task<> doSendCustom(ByteList frame, int port, bool twice, int delay);
    QCoro::Task<> doEditAddr(QString question, int addrByte, int value);
    QCoro::Task<> doSearchTest();
    void setByteText(int index, const QString &text);

    State m_state;
    KestDebounce m_levelTimer{50};
    // The control pointers start as null, so code that runs before the controls are built can test
    // for them.
    DaliPortDropdown *m_port = nullptr;
    KestDropdownButtonFormField<DaliControlScope> *m_scope = nullptr;
    KestDropdownButtonFormField<int> *m_group = nullptr;
    DaliAddrDropdown *m_addr = nullptr;
    KestDropdownButtonFormField<DaliCmdType> *m_cmdType = nullptr;
    QWidget *m_subLevel = nullptr, *m_subScene = nullptr, *m_subCct = nullptr;
    KestSliderRow *m_levelRow = nullptr, *m_cctRow = nullptr;
    QList<QWidget *> m_levelButtons;
    QList<QWidget *> m_scenes;
    KestColumnCard *m_editCard = nullptr, *m_searchCard = nullptr;
    DaliAddrDropdown *m_source = nullptr, *m_target = nullptr, *m_remove = nullptr;
    KestLabeledRadio *m_radio2 = nullptr, *m_radio3 = nullptr;
    QList<KestByteTextField *> m_bytes;
    QList<KestByteTextField *> m_hml;
    KestDropdownButtonFormField<int> *m_delay = nullptr;
    KestByteTextField *m_answer = nullptr;
    QWidget *m_send = nullptr, *m_sendTwice = nullptr;
    QPlainTextEdit *m_received = nullptr;
};
