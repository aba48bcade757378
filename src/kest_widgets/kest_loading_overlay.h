#pragma once
// The busy overlay: dims the whole window, swallows its input and shows a circular progress
// indicator with an optional message in a small box.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;

// A circular progress indicator: spinning without end, or a determinate arc.
class KestProgressCircle : public QWidget {
    Q_OBJECT
public:
    explicit KestProgressCircle(QWidget *parent = nullptr);
    // None spins; 0 to 100 shows that fraction of the circle.
    void setProgress(std::optional<int> progress);
    std::optional<int> progress() const { return m_progress; }
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::optional<int> m_progress;
    QVariantAnimation *m_spin = nullptr;
    qreal m_phase = 0;
};

class KestLoadingOverlay : public QWidget {
    Q_OBJECT
public:
    explicit KestLoadingOverlay(QWidget *window);
    ~KestLoadingOverlay() override;
    void setContent(const QString &msg, std::optional<int> progress);
    QString message() const;
    std::optional<int> progress() const;
    // A button under the message (e.g. to stop a long run); an empty text removes it.
    void setAction(const QString &text, std::function<void()> onPressed, bool enabled = true);
    // Takes the overlay off its window at once (input reaches the window again) and deletes it
    // later, so a handler of its own button may end it.
    void dismiss();
    QPushButton *actionButton() const { return m_action; }

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool) override { return true; }

private:
    QWidget *m_box = nullptr;
    KestProgressCircle *m_circle = nullptr;
    QLabel *m_label = nullptr;
    QPushButton *m_action = nullptr;
    std::function<void()> m_onAction;
    void release();

    QPointer<QWidget> m_previousFocus;
    bool m_released = false;
};
