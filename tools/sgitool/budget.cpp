#include "sgitool/budget.h"

#include <algorithm>

namespace sgitool {

void MemoryBudget::admit(std::size_t ticket, std::uint64_t bytes) {
    // More than the whole budget counts as just more: it runs alone.
    bytes = std::min(bytes, total_ + 1);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return turn_ == ticket && (running_ == 0 || held_ + bytes <= total_); });
    ++turn_;
    held_ += bytes;
    ++running_;
    lock.unlock();
    changed_.notify_all(); // the next ticket's turn
}

void MemoryBudget::release(std::uint64_t bytes) {
    bytes = std::min(bytes, total_ + 1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= std::min(bytes, held_);
        --running_;
    }
    changed_.notify_all();
}

} // namespace sgitool
