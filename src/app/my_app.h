#pragma once
// The root of the user interface: the one window with its navigation stack, the main screen at
// the bottom and the named routes on top.
#include <QMainWindow>

class KestNavigator;

class MyApp : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("ZEL-2-DALI");

    explicit MyApp(QWidget *parent = nullptr);
    KestNavigator *navigator() const { return m_navigator; }

private:
    KestNavigator *m_navigator = nullptr;
};
