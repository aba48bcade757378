#pragma once
// The dark bar at the bottom of a screen holding KestBottomBarButtons side by side.
#include <QFrame>
#include <functional>

class KestBottomBarButton;
class QHBoxLayout;

class KestBottomBar : public QFrame {
    Q_OBJECT
public:
    explicit KestBottomBar(QWidget *parent = nullptr);
    // Buttons are spread evenly across the bar, in the order added.
    void addButton(QWidget *button);
    // The Read and Write buttons of a screen that edits values on the gateway ("readButton",
    // "writeButton").
    void addReadWrite(const QString &readText, std::function<void()> onRead, const QString &writeText,
                      std::function<void()> onWrite);

private:
    QHBoxLayout *m_row = nullptr;
};
