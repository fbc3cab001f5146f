#pragma once

#include <QMutex>
#include <QWaitCondition>
#include <deque>

namespace wavrel::converter {

// Hands values from any number of producing threads to a consumer that waits for them.
template <typename T> class BlockingQueue {
public:
    void push(T value) {
        {
            QMutexLocker lock(&mutex_);
            values_.push_back(std::move(value));
        }
        ready_.wakeOne();
    }

    // Waits until a value is there and takes the oldest.
    T pop() {
        QMutexLocker lock(&mutex_);
        while (values_.empty()) {
            ready_.wait(&mutex_);
        }
        T value = std::move(values_.front());
        values_.pop_front();
        return value;
    }

private:
    QMutex mutex_;
    QWaitCondition ready_;
    std::deque<T> values_;
};

} // namespace wavrel::converter
