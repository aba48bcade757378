/*
 * Sends DALI commands by hand and shows what comes back. m_state is the single source: widget
 * handlers write to it, and rebuild() sets values, visibility and texts of the widgets from it.
 * Level, step, scene and colour commands go to the chosen scope, while custom frames carry the
 * bytes typed by the user, and their answer comes through the port's response key. The address and
 * search cards appear only in debug mode. Datagrams reach onReceived() through a handler on the
 * global udp object, registered in the constructor and removed in the destructor.
 */
#include "screens/dali_cmd_screen.h"

#include "api/app_utils.h"
#include "global.h"
#include "kest/dali_commands.h"
#include "kest/dali_percent_levels.h"
#include "kest/kest_udp_dali.h"
#include "kest_widgets/kest_button.h"
#include "kest_widgets/kest_byte_text_field.h"
#include "kest_widgets/kest_card.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "kest_widgets/kest_flow_layout.h"
#include "kest_widgets/kest_icon_button.h"
#include "kest_widgets/kest_labeled_radio.h"
#include "kest_widgets/kest_slider_row.h"
#include "kest_widgets/kest_theme.h"
#include "screens/bus_monitor/bus_monitor_window.h"
#include "store/my_store_notifier.h"
#include "widgets/dali_addr_dropdown.h"
#include "widgets/dali_port_dropdown.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using global::t;

namespace {

// One drop-down entry: value goes into m_state.cmdType and label is the text shown.
struct CmdTypeItem {
    DaliCmdType value;
    QString label;
};

// A column without margins inside a sub-card.
QVBoxLayout *subColumn(QWidget *body) {
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    return col;
}

// Gives nullopt for empty text or text that is not hexadecimal. The range is not limited to a
// byte: "1F" gives 31, but "1FF" gives 511 and "-1" gives -1, so a caller that needs a byte must
// test for 0..255.
std::optional<int> parseHex(const QString &text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 16);
    if (!ok) return std::nullopt;
    return v;
}

// Started by the keyed wait; the answer arrives through the port's response key.
QCoro::Task<> startCustomSend(ByteList frame, int port, bool twice, int delay) {
    // The sends are detached, not awaited, so this task ends at once and the result of the send is
    // not looked at here. Only sending twice uses the delay. The parameters are taken by value
    // because a coroutine may outlive its caller's variables.
    KestUdpDali &udp = global::udp();
    if (twice)
        Kest::detach(udp.sendDaliTwice(frame, port, delay), QStringLiteral("sendDaliTwice"));
    else
        Kest::detach(udp.sendDali(frame, port), QStringLiteral("sendDali"));
    co_return;
}

QString levelLabel(double arcLevel) {
    // Rounding comes before clamping, and the clamp keeps the table index within 0..254: 253.6
    // gives 254, and a value above 254 also gives 254.
    const int r = std::clamp(int(std::lround(arcLevel)), 0, 254);
    return QString::number(daliPercentLevels[r]) + QStringLiteral("% (") + QString::number(r) + QLatin1Char(')');
}

// The object name is how a button is found later, for instance by levelButton().
KestButton *namedButton(const QString &name, KestButton::Params params) {
    auto *b = new KestButton(std::move(params));
    b->setObjectName(name);
    return b;
}

} // namespace

DaliCmdScreen::DaliCmdScreen(QWidget *parent)
    : KestScreen(QStringLiteral("DaliCmdScreen"), t("DALI_Command"), 4, parent) {
    MyStoreNotifier &store = global::myStore();
    m_state.isDebugMode = store.isDebugMode();
    // Debug mode can be switched while the screen is open. This handler takes over the new value,
    // and rebuild() shows or hides the two debug cards.
    connect(&store, &MyStoreNotifier::changed, this, [this] {
        m_state.isDebugMode = global::myStore().isDebugMode();
        rebuild();
    });
    // The handler is held by the global udp object and not by this screen, so it captures a
    // QPointer and does nothing once the screen is gone.
    const QPointer<DaliCmdScreen> self(this);
    global::udp().addRecvEvent(recvEventKey, [self](const QString &, const ByteList &data) {
        if (self) self->onReceived(data);
    });

    column()->addWidget(buildScopeCard());
    column()->addWidget(buildCommandCard());
    column()->addWidget(buildAddressCard());
    column()->addWidget(buildCustomCard());
    column()->addWidget(buildSearchTestCard());
    column()->addWidget(buildReceivedCard());
    column()->addStretch(1);
    // rebuild() touches widgets from all six cards, so it can run only after the last builder has
    // returned.
    rebuild();
}

// Where the level, step, scene and colour commands go.
KestCard *DaliCmdScreen::buildScopeCard() {
    auto *card = new KestColumnCard({}, column()->parentWidget());
    m_port = DaliPortDropdown::forScreen(this, m_state.daliPort);
    card->add(m_port);
    // The choice is only remembered here. Commands look it up when they are sent, and rebuild()
    // shows the group or the address field to match.
    m_scope = new KestDropdownButtonFormField<DaliControlScope>(DaliDropdownItems::controlScopeItems(), m_state.scope,
                                                                t("Control_Scope"), [this](DaliControlScope s) {
                                                                    m_state.scope = s;
                                                                    rebuild();
                                                                });
    card->add(m_scope);
    m_group = new KestDropdownButtonFormField<int>(DaliDropdownItems::groupItems(), m_state.groupNo, t("Group"), [this](int g) {
        m_state.groupNo = g;
        rebuild();
    });
    card->add(m_group);
    m_addr = new DaliAddrDropdown(m_state.shortAddr, [this](int sa) {
        m_state.shortAddr = sa;
        rebuild();
    });
    card->add(m_addr);
    return card;
}

// The command kind and below it its sub-card: level slider and steps, scene buttons, or colour.
KestCard *DaliCmdScreen::buildCommandCard() {
    auto *card = new KestColumnCard({}, column()->parentWidget());
    const QList<CmdTypeItem> cmdTypeItems{{DaliCmdType::level, t("Level_Cmd")},
                                          {DaliCmdType::scene, t("Scene_Cmd")},
                                          {DaliCmdType::cct, t("CCT")}};
    m_cmdType = new KestDropdownButtonFormField<DaliCmdType>(cmdTypeItems, m_state.cmdType, t("DALI_Command"),
                                                             [this](DaliCmdType c) {
                                                                 m_state.cmdType = c;
                                                                 rebuild();
                                                             });
    card->add(m_cmdType);

    // All three sub-cards are built once and kept; rebuild() makes just the one for the current
    // command kind visible, so the others keep their widgets and values.
    m_subLevel = new QWidget(card->child());
    QVBoxLayout *level = subColumn(m_subLevel);
    m_levelRow = new KestSliderRow({.min = 0, .max = 254, .divisions = 255, .onChanged = [this](double v) { onLevelChanged(v); }});
    m_levelRow->setLabelMinimumWidth(90);
    level->addWidget(m_levelRow);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    // A table of member function pointers: the four commands share one signature, address byte and
    // then port, so a single loop can build all the buttons.
    const QList<std::pair<QString, void (KestUdpDali::*)(int, int)>> levelCommands{
        {QStringLiteral("Max"), &KestUdpDali::recallMaxLevel},
        {QStringLiteral("Min"), &KestUdpDali::recallMinLevel},
        {QStringLiteral("+"), &KestUdpDali::stepUpAndOn},
        {QStringLiteral("-"), &KestUdpDali::stepDownAndOff}};
    for (const auto &[text, command] : levelCommands) {
        // The pointer is copied into the lambda because levelCommands is a local list that no
        // longer exists when the button is pressed. Address and port are read at the press, so the
        // button follows the current scope.
        auto *b = namedButton(QStringLiteral("level_") + text,
                              {.text = text,
                               .onPressed = [this, command = command] { (global::udp().*command)(addressByte(), m_state.daliPort); },
                               .widthFactor = 0.18});
        buttons->addWidget(b, 1);
        m_levelButtons << b;
    }
    level->addLayout(buttons);
    card->add(m_subLevel);

    m_subScene = new QWidget(card->child());
    auto *flow = new KestFlowLayout(m_subScene, 8);
    for (int s = 0; s < 16; ++s) {
        auto *b = new QPushButton(QString::number(s), m_subScene);
        b->setObjectName(QStringLiteral("scene_%1").arg(s));
        KestTheme::setRole(b, "raised");
        b->setMinimumWidth(56);
        b->setCursor(Qt::PointingHandCursor);
        // Only the scene number is fixed per button; the address byte is worked out at each click
        // from the scope chosen then.
        connect(b, &QPushButton::clicked, this, [this, s] { global::udp().goToScene(addressByte(), m_state.daliPort, s); });
        flow->addWidget(b);
        m_scenes << b;
    }
    card->add(m_subScene);

    m_subCct = new QWidget(card->child());
    // The range is in mirek, a million divided by the colour temperature in kelvin: 145 is about
    // 6897 K and 400 is 2500 K, so a larger value means warmer light.
    m_cctRow = new KestSliderRow({.min = 145, .max = 400, .divisions = 100, .onChanged = [this](double v) { onCctChanged(v); }});
    m_cctRow->setLabelMinimumWidth(90);
    subColumn(m_subCct)->addWidget(m_cctRow);
    card->add(m_subCct);
    return card;
}

// Debug: move one short address, remove one, remove all.
KestCard *DaliCmdScreen::buildAddressCard() {
    m_editCard = new KestColumnCard({.title = t("Edit Control Gear Short Address")}, column()->parentWidget());
    m_editCard->setObjectName(QStringLiteral("cardEditControlGearAddr"));
    auto *move = new QHBoxLayout;
    m_source = new DaliAddrDropdown(m_state.sourceAddr, [this](int sa) {
        m_state.sourceAddr = sa;
        rebuild();
    }, QStringLiteral("Source Address"));
    m_target = new DaliAddrDropdown(m_state.targetAddr, [this](int sa) {
        m_state.targetAddr = sa;
        rebuild();
    }, QStringLiteral("Target Address"));
    auto *saveAddr = new KestIconButton({.icon = QStringLiteral("save"), .onPressed = [this] {
        // Both addresses are copied at the press, so the edit uses the values chosen then,
        // whatever the drop-downs show by the time the question is answered.
        const int src = m_state.sourceAddr, dst = m_state.targetAddr;
        launch([this, src, dst] {
            return doEditAddr(t("Short_address_will_be_modified!_Are_you_sure_you_want_to_continue?"),
                              DaliCmd::shortAddressCommand(src), DaliCmd::shortAddressCommand(dst));
        });
    }, .color = KestTheme::danger(), .label = t("Save")});
    saveAddr->setObjectName(QStringLiteral("saveShortAddr"));
    move->addWidget(m_source, 1);
    move->addWidget(m_target, 1);
    move->addWidget(saveAddr, 0, Qt::AlignBottom);
    m_editCard->column()->addLayout(move);
    auto *removeRow = new QHBoxLayout;
    m_remove = new DaliAddrDropdown(m_state.removeAddr, [this](int sa) {
        m_state.removeAddr = sa;
        rebuild();
    }, QStringLiteral("Remove Control Gear Short Address"));
    // Removing takes the same path as moving, but stores DaliCmd::Mask in place of a new short
    // address.
    auto *removeOne = new KestIconButton({.icon = QStringLiteral("delete"), .onPressed = [this] {
        const int sa = m_state.removeAddr;
        launch([this, sa] {
            return doEditAddr(t("Short_address_will_be_removed!_Are_you_sure_you_want_to_continue?"),
                              DaliCmd::shortAddressCommand(sa), DaliCmd::Mask);
        });
    }, .color = KestTheme::danger(), .label = t("Delete")});
    removeOne->setObjectName(QStringLiteral("removeShortAddr"));
    removeRow->addWidget(m_remove, 1);
    removeRow->addWidget(removeOne, 0, Qt::AlignBottom);
    m_editCard->column()->addLayout(removeRow);
    auto *removeAll = new QPushButton(QStringLiteral("Remove All Short Addresses"));
    removeAll->setObjectName(QStringLiteral("removeAllShortAddr"));
    KestTheme::setRole(removeAll, "raised");
    KestTheme::setTone(removeAll, "danger");
    removeAll->setCursor(Qt::PointingHandCursor);
    connect(removeAll, &QPushButton::clicked, this, [this] {
        // The same removal as for one gear, addressed by broadcast, so it reaches every gear on
        // the port and not just those with a known address.
        launch([this] {
            return doEditAddr(t("All_short_address_will_be_removed!_Are_you_sure_you_want_to_continue?"),
                              DaliCmd::BroadcastCommand, DaliCmd::Mask);
        });
    });
    m_editCard->add(removeAll);
    return m_editCard;
}

// Any 2- or 3-byte frame, once or twice, and the bus answer.
KestCard *DaliCmdScreen::buildCustomCard() {
    auto *card = new KestColumnCard({.title = t("Custom_Command")}, column()->parentWidget());
    auto *radios = new QHBoxLayout;
    // Both radio buttons share this handler. Neither switches the other off directly: rebuild()
    // gives both the new byteCount as their group value.
    const auto pickCount = [this](const QVariant &v) {
        m_state.byteCount = v.toInt();
        rebuild();
    };
    m_radio2 = new KestLabeledRadio(2, m_state.byteCount, QStringLiteral("2 Bytes"), pickCount);
    m_radio3 = new KestLabeledRadio(3, m_state.byteCount, QStringLiteral("3 Bytes"), pickCount);
    radios->addWidget(m_radio2);
    radios->addWidget(m_radio3);
    radios->addStretch(1);
    card->column()->addLayout(radios);
    auto *byteRow = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        auto *f = new KestByteTextField(QString());
        f->setObjectName(QStringLiteral("byte%1").arg(i + 1));
        // textEdited fires for typing but not for setText(), so rebuild() can fill the field
        // without coming back here. The handler does not call rebuild(), because the field already
        // shows the text.
        connect(f->controller(), &QLineEdit::textEdited, this, [this, i](const QString &text) { setByteText(i, text); });
        byteRow->addWidget(f);
        m_bytes << f;
    }
    byteRow->addStretch(1);
    card->column()->addLayout(byteRow);
    auto *sendRow = new QHBoxLayout;
    m_send = namedButton(QStringLiteral("sendButton"), {.text = t("Send"), .onPressed = [this] { sendCustomCmd(false); }, .widthFactor = 0.2});
    m_sendTwice = namedButton(QStringLiteral("sendTwiceButton"),
                              {.text = t("Send_Twice"), .onPressed = [this] { sendCustomCmd(true); }, .widthFactor = 0.2});
    // The pause between the two frames, in effect only for the send-twice button.
    m_delay = new KestDropdownButtonFormField<int>(DaliDropdownItems::sendTwiceIntervalOptions(), m_state.sendTwiceDelay,
                                                   QStringLiteral("Delay"), [this](int ms) {
                                                       m_state.sendTwiceDelay = ms;
                                                       rebuild();
                                                   });
    sendRow->addWidget(m_send, 1);
    sendRow->addWidget(m_sendTwice, 1);
    sendRow->addWidget(m_delay, 1);
    card->column()->addLayout(sendRow);
    auto *answerRow = new QHBoxLayout;
    m_answer = new KestByteTextField(QStringLiteral("Answer"), false);
    m_answer->setObjectName(QStringLiteral("answer"));
    answerRow->addWidget(m_answer);
    auto *clearAnswer = namedButton(QStringLiteral("clearAnswer"), {.text = t("Clear"), .onPressed = [this] {
        m_state.answerText.clear();
        rebuild();
    }, .widthFactor = 0.2});
    answerRow->addWidget(clearAnswer, 0, Qt::AlignBottom);
    answerRow->addStretch(1);
    card->column()->addLayout(answerRow);
    return card;
}

// Debug: one step of the fast random-address search.
KestCard *DaliCmdScreen::buildSearchTestCard() {
    m_searchCard = new KestColumnCard({.title = t("Test Search Addr HML")}, column()->parentWidget());
    m_searchCard->setObjectName(QStringLiteral("cardTestSearchAddrHML"));
    auto *hmlRow = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        auto *f = new KestByteTextField(QString());
        f->setObjectName(QStringLiteral("hml%1").arg(i));
        // Index 0 is the high byte, 1 the middle and 2 the low one, the same order in which
        // rebuild() and doSearchTest() use them.
        connect(f->controller(), &QLineEdit::textEdited, this, [this, i](const QString &text) {
            (i == 0 ? m_state.hmlHighText : i == 1 ? m_state.hmlMiddleText : m_state.hmlLowText) = text;
        });
        hmlRow->addWidget(f);
        m_hml << f;
    }
    // The doubled ampersand is Qt's escape for a visible one; a single one would mark a shortcut
    // key.
    auto *searchCompare = namedButton(QStringLiteral("searchCompare"), {.text = QStringLiteral("Search&&Compare"), .onPressed = [this] {
        launch([this] { return doSearchTest(); });
    }, .widthFactor = 0.3});
    hmlRow->addWidget(searchCompare);
    hmlRow->addStretch(1);
    m_searchCard->column()->addLayout(hmlRow);
    return m_searchCard;
}

// The DALI datagrams the gateway sent, newest first.
KestCard *DaliCmdScreen::buildReceivedCard() {
    auto *card = new KestColumnCard({.title = t("Command Received")}, column()->parentWidget());
    m_received = new QPlainTextEdit;
    m_received->setObjectName(QStringLiteral("receivedText"));
    m_received->setReadOnly(true);
    m_received->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("RobotoMono"));
    mono.setStyleHint(QFont::Monospace);
    // Tried in this order until an installed family is found. A fixed-width font matters because
    // onReceived() pads with characters to line up the time stamps.
    mono.setFamilies({QStringLiteral("RobotoMono"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    mono.setPointSize(11);
    m_received->setFont(mono);
    KestTheme::setRole(m_received, "outlined");
    card->add(m_received);
    // Both members have to be cleared. receivedText is joined anew from receivedLines at every
    // datagram, so lines left in the list would come back with the next one.
    auto *clearRecv = namedButton(QStringLiteral("clearReceived"), {.text = t("Clear"), .onPressed = [this] {
        m_state.receivedLines.clear();
        m_state.receivedText.clear();
        rebuild();
    }});
    // Everything on the link, decoded, in its own window.
    auto *monitor = namedButton(QStringLiteral("openMonitor"), {.text = t("Bus_Monitor"), .onPressed = [] { BusMonitorWindow::open(); }});
    auto *recvButtons = new QHBoxLayout;
    recvButtons->addWidget(clearRecv);
    recvButtons->addWidget(monitor);
    card->column()->addLayout(recvButtons);
    return card;
}

// The handler must be taken out under the key it was added with; otherwise the global udp object
// would go on holding it after the screen has closed.
DaliCmdScreen::~DaliCmdScreen() {
    // A pending level send is left to fire: it captured its values, not the screen.
    global::udp().removeRecvEvent(recvEventKey);
}

// Turns the chosen scope into the address byte for the step, scene and colour commands; broadcast
// falls through to the last line. The level slider does not use it, as onLevelChanged() has a
// separate arc power call for each scope.
int DaliCmdScreen::addressByte() const {
    switch (m_state.scope) {
    case DaliControlScope::group: return DaliCmd::groupCommand(m_state.groupNo);
    case DaliControlScope::address: return DaliCmd::shortAddressCommand(m_state.shortAddr);
    case DaliControlScope::broadcast: break;
    }
    return DaliCmd::BroadcastCommand;
}

// Looks a button up by its caption: "Max" matches the object name "level_Max". An unknown caption
// gives nullptr, so the caller has to check.
QWidget *DaliCmdScreen::levelButton(const QString &text) const {
    for (QWidget *b : m_levelButtons)
        if (b->objectName() == QStringLiteral("level_") + text) return b;
    return nullptr;
}

// Safe to repeat at any time, as it only copies m_state to the widgets. It runs after edits and
// also on each accepted datagram, so it must not disturb a field in which the user is typing.
void DaliCmdScreen::rebuild() {
    m_port->setValue(m_state.daliPort);
    m_scope->setValue(m_state.scope);
    m_group->setValue(m_state.groupNo);
    m_group->setVisible(m_state.scope == DaliControlScope::group);
    m_addr->showGearLabelsOf(m_state.daliPort);
    m_addr->setValue(m_state.shortAddr);
    m_addr->setVisible(m_state.scope == DaliControlScope::address);
    m_cmdType->setValue(m_state.cmdType);
    // The three conditions exclude each other, so one sub-card is visible at a time.
    m_subLevel->setVisible(m_state.cmdType == DaliCmdType::level);
    m_subScene->setVisible(m_state.cmdType == DaliCmdType::scene);
    m_subCct->setVisible(m_state.cmdType == DaliCmdType::cct);
    // The parameters are replaced as a whole, so range and handler have to be given again along
    // with the new value and label.
    m_levelRow->setParams({.value = m_state.arcLevel, .min = 0, .max = 254, .divisions = 255,
                           .label = levelLabel(m_state.arcLevel), .onChanged = [this](double v) { onLevelChanged(v); }});
    m_cctRow->setParams({.value = m_state.cctMirek, .min = 145, .max = 400, .divisions = 100,
                         .label = AppUtils::cctLevelString(m_state.cctMirek), .onChanged = [this](double v) { onCctChanged(v); }});
    m_editCard->setVisible(m_state.isDebugMode);
    m_searchCard->setVisible(m_state.isDebugMode);
    // Gear labels belong to a port, so the debug address lists follow the port drop-down too.
    for (DaliAddrDropdown *addr : {m_source, m_target, m_remove}) addr->showGearLabelsOf(m_state.daliPort);
    m_source->setValue(m_state.sourceAddr);
    m_target->setValue(m_state.targetAddr);
    m_remove->setValue(m_state.removeAddr);
    m_radio2->setGroupValue(m_state.byteCount);
    m_radio3->setGroupValue(m_state.byteCount);
    const QStringList texts{m_state.byte1Text, m_state.byte2Text, m_state.byte3Text};
    for (int i = 0; i < 3; ++i) {
        QLineEdit *e = m_bytes[i]->controller();
        // setText() moves the cursor to the end, and a datagram can trigger rebuild() in the
        // middle of typing. Writing only when the text differs leaves the cursor where it is.
        if (e->text() != texts[i]) {
            QSignalBlocker block(e);
            e->setText(texts[i]);
        }
    }
    // The third byte is hidden, not erased: its text stays in the state and returns when three
    // bytes are chosen again.
    m_bytes[2]->setVisible(m_state.byteCount == 3);
    const QStringList hml{m_state.hmlHighText, m_state.hmlMiddleText, m_state.hmlLowText};
    for (int i = 0; i < 3; ++i) {
        QLineEdit *e = m_hml[i]->controller();
        if (e->text() != hml[i]) {
            QSignalBlocker block(e);
            e->setText(hml[i]);
        }
    }
    m_delay->setValue(m_state.sendTwiceDelay);
    m_answer->controller()->setText(m_state.answerText);
    // setPlainText() resets the scroll position and the selection, so it is skipped while the text
    // is unchanged.
    if (m_received->toPlainText() != m_state.receivedText) m_received->setPlainText(m_state.receivedText);
    // Grows with its lines up to ten, then scrolls.
    const int lines = std::clamp(int(m_state.receivedLines.size()), 1, 10);
    // The height follows the font in use. With a line spacing of 16 and a document margin of 4,
    // three lines give 3 * 16 + 2 * 4 + 6 = 62 pixels; an empty list is still one line high.
    const int lineHeight = QFontMetrics(m_received->font()).lineSpacing();
    m_received->setFixedHeight(lines * lineHeight + 2 * int(m_received->document()->documentMargin()) + 6);
}

void DaliCmdScreen::setByteText(int index, const QString &text) {
    (index == 0 ? m_state.byte1Text : index == 1 ? m_state.byte2Text : m_state.byte3Text) = text;
}

// ---- Sliders ---------------------------------------------------------------------------------

void DaliCmdScreen::onLevelChanged(double v) {
    // The state keeps the unrounded position so that the slider stays where it was dragged; only
    // the label and the value sent are rounded.
    m_state.arcLevel = v;
    rebuild();
    const int level = std::clamp(int(std::lround(v)), 0, 254);
    const int port = m_state.daliPort;
    const DaliControlScope scope = m_state.scope;
    const int group = m_state.groupNo;
    const int sa = m_state.shortAddr;
    // Everything is captured by value at the time of the move. Changing the scope or port before
    // the timer fires does not redirect the send, and the lambda needs no live screen.
    m_levelTimer.call([port, level, scope, group, sa] {
        KestUdpDali &udp = global::udp();
        // The argument order differs between these calls: the group call takes the group before
        // the level, the short address call takes the level before the address. All are plain
        // ints, so the compiler would not notice a swap.
        switch (scope) {
        case DaliControlScope::broadcast: udp.arcPowerByBroadcast(port, level); break;
        case DaliControlScope::group: udp.arcPowerByGroup(port, group, level); break;
        case DaliControlScope::address: udp.arcPowerByShortAddr(port, level, sa); break;
        }
    });
}

void DaliCmdScreen::onCctChanged(double v) {
    m_state.cctMirek = v;
    rebuild();
    // Worked out now and not in the timer, so that the command goes to the target selected during
    // the move.
    const int addr = addressByte();
    // The fraction is cut off, not rounded: 147.55 is sent as 147, while the slider keeps 147.55.
    const int mirek = int(v);
    const int port = m_state.daliPort;
    // The same timer as the level slider: the last move of either one is what gets sent.
    m_levelTimer.call([addr, mirek, port] {
        Kest::detach(global::udp().setCctProcess(addr, mirek, port), QStringLiteral("setCctProcess"));
    });
}

// ---- Custom frame ----------------------------------------------------------------------------

void DaliCmdScreen::sendCustomCmd(bool twice) {
    // Removes the previous answer first, so an old value cannot be taken for the reply to this
    // frame.
    m_state.answerText.clear();
    rebuild();
    QStringList texts{m_state.byte1Text, m_state.byte2Text};
    // Text left in the hidden third field is ignored in two-byte mode, even if it is not valid.
    if (m_state.byteCount > 2) texts << m_state.byte3Text;
    ByteList frame;
    for (int i = 0; i < texts.size(); ++i) {
        const std::optional<int> v = parseHex(texts[i]);
        // All bytes are checked before the launch below, so one bad field means that nothing is
        // sent. "1FF" parses to 511 and is refused here, and empty text fails in parseHex(). The
        // message counts the fields from 1.
        if (!v || *v < 0 || *v > 255) {
            // Sending nothing without a word looked like a dead gateway.
            const QString text = t("Not_a_hexadecimal_byte") + QStringLiteral("%1: \"%2\"").arg(i + 1).arg(texts[i]);
            Kest::log(text);
            Kest::detach(KestDlgUtils::dialog(this, text), QStringLiteral("dialog"));
            return;
        }
        frame << quint8(*v);
    }
    const int port = m_state.daliPort;
    const int delay = m_state.sendTwiceDelay;
    // The frame and its settings are handed over as copies, so later edits on the screen do not
    // affect a send in progress.
    launch([this, frame, port, twice, delay] { return doSendCustom(frame, port, twice, delay); }, {.overlay = true});
}

QCoro::Task<> DaliCmdScreen::doSendCustom(ByteList frame, int port, bool twice, int delay) {
    // The frame is not sent at this point. The sender is handed to waitForResponseKey(), which
    // starts it, so the send does not run ahead of the wait for its answer.
    const KestUdpBase::SendRequest sender = [frame, port, twice, delay] { return startCustomSend(frame, port, twice, delay); };
    const std::optional<QList<int>> answer =
        co_await attempt(global::udp().waitForResponseKey(KestUdpDali::genDaliResKy(port), sender), QStringLiteral("Custom command"));
    // Without an answer the field stays blank, as sendCustomCmd() left it.
    if (!answer || answer->isEmpty()) co_return;
    const int v = answer->first();
    // Only the first value is shown. A byte appears as upper-case hex without padding, so 254
    // gives "FE" and 10 gives "A"; a negative result is kept in decimal, so -1 stays "-1" and
    // cannot be confused with a byte.
    m_state.answerText = v < 0 ? QString::number(v) : QString::number(v, 16).toUpper();
    rebuild();
}

// ---- Debug actions ---------------------------------------------------------------------------

QCoro::Task<> DaliCmdScreen::doEditAddr(QString question, int addrByte, int value) {
    // All three address edits come through here and differ only in their arguments: a short
    // address or broadcast as the target, and a new address or Mask as the value. Nothing is
    // written before the user agrees.
    const bool ok = co_await guard(KestDlgUtils::confirm(this, question));
    if (!ok) co_return;
    co_await guard(global::udp().storeDtrAsShortAddr(addrByte, m_state.daliPort, value));
}

QCoro::Task<> DaliCmdScreen::doSearchTest() {
    const std::optional<int> h = parseHex(m_state.hmlHighText);
    const std::optional<int> m = parseHex(m_state.hmlMiddleText);
    const std::optional<int> l = parseHex(m_state.hmlLowText);
    // All three fields must parse, otherwise the step is only logged and nothing is sent.
    if (!h || !m || !l) {
        Kest::log(QStringLiteral("Search test: not a hexadecimal byte"));
        co_return;
    }
    // Joins the bytes into one 24-bit address, high byte first: 01, 02 and 03 give 65536 + 512 + 3
    // = 66051. The first factor is widened to 64 bits, so the whole sum is computed in that type.
    const qint64 address = qint64(*h) * 65536 + *m * 256 + *l;
    Kest::detach(global::udp().fastSearchAddrHMLThenCompare(address, m_state.daliPort),
                 QStringLiteral("fastSearchAddrHMLThenCompare"));
}

// ---- Received datagrams ----------------------------------------------------------------------

void DaliCmdScreen::onReceived(const ByteList &data) {
    // The size test comes first because the three header bytes are read right after it. Datagrams
    // with any other header are dropped without a trace on this screen.
    if (data.size() < 3 || data[0] != 195 || data[1] != 112 || data[2] != 0) return;
    // The hex text is filled up with dashes to 30 characters so that the time stamps form a
    // column. A longer text is not cut, it just pushes its time stamp to the right.
    const QString line = Kest::byteListToHexString(data).leftJustified(30, QLatin1Char('-')) +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // New lines go in at the front, so trimming from the back drops the oldest ones and the list
    // stays within kMaxReceivedLines.
    m_state.receivedLines.prepend(line);
    while (m_state.receivedLines.size() > kMaxReceivedLines) m_state.receivedLines.removeLast();
    // The text is always derived from the list, which keeps the two in step after trimming;
    // rebuild() uses the text for the content and the list for the height.
    m_state.receivedText = m_state.receivedLines.join(QLatin1Char('\n'));
    rebuild();
}
