#pragma once
// The open and save file choosers, awaited without a nested event loop. Tests answer the next
// chooser with setNextFileName() instead of opening it: a path, or an empty text for Cancel.
#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

class KestFileDialog {
public:
    KestFileDialog() = delete;

    // The chosen path, or an empty text when the user cancelled.
    static QCoro::Task<QString> getOpenFileName(QWidget *context, QString title, QString dir = {},
                                                QString filter = {});
    static QCoro::Task<QString> getSaveFileName(QWidget *context, QString title, QString suggestedPath = {},
                                                QString filter = {});

    static void setNextFileName(const QString &path) { s_next = path; }
    static bool hasNextFileName() { return s_next.has_value(); }
    // The chooser currently open, or null; lets a test see that one was opened.
    static QWidget *current();

private:
    static QCoro::Task<QString> choose(QWidget *context, QString title, QString path, QString filter, bool save);
    static inline std::optional<QString> s_next;
};
