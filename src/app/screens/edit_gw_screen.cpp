/*
 * Two forms for a gateway's details. EditGwScreen adds or updates the record in local storage,
 * while EditGwParamsScreen sends a new name and network settings to the gateway itself and then
 * brings the stored record into line. In both, the save method checks the fields first and shows a
 * dialog on a fault; otherwise it launches saveAction() with copies of the values. The screen is
 * left only at the end of that coroutine, so an error that ends it early keeps the form open.
 */
#include "screens/edit_gw_screen.h"

#include "api/dali_dropdown_items.h"
#include "core/dali_gws_storage.h"
#include "global.h"
#include "kest/kest.h"
#include "kest/kest_address_check.h"
#include "kest/kest_udp_dali.h"
#include "kest/kest_uuid.h"
#include "kest_widgets/kest_button.h"
#include "kest_widgets/kest_dlg_utils.h"
#include "kest_widgets/kest_dropdown_button_form_field.h"
#include "kest_widgets/kest_navigator.h"
#include "kest_widgets/kest_text_field.h"

#include <QLineEdit>
#include <QVBoxLayout>

using global::t;

namespace {

// Appends the field to the screen's column, so the order of the calls is the order on screen.
// labelKey is a translation key; text is shown as it is.
KestTextField *textField(KestScreen *screen, const char *labelKey, const QString &text, const QString &name) {
    auto *field = new KestTextField(t(labelKey));
    field->setObjectName(name);
    field->controller()->setText(text);
    screen->column()->addWidget(field);
    return field;
}

KestButton *addSaveButton(KestScreen *screen, const QString &text, std::function<void()> onPressed) {
    screen->column()->addSpacing(16);
    auto *button = new KestButton(text, std::move(onPressed));
    button->setObjectName(QStringLiteral("saveButton"));
    screen->column()->addWidget(button);
    return button;
}

// What is wrong with a name the gateway is to store (a translation key), or empty.
QString gatewayNameFault(const QString &name) {
    // Trimming serves this test alone: a name of only blanks is refused, but " A" passes and keeps
    // its leading space.
    if (name.trimmed().isEmpty()) return QStringLiteral("Name_cannot_be_empty!");
    // Accepts space through tilde, so a tab (0x09) or "é" (0xE9) is refused.
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return QStringLiteral("Name_must_be_ASCII!");
    // Comes after the ASCII check on purpose: with one byte per character, size() is also the byte
    // count that the limit is about.
    if (name.size() > KestUdpExt::kGwNameBytes) return QStringLiteral("Name_too_long!");
    return {};
}

// Does not wait for the dialog to close. Returning void lets the callers write it as their return
// statement.
void showInvalid(KestScreen *screen, const QString &text) {
    Kest::detach(KestDlgUtils::dialog(screen, text), QStringLiteral("dialog"));
}

// Enter in any field saves, as the button does.
void saveOnEnter(const QList<KestTextField *> &fields, QObject *context, std::function<void()> save) {
    // With context as the receiver, the connections end when the screen is destroyed, so save
    // cannot run on a dead one.
    for (KestTextField *f : fields) QObject::connect(f->controller(), &QLineEdit::returnPressed, context, save);
}
} // namespace

// ---- EditGwScreen ---------------------------------------------------------------------------

EditGwScreen::EditGwScreen(bool isAdd, DaliGwInfo info, QWidget *parent)
    : KestScreen(QStringLiteral("EditGwScreen"), isAdd ? t("Add") : t("Edit"), 16, parent), m_isAdd(isAdd),
      m_info(std::move(info)), m_handshakeType(m_info.handshakeType) {
    m_name = textField(this, "Name", m_info.name, QStringLiteral("nameField"));
    m_ip = textField(this, "IP", m_info.ip, QStringLiteral("ipField"));
    const QList<DaliDropdownItem> types{{16, QStringLiteral("0x10")}, {17, QStringLiteral("0x11")}};
    // The choice goes to m_handshakeType first and rebuild() then sets the dropdown from it, so
    // the member is what save() reads.
    m_type = new KestDropdownButtonFormField<int>(types, m_handshakeType, t("Connection_Type"), [this](int v) {
        m_handshakeType = v;
        rebuild();
    });
    m_type->setObjectName(QStringLiteral("typeField"));
    column()->addWidget(m_type);
    m_save = addSaveButton(this, isAdd ? t("Add") : t("OK"), [this] { save(); });
    saveOnEnter({m_name, m_ip}, this, [this] { save(); });
    rebuild();
}

// Leaves the text fields alone, so a rebuild does not lose what the user has typed.
void EditGwScreen::rebuild() { m_type->setValue(m_handshakeType); }

void EditGwScreen::save() {
    DaliGwInfo record;
    // A new entry gets a fresh uuid; an edited one keeps its own, so it stays the same record.
    record.uuid = m_isAdd ? KestUuid::v1() : m_info.uuid;
    // The form has no fields for these four values, so they are carried over from the record the
    // screen was opened with.
    record.gateway = m_info.gateway;
    record.mac = m_info.mac;
    record.submask = m_info.submask;
    record.type = m_info.type;
    record.handshakeType = m_handshakeType;
    record.ip = m_ip->controller()->text().trimmed();
    record.name = m_name->controller()->text();
    // The tool talks to this address alone: it must name one gateway.
    if (record.name.trimmed().isEmpty()) return showInvalid(this, t("Name_cannot_be_empty!"));
    if (KestAddressCheck::checkTarget(record.ip) != KestAddressCheck::Fault::none)
        return showInvalid(this, t("Invalid_IP_address"));
    // The store's refusals in the user's words; anything else (a full disk, a database that
    // cannot be opened) as it is, never as a duplicate.
    const auto errorText = [](const std::exception &e) {
        // The store's refusals are recognised by their exact text, so a change to its wording must
        // be made here too, or the user sees the raw message.
        const QString why = QString::fromUtf8(e.what());
        if (why == QLatin1String("Duplicated IP!")) return t("Duplicated_IP_address!");
        if (why == QLatin1String("Duplicated MAC!")) return t("Duplicated_MAC_address!");
        return t("Error!") + QLatin1Char('\n') + why;
    };
    // The record is captured and passed by value, so the coroutine has its own copy after save()
    // has returned.
    launch([this, record] { return saveAction(record); }, {.errorText = errorText});
}

QCoro::Task<> EditGwScreen::saveAction(DaliGwInfo record) {
    // The answer is only logged: false does not stop the save, so a gateway that is offline can
    // still be stored.
    const bool answered = co_await guard(global::udp().handshake(16, record.ip));
    Kest::log(answered ? QStringLiteral("true") : QStringLiteral("false"));
    DaliGwsStorage storage;
    co_await guard(storage.init());
    if (m_isAdd) co_await guard(storage.add(record));
    else co_await guard(storage.update(record));
    // Reached only when the store accepted the record; a refused duplicate leaves the form open
    // with its text.
    KestNavigator::of(this)->popToFirst();
}

// ---- EditGwParamsScreen ---------------------------------------------------------------------

EditGwParamsScreen::EditGwParamsScreen(DaliGwInfo info, QWidget *parent)
    : KestScreen(QStringLiteral("EditGwParamsScreen"), QStringLiteral("Edit"), 16, parent), m_info(std::move(info)) {
    // The fields start from the stored record; nothing is asked of the gateway when the screen
    // opens.
    m_name = textField(this, "Name", m_info.name, QStringLiteral("nameField"));
    m_ip = textField(this, "IP", m_info.ip, QStringLiteral("ipField"));
    m_gateway = textField(this, "Gateway", m_info.gateway, QStringLiteral("gatewayField"));
    m_submask = textField(this, "Submask", m_info.submask, QStringLiteral("submaskField"));
    m_save = addSaveButton(this, t("OK"), [this] { saveGwParams(); });
    saveOnEnter({m_name, m_ip, m_gateway, m_submask}, this, [this] { saveGwParams(); });
}

void EditGwParamsScreen::saveGwParams() {
    const QString ip = m_ip->controller()->text().trimmed();
    const QString gateway = m_gateway->controller()->text().trimmed();
    const QString submask = m_submask->controller()->text().trimmed();
    const QString name = m_name->controller()->text();
    using Check = KestAddressCheck;
    // Everything is checked before the first command: the gateway takes each one as it comes.
    QString invalid;
    // The first fault found is the one shown. The mask is checked before the address is tested
    // against it, so checkHostAddress() gets an address and a mask that have each passed their own
    // check.
    if (const QString nameFault = gatewayNameFault(name); !nameFault.isEmpty()) invalid = t(nameFault);
    else if (!Check::toIpv4(ip)) invalid = t("Invalid_IP_address");
    else if (!Check::toIpv4(gateway)) invalid = t("Invalid_gateway");
    else if (Check::checkMask(submask) != Check::Fault::none) invalid = t("Invalid_subnet_mask");
    else if (Check::checkHostAddress(ip, submask) != Check::Fault::none) invalid = t("Invalid_IP_address");
    if (!invalid.isEmpty()) return showInvalid(this, invalid);
    // Unlike EditGwScreen, this shows the same short text for whatever error ends the action.
    launch([this, name, ip, gateway, submask] { return saveAction(name, ip, gateway, submask); },
           {.overlay = true, .errorText = [](const std::exception &) { return QStringLiteral("Error!"); }});
}

QCoro::Task<> EditGwParamsScreen::saveAction(QString name, QString ip, QString gateway, QString submask) {
    KestUdpDali &udp = global::udp();
    // The address from the stored record is the target of all three commands, including the one
    // sent after modifyIpAddr(). The new ip is only payload here.
    const QString current = m_info.ip;
    // The commands run one after another with no rollback: if a later one throws, those before it
    // have already been sent.
    co_await guard(udp.writeGwAsciiName(name, current));
    co_await guard(udp.modifyIpAddr(ip, current));
    co_await guard(Kest::sleep(200));
    co_await guard(udp.modifyGatewayAndSubmask(current, gateway, submask));
    // The stored entry of this gateway follows it, or it could no longer connect. The gateway has
    // moved either way: a store that fails is logged, not shown as a failed move.
    DaliGwsStorage storage;
    // attempt() gives false when the store cannot be opened; the update is then skipped and the
    // screen still closes.
    const bool opened = co_await guard(attempt(storage.init(), QStringLiteral("daliGwsStorage")));
    // The entry is looked up by MAC, which the move does not change, unlike the IP.
    if (opened)
        co_await guard(attempt(storage.followMove(m_info.mac, ip, gateway, submask), QStringLiteral("daliGwsStorage")));
    KestNavigator::of(this)->pop();
}
