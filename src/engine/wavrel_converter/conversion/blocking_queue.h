#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

namespace wavrel::converter {

// Hands values from any number of producing threads to a consumer that waits for them.
template <typename T> class BlockingQueue {
public:
    void push(T value) {
        {
            std::scoped_lock lock(mutex_);
            values_.push_back(std::move(value));
        }
        ready_.notify_one();
    }

    // Waits until a value is there and takes the oldest.
    T pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !values_.empty(); });
        T value = std::move(values_.front());
        values_.pop_front();
        return value;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> values_;
};

} // namespace wavrel::converter
