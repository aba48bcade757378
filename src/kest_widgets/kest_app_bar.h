#pragma once
// The dark bar at the top of every screen: a back button (on every screen above the first), the
// title in white, and optional action buttons at the right.
#include <QFrame>
#include <functional>

class QLabel;
class QHBoxLayout;
class QToolButton;

class KestAppBar : public QFrame {
    Q_OBJECT
public:
    explicit KestAppBar(const QString &title = {}, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // An icon button at the right end (white icon, tool tip), in the order added.
    QToolButton *addAction(const QString &iconName, const QString &toolTip, std::function<void()> onPressed);
    QToolButton *backButton() const { return m_back; }
    QLabel *titleLabel() const { return m_title; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QToolButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QHBoxLayout *m_actions = nullptr;
};
