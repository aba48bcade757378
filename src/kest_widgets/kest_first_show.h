#pragma once
// Runs a callback once, after the widget's first frame is drawn (the first show, then one turn of
// the event loop), so a screen's start-up reads happen with the screen already visible.
#include <QObject>
#include <functional>

class QWidget;

class KestFirstShow : public QObject {
    Q_OBJECT
public:
    // The hook belongs to `widget` and is gone with it.
    static KestFirstShow *install(QWidget *widget, std::function<void()> callback);
    bool hasRun() const { return m_done; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KestFirstShow(QWidget *widget, std::function<void()> callback);
    std::function<void()> m_callback;
    bool m_done = false;
};
