#pragma once
// Edits one entry of the stored gateway list, or adds a found gateway to it: name, IP address and
// connection type. Changes only the tool's list, never the gateway.
#include "kest/dali_gw_info.h"
#include "kest_widgets/kest_screen.h"

class KestTextField;
template <typename T>
class KestDropdownButtonFormField;

class EditGwScreen : public KestScreen {
    Q_OBJECT
public:
    EditGwScreen(bool isAdd, DaliGwInfo info, QWidget *parent = nullptr);

    bool isAdd() const { return m_isAdd; }
    int handshakeType() const { return m_handshakeType; }
    KestTextField *nameField() const { return m_name; }
    KestTextField *ipField() const { return m_ip; }
    KestDropdownButtonFormField<int> *typeField() const { return m_type; }
    QWidget *saveButton() const { return m_save; }

    void rebuild() override;
    void save();

private:
    QCoro::Task<> saveAction(DaliGwInfo record);

    bool m_isAdd;
    DaliGwInfo m_info;
    int m_handshakeType = 16;
    KestTextField *m_name = nullptr;
    KestTextField *m_ip = nullptr;
    KestDropdownButtonFormField<int> *m_type = nullptr;
    QWidget *m_save = nullptr;
};

// Changes the gateway itself: its name, IP address, default gateway and subnet mask. Leaves the
// stored list alone.
class EditGwParamsScreen : public KestScreen {
    Q_OBJECT
public:
    explicit EditGwParamsScreen(DaliGwInfo info, QWidget *parent = nullptr);

    KestTextField *nameField() const { return m_name; }
    KestTextField *ipField() const { return m_ip; }
    KestTextField *gatewayField() const { return m_gateway; }
    KestTextField *submaskField() const { return m_submask; }
    QWidget *saveButton() const { return m_save; }

    void saveGwParams();

private:
    QCoro::Task<> saveAction(QString name, QString ip, QString gateway, QString submask);

    DaliGwInfo m_info;
    KestTextField *m_name = nullptr;
    KestTextField *m_ip = nullptr;
    KestTextField *m_gateway = nullptr;
    KestTextField *m_submask = nullptr;
    QWidget *m_save = nullptr;
};
