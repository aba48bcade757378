#pragma once
// The raised action button of the screens. Its width follows the window: widthFactor times the
// window's width, inside a margin on every side.
#include <QPointer>
#include <QWidget>
#include <functional>

class QPushButton;

class KestButton : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString text{};
        std::function<void()> onPressed{};
        double widthFactor = 0.8;
        int height = 35;
        int margin = 4;
    };
    explicit KestButton(Params params, QWidget *parent = nullptr);
    KestButton(const QString &text, std::function<void()> onPressed, QWidget *parent = nullptr);

    void setParams(Params params);
    QPushButton *button() const { return m_button; }
    const Params &params() const { return m_params; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followWindow();

    Params m_params;
    QPushButton *m_button = nullptr;
    QPointer<QWidget> m_window;
};
