// The find field above the message list: a text field, the count of rows
// shown ("n / N 件") and a close button. Esc in the field closes it.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

class CFindBar : public QWidget {
    Q_OBJECT

public:
    explicit CFindBar(QWidget* parent = nullptr);

    // Shows the bar and puts the cursor into the field, its text selected.
    void Open();
    // Empties the field and hides the bar; tells Closed.
    void Close();
    // The rows shown and all rows.
    void SetCount(int shown, int total);

    QLineEdit* Field() const { return m_pField; }
    QString CountText() const;

signals:
    void TextChanged(const QString& text);
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_pField;
    QLabel* m_pCount;
};
