#pragma once
// A labelled drop-down list. When no entry carries the owner's value, the first entry is shown as
// selected (the owner's value is not changed and nothing is reported). Picking an entry reports
// that entry's value.
#include <QComboBox>
#include <QList>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;

// The part that does not depend on the value type.
class KestDropdownFieldBase : public QWidget {
    Q_OBJECT
public:
    explicit KestDropdownFieldBase(QWidget *parent = nullptr);
    void setLabel(const QString &label);
    QString label() const;
    QComboBox *comboBox() const { return m_combo; }
    // Texts of the entries, in order.
    QStringList itemTexts() const;
    QString currentText() const { return m_combo->currentText(); }
    int currentIndex() const { return m_combo->currentIndex(); }

protected:
    // Replaces the entries and shows `selected` (an index, -1 for the first) without reporting.
    void setEntries(const QStringList &texts, int selected);
    virtual void picked(int index) = 0;

private:
    QLabel *m_label = nullptr;
    QComboBox *m_combo = nullptr;
};

template <typename T>
class KestDropdownButtonFormField : public KestDropdownFieldBase {
public:
    // Items: any list of entries with `value` (T) and `label` (text) members; never empty.
    template <typename Items>
    KestDropdownButtonFormField(const Items &items, T value, const QString &label, std::function<void(T)> onChanged,
                                QWidget *parent = nullptr)
        : KestDropdownFieldBase(parent), m_value(value), m_onChanged(std::move(onChanged)) {
        setLabel(label);
        setItems(items);
    }

    template <typename Items>
    void setItems(const Items &items) {
        m_values.clear();
        QStringList texts;
        for (const auto &item : items) {
            m_values.push_back(item.value);
            texts << item.label;
        }
        setEntries(texts, indexOfValue(m_value));
    }
    void setValue(T value) {
        m_value = value;
        QSignalBlocker block(comboBox());
        comboBox()->setCurrentIndex(std::max(0, indexOfValue(value)));
    }
    T value() const { return m_value; }
    // The value of the entry shown as selected.
    T shownValue() const { return m_values.at(std::max(0, currentIndex())); }
    void setOnChanged(std::function<void(T)> onChanged) { m_onChanged = std::move(onChanged); }

protected:
    void picked(int index) override {
        if (index < 0 || index >= int(m_values.size())) return;
        if (m_onChanged) m_onChanged(m_values[index]);
    }

private:
    int indexOfValue(const T &value) const {
        for (int i = 0; i < int(m_values.size()); ++i)
            if (m_values[i] == value) return i;
        return -1;
    }

    T m_value;
    std::vector<T> m_values;
    std::function<void(T)> m_onChanged;
};
