// The memory a batch's jobs may hold at once, and the gate that admits
// them against it (batch.h's runBatch).
//
// sgitool is a 32-bit process: what limits a batch of large pictures is its
// address space, whose free parts a large picture needs in one piece, not
// the machine's memory. The budget is what the jobs running at once may
// hold together, each job counted as its input's header foretells
// (job_memory.h), so that a batch at any -j fails for lack of memory no
// more than at -j 1:
//
//   Linux: 2 GiB. A 32-bit process has 4 GiB under a 64-bit kernel (six
//     12000 x 12000 RGBA pictures of 576 MiB fitted at once, the seventh
//     did not) and 3 GiB under a 32-bit one; half and two thirds of that
//     leave room for the program, its libraries, the stacks of its threads
//     (8 MiB each) and the holes between blocks.
//   Windows: 960 MiB. sgitool.exe is not large-address-aware, so it has
//     2 GiB, and the system's and the runtime's libraries split the free
//     space: under Wine its largest free pieces are about 600, 500 and 500
//     MiB (one picture of 576 MiB fitted, not two; three of 461 MiB
//     fitted), so two jobs of up to half the budget each find room.
#ifndef SGITOOL_SGITOOL_BUDGET_H
#define SGITOOL_SGITOOL_BUDGET_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace sgitool {

#ifdef _WIN32
constexpr std::uint64_t kBatchMemory = std::uint64_t{960} << 20;
#else
constexpr std::uint64_t kBatchMemory = std::uint64_t{2} << 30;
#endif

// Admits the jobs of a batch in the order they were taken (ticket 0, 1,
// 2, ... each once), each once what it holds fits what is left of the
// budget; a job that exceeds the whole budget is admitted when no other
// runs, and runs alone. A later job never goes before an earlier one, so
// that a large one is not kept waiting by small ones. Safe for threads.
class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t total) : total_(total) {}

    // Waits until the job of `ticket`, which holds `bytes`, may run; every
    // admitted job is given back by release() with the same bytes.
    void admit(std::size_t ticket, std::uint64_t bytes);
    void release(std::uint64_t bytes);

private:
    const std::uint64_t total_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t turn_ = 0; // the ticket admitted next
    std::uint64_t held_ = 0;
    int running_ = 0;
};

} // namespace sgitool

#endif
