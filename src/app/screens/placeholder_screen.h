#pragma once
// A screen whose real content is not built yet: the app bar with its name and a short note, so
// every route of the table can be opened and left.
#include <QWidget>

class KestAppBar;

class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderScreen(const QString &name, QWidget *parent = nullptr);
    QString screenName() const { return m_name; }

protected:
    KestAppBar *appBar() const { return m_appBar; }

private:
    QString m_name;
    KestAppBar *m_appBar = nullptr;
};
