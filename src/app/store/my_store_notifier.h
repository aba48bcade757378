#pragma once
// App-wide observable state shared by every screen: the debug-mode flag. Not persisted; every
// start begins with debug mode off.
#include <QObject>

class MyStoreNotifier : public QObject {
    Q_OBJECT
public:
    explicit MyStoreNotifier(QObject *parent = nullptr) : QObject(parent) {}

    bool isDebugMode() const { return m_isDebugMode; }
    // Stores the value and always notifies, also when it did not change, so listening screens
    // rebuild on every toggle request.
    void setIsDebugMode(bool value) {
        m_isDebugMode = value;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    bool m_isDebugMode = false;
};
