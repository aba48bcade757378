#pragma once
// The one navigation stack of the window: screens are pushed on top of each other and popped with
// "back". A caller that must act after a screen closes awaits push(), which completes when that
// screen is popped.
#include "kest_widgets/kest_completion.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>
#include <functional>

class QStackedWidget;

class KestNavigator : public QWidget {
    Q_OBJECT
public:
    using RouteBuilder = std::function<QWidget *()>;
    using RouteTable = QList<QPair<QString, RouteBuilder>>;

    explicit KestNavigator(QWidget *parent = nullptr);
    ~KestNavigator() override;

    // The bottom of the stack; it is never popped.
    void setHome(QWidget *home);
    void setRoutes(RouteTable routes);
    bool hasRoute(const QString &name) const;

    // Shows `screen` on top (the navigator takes ownership) and completes when it is popped.
    QCoro::Task<> push(QWidget *screen);
    // Builds the screen of a named route and pushes it; an unknown name raises KestError.
    QCoro::Task<> pushNamed(QString name);

    // Removes the top screen; does nothing when only the home screen is left.
    void pop();
    // The keyboard's back (Esc, Alt+Left): presses the top screen's back button when it shows one
    // and no operation's overlay is up. Whether it went back.
    bool goBack();
    // Removes every screen above the home screen, topmost first.
    void popToFirst();

    int depth() const;
    QWidget *currentScreen() const;
    QWidget *screenAt(int index) const;
    int indexOf(const QWidget *screen) const;

    // The navigator `widget` lives in, or else the window's main navigator (the first one created).
    static KestNavigator *of(const QWidget *widget);

Q_SIGNALS:
    void currentScreenChanged(QWidget *screen);

private:
    struct Entry {
        QPointer<QWidget> screen;
        KestCompletion<bool> popped;
    };
    void removeTop(QList<KestCompletion<bool>> &finished);
    void onScreenDestroyed(QObject *screen);
    void showTop();

    QStackedWidget *m_stack = nullptr;
    QList<Entry> m_entries;
    RouteTable m_routes;
};
