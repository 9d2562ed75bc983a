// The find field above the message list: a text field, the switch that
// shows only the marked messages (with how many are marked), the count of
// rows shown ("n / N 件") and a close button. Esc closes it (the main
// window sees to that wherever the focus is).
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

class CFindBar : public QWidget {
    Q_OBJECT

public:
    explicit CFindBar(QWidget* parent = nullptr);

    // Shows the bar and puts the cursor into the field, its text selected.
    void Open();
    // Shows the bar and leaves the focus where it is.
    void Reveal();
    // Empties the field, switches the marked-only choice off and hides the
    // bar; tells Closed.
    void Close();
    // The rows shown and all rows.
    void SetCount(int shown, int total);
    // The number of marked messages, shown beside the marked-only switch.
    void SetMarkedCount(int marked);
    void SetMarkedOnly(bool on);
    bool IsMarkedOnly() const;

    QLineEdit* Field() const { return m_pField; }
    QCheckBox* MarkedOnlySwitch() const { return m_pMarkedOnly; }
    QString CountText() const;

signals:
    void TextChanged(const QString& text);
    void MarkedOnlyChanged(bool on);
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_pField;
    QCheckBox* m_pMarkedOnly;
    QLabel* m_pCount;
};
