// The batch runner's memory budget: the jobs running at once never hold
// more than it together, a job that exceeds it runs alone, and every job
// runs once, on many threads at random moments; and what load and save
// foretell from a header covers what the conversion holds.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sgitool/batch.h"
#include "sgitool/job_memory.h"

namespace {

constexpr std::uint64_t kBudget = 1000;

// What the jobs of a batch did: how many ran at once, with what together.
struct Watch {
    std::mutex mutex;
    int running = 0;
    std::uint64_t held = 0;
    std::vector<int> runs;
    std::vector<std::string> faults;

    void begin(std::size_t i, std::uint64_t bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        ++running;
        held += bytes;
        ++runs[i];
        if (running > 1 && held > kBudget)
            faults.push_back("job " + std::to_string(i) + " made " + std::to_string(held) + " bytes held by " +
                             std::to_string(running) + " jobs");
        if (running > 1 && bytes > kBudget)
            faults.push_back("job " + std::to_string(i) + ", over the budget, ran beside another");
    }
    void end(std::uint64_t bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        held -= bytes;
    }
};

// Runs a batch of jobs that hold `sizes` on `threads` threads, each job
// taking a random moment; what it saw.
void runJobs(const std::vector<std::uint64_t> &sizes, int threads, std::uint32_t seed, Watch &watch) {
    sgitool::BatchPlan plan;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        sgitool::BatchItem item;
        item.input = std::to_string(i);
        plan.items.push_back(item);
    }
    watch.runs.assign(sizes.size(), 0);
    sgitool::BatchSettings settings;
    settings.threads = threads;
    settings.budget = kBudget;
    settings.quiet = true;
    settings.memory = [&](const sgitool::BatchItem &item) { return sizes[std::stoul(item.input)]; };
    std::atomic<std::uint32_t> state{seed};
    const sgitool::BatchOutcome outcome = sgitool::runBatch(
        "batch_budget_test", plan, settings,
        [&](const sgitool::BatchItem &item, const sgitool::Note &, std::string *) {
            const std::size_t i = std::stoul(item.input);
            watch.begin(i, sizes[i]);
            const std::uint32_t r = state.fetch_add(0x9E3779B9u) * 2654435761u;
            std::this_thread::sleep_for(std::chrono::microseconds(r % 400));
            watch.end(sizes[i]);
            return true;
        });
    EXPECT_EQ(outcome.converted, static_cast<int>(sizes.size()));
    EXPECT_EQ(outcome.failed, 0);
}

TEST(BatchBudget, JobsRunningAtOnceNeverHoldMoreThanTheBudget) {
    for (std::uint32_t run = 0; run < 40; ++run) {
        std::mt19937 random(run);
        std::vector<std::uint64_t> sizes(150);
        // Mostly small jobs, some of half the budget, a few over it.
        for (std::uint64_t &size : sizes) {
            const unsigned kind = random() % 10;
            size = kind < 6 ? random() % 100 : kind < 9 ? 300 + random() % 300 : kBudget + random() % kBudget;
        }
        Watch watch;
        runJobs(sizes, 1 + static_cast<int>(run % 12), run, watch);
        for (const std::string &fault : watch.faults) ADD_FAILURE() << "run " << run << ": " << fault;
        for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(watch.runs[i], 1) << "run " << run << ", job " << i;
        EXPECT_EQ(watch.running, 0);
    }
}

TEST(BatchBudget, JobsThatEachFitRunSideBySide) {
    // Eight jobs of an eighth of the budget on eight threads, each long
    // enough for the others to start: they all run at once.
    const std::vector<std::uint64_t> sizes(8, kBudget / 8);
    sgitool::BatchPlan plan;
    plan.items.resize(sizes.size());
    sgitool::BatchSettings settings;
    settings.threads = 8;
    settings.budget = kBudget;
    settings.quiet = true;
    settings.memory = [&](const sgitool::BatchItem &) { return kBudget / 8; };
    std::atomic<int> waiting{0};
    const sgitool::BatchOutcome outcome =
        sgitool::runBatch("batch_budget_test", plan, settings, [&](const sgitool::BatchItem &, const sgitool::Note &, std::string *) {
            // Each waits for all eight to be under way; a budget that held
            // one back would keep them waiting until the deadline.
            ++waiting;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (waiting < 8 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return waiting == 8;
        });
    EXPECT_EQ(outcome.converted, 8);
}

TEST(BatchBudget, AnEstimateThatFailsRunsItsJobAlone) {
    sgitool::BatchPlan plan;
    plan.items.resize(6);
    for (std::size_t i = 0; i < plan.items.size(); ++i) plan.items[i].input = std::to_string(i);
    sgitool::BatchSettings settings;
    settings.threads = 6;
    settings.budget = kBudget;
    settings.quiet = true;
    settings.memory = [](const sgitool::BatchItem &item) -> std::uint64_t {
        if (item.input == "2") throw std::runtime_error("no estimate");
        return 1;
    };
    Watch watch;
    watch.runs.assign(6, 0);
    const sgitool::BatchOutcome outcome =
        sgitool::runBatch("batch_budget_test", plan, settings, [&](const sgitool::BatchItem &item, const sgitool::Note &, std::string *) {
            const std::size_t i = std::stoul(item.input);
            const std::uint64_t bytes = i == 2 ? kBudget + 1 : 1;
            watch.begin(i, bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            watch.end(bytes);
            return true;
        });
    EXPECT_EQ(outcome.converted, 6);
    for (const std::string &fault : watch.faults) ADD_FAILURE() << fault;
}

// ---- the estimates ----

std::string writeFile(const std::string &name, const std::string &bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
    return name;
}

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string le16(std::uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(v) + le16(v >> 16); }

// The header of an RGBA PNG file of w x h (what follows is never read).
std::string pngHeader(std::uint32_t w, std::uint32_t h, char colour) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) + std::string{8, colour} +
           std::string(3, '\0') + be32(0);
}

// An SGI header of w x h x channels, run-length.
std::string sgiHeader(std::uint16_t w, std::uint16_t h, std::uint16_t channels) {
    std::string b(512, '\0');
    const std::uint16_t fields[] = {474, 0x0101, 3, w, h, channels};
    for (int i = 0; i < 6; ++i) {
        b[2 * i] = static_cast<char>(fields[i] >> 8);
        b[2 * i + 1] = static_cast<char>(fields[i]);
    }
    b[2] = 1, b[3] = 1;
    b[19] = static_cast<char>(255); // maximum 255
    return b;
}

TEST(BatchBudget, EstimatesCoverThePictureAndTheFile) {
    const std::uint64_t mib = std::uint64_t{1} << 20;
    // Save: the picture decoded whole, grey with alpha and a palette too.
    const std::uint64_t rgba = std::uint64_t{12000} * 12000 * 4;
    EXPECT_GE(sgitool::saveMemory(writeFile("budget-rgba.png", pngHeader(12000, 12000, 6))), rgba);
    EXPECT_GE(sgitool::saveMemory(writeFile("budget-palette.png", pngHeader(9000, 7000, 3))),
              std::uint64_t{9000} * 7000 * 4);
    EXPECT_GE(sgitool::saveMemory(writeFile("budget-grey-alpha.png", pngHeader(9000, 7000, 4))),
              std::uint64_t{9000} * 7000 * 2);
    // JPEG: the frame header after an APP segment; progressive holds its
    // coefficients too.
    const std::string app = std::string("\xFF\xE0", 2) + std::string("\x00\x10", 2) + std::string(14, 'a');
    const auto sof = [](char marker) {
        return std::string("\xFF", 1) + marker + std::string("\x00\x11\x08", 3) + std::string("\x1F\x40\x2E\xE0\x03", 5) +
               std::string(9, '\0');
    };
    const std::uint64_t jpeg = std::uint64_t{8000} * 12000 * 3;
    EXPECT_GE(sgitool::saveMemory(writeFile("budget.jpg", std::string("\xFF\xD8", 2) + app + sof('\xC0'))), jpeg);
    EXPECT_GE(sgitool::saveMemory(writeFile("budget-progressive.jpg", std::string("\xFF\xD8", 2) + app + sof('\xC2'))),
              3 * jpeg);
    // BMP (a top-down one's height is negative) and TGA, in four channels.
    const std::string bmp = "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(10000) + le32(static_cast<std::uint32_t>(-9000)) +
                            le16(1) + le16(24) + std::string(24, '\0');
    EXPECT_GE(sgitool::saveMemory(writeFile("budget.bmp", bmp)), std::uint64_t{10000} * 9000 * 3);
    const std::string tga = std::string("\0\0\2", 3) + std::string(9, '\0') + le16(11000) + le16(9000) + "\x20\x08";
    EXPECT_GE(sgitool::saveMemory(writeFile("budget.tga", tga)), std::uint64_t{11000} * 9000 * 4);
    // An SGI input is loaded whole through the module before it is saved.
    EXPECT_GE(sgitool::saveMemory(writeFile("budget-in.sgi", sgiHeader(12000, 12000, 4))), rgba);

    // Load: to PNG the picture and the pieces deflated beside it; to PAM
    // the rows stream.
    const std::string sgi = writeFile("budget.sgi", sgiHeader(12000, 12000, 4));
    EXPECT_GE(sgitool::loadMemory(sgi, sgitool::FileKind::Png), 2 * rgba);
    EXPECT_LT(sgitool::loadMemory(sgi, sgitool::FileKind::Pam), 64 * mib);

    // Small pictures leave room for many at once; files that cannot be
    // read hold nothing.
    EXPECT_LT(sgitool::saveMemory(writeFile("budget-small.png", pngHeader(64, 64, 6))), sgitool::kBatchMemory / 64);
    EXPECT_LT(sgitool::loadMemory(writeFile("budget-small.sgi", sgiHeader(64, 64, 4)), sgitool::FileKind::Png),
              sgitool::kBatchMemory / 64);
    EXPECT_LT(sgitool::saveMemory("budget-missing.png"), 16 * mib);
    EXPECT_LT(sgitool::loadMemory("budget-missing.sgi", sgitool::FileKind::Png), 16 * mib);
    for (const char *name : {"budget-rgba.png", "budget-palette.png", "budget-grey-alpha.png", "budget.jpg",
                             "budget-progressive.jpg", "budget.bmp", "budget.tga", "budget-in.sgi", "budget.sgi",
                             "budget-small.png", "budget-small.sgi"})
        std::remove(name);
}

} // namespace
