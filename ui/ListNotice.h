// The note above the message list that stays while the list is not the
// whole mailbox: a listing that was stopped (or failed) part of the way
// shows its rows, and this says how far it got, until the next listing.
#pragma once

#include <QLabel>

class CListNotice : public QLabel {
    Q_OBJECT

public:
    explicit CListNotice(QWidget* parent = nullptr);

    // records rows listed of messages on the server: shown while records is
    // below messages, hidden otherwise.
    void Show(int records, int messages);
};
