// Vectors of many elements that are no longer needed, destroyed while the
// program is idle, a slice of a few milliseconds at a time: freeing the
// texts of 100,000 rows at once would hold the window for some 150 ms.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CIdleDisposal : public QObject {
public:
    explicit CIdleDisposal(QObject* parent = nullptr) : QObject(parent) {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { DisposeSome(); });
    }

    // Takes items over (leaving the vector empty) and destroys them later.
    template <typename T>
    void Dispose(std::vector<T>& items) {
        if (items.empty()) return;
        auto held = std::make_shared<std::vector<T>>();
        held->swap(items);
        m_jobs.push_back([held] {
            for (int i = 0; i < 1024 && !held->empty(); ++i) held->pop_back();
            return held->empty();
        });
        m_timer.start();
    }

    bool IsIdle() const { return m_jobs.empty(); }

private:
    void DisposeSome() {
        QElapsedTimer slice;
        slice.start();
        while (!m_jobs.empty() && slice.elapsed() < kSliceMs) {
            if (m_jobs.back()()) m_jobs.pop_back();
        }
        if (m_jobs.empty()) m_timer.stop();
    }

    static constexpr qint64 kSliceMs = 4;
    std::vector<std::function<bool()>> m_jobs;
    QTimer m_timer;
};
