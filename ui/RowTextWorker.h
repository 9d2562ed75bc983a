// Threads (a few, as the machine has cores) that make what the list sorts
// and finds by, for rows whose
// messages have just been listed: the sender and subject as the list shows
// them and in their folded form, the date as a point in time, and the
// sender's address (for marking the messages of one sender). Decoding
// 100,000 senders and subjects takes the better part of a second; done
// here, beside the pass that lists them, it no longer waits for the window
// to be idle, and a sort or find after the listing finds it done.
//
// The threads see only copies of the raw fields, never the table: the
// window copies a row's fields when it hands the row over, and takes the
// results back when it likes (Take). Restart forgets every row given and
// every result not taken, also those made meanwhile from rows given
// before it: a rebuilt list numbers its rows anew.
#pragma once

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CMailHeader;

class CRowTextWorker {
public:
    // What the thread is given of a row.
    struct Fields {
        int row = 0;
        std::string from;
        std::string subject;
        std::string date;
        // The charset the message declares, looked up only when the sender
        // or subject holds raw 8-bit text (the only text it is read for).
        std::string charset;
    };
    // What it gives back.
    struct Made {
        int row = 0;
        QString sender;
        QString senderFolded;
        QString subject;
        QString subjectFolded;
        std::optional<int64_t> date;  // none: the date does not parse
        std::string senderAddress;    // SenderAddress of the raw From
    };

    CRowTextWorker();
    ~CRowTextWorker();
    CRowTextWorker(const CRowTextWorker&) = delete;
    CRowTextWorker& operator=(const CRowTextWorker&) = delete;

    // The fields of record, as row.
    static Fields FieldsOf(int row, const CMailHeader& record);
    // What a thread makes of fields (the threads' own work, on any thread).
    static Made MakeRow(const Fields& fields);

    void Give(std::vector<Fields> rows);
    // Up to most of the results made and not taken yet, in no particular
    // order.
    std::vector<Made> Take(size_t most);
    // Rows given whose results have not been taken yet.
    int Outstanding() const;
    void Restart();

private:
    void Run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Fields> m_queue;
    std::vector<Made> m_made;
    int m_nWorking = 0;         // rows taken off the queue, not yet in m_made
    uint64_t m_generation = 0;  // counts the restarts
    bool m_bStop = false;
    std::vector<std::thread> m_threads;  // last: started once everything else is there
};
