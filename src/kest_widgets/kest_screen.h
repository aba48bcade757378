#pragma once
// What every screen is made of: the app bar with its title, a scrolling body column, an optional
// bottom bar, and the scope its actions run in. A screen keeps its values in a state struct and
// brings every widget in line with it in rebuild(); firstShown() runs once, after the first
// frame is drawn.
#include "kest_widgets/kest_task_scope.h"

#include <QWidget>

class KestAppBar;
class KestBottomBar;
class KestContentContainer;
class QVBoxLayout;

class KestScreen : public QWidget {
    Q_OBJECT
public:
    // title: shown in the app bar; objectName: the screen's name in logs and tests.
    KestScreen(const QString &objectName, const QString &title, int sideMargin = 4, QWidget *parent = nullptr);
    ~KestScreen() override;

    KestAppBar *appBar() const { return m_appBar; }
    KestContentContainer *content() const { return m_content; }
    QVBoxLayout *column() const;
    // Created on first use, below the body.
    KestBottomBar *bottomBar();
    KestTaskScope &scope() { return m_scope; }

    // Starts a screen action bound to this screen (see KestTaskScope::launch); an action that
    // takes a KestProgress is an operation holding the overlay.
    void launch(KestTaskScope::Action action, KestTaskScope::Options options = {}) {
        m_scope.launch(std::move(action), std::move(options));
    }
    void launch(KestTaskScope::Operation operation, KestTaskScope::Options options = {}) {
        m_scope.launch(std::move(operation), std::move(options));
    }
    template <typename T>
    QCoro::Task<T> guard(QCoro::Task<T> task) {
        return m_scope.guard(std::move(task));
    }
    template <typename T>
    auto attempt(QCoro::Task<T> task, QString what) {
        return m_scope.attempt(std::move(task), std::move(what));
    }

    virtual void rebuild() {}

protected:
    virtual void firstShown() {}

private:
    KestAppBar *m_appBar = nullptr;
    KestContentContainer *m_content = nullptr;
    KestBottomBar *m_bottomBar = nullptr;
    QVBoxLayout *m_layout = nullptr;
    KestTaskScope m_scope;
};
