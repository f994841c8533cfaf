// The module, the stand-in host and the tool code that sgitool runs on its
// batch threads, called from eight threads at once: every file saved and
// every picture loaded must be the same as when one thread does the work
// alone. Run under valgrind's helgrind too (see CMakeLists.txt), which
// names any access to shared memory that no lock or atomic orders.
#include <atomic>
#include <thread>

#include "sgitool/batch.h"
#include "files/output_file.h"
#include "formats/image_rows.h"
#include "formats/netpbm.h"
#include "formats/png.h"
#include "support.h"

using namespace testing_support;

namespace {

constexpr int kThreads = 8;

// Pictures of every depth and storage kind, of sizes that differ, so that
// the threads' calls overlap in every phase.
struct Job {
    std::int32_t width, height, bits, format;
};

std::vector<Job> jobs() {
    std::vector<Job> list;
    const std::int32_t bits[] = {8, 24, 32};
    for (int i = 0; i < 16; ++i)
        list.push_back({17 + 9 * i, 31 - i, bits[i % 3], i % 2 ? SGI_RLE_FORMAT_ID : SGI_VERBATIM_FORMAT_ID});
    return list;
}

// A picture with runs and noise, so that both packet kinds are written.
toolkit::Bitmap picture(const Job &job, std::uint32_t seed) {
    toolkit::Bitmap b = toolkit::Bitmap::make(job.width, job.height, job.bits, ROWS_BOTTOM_UP);
    for (std::size_t i = 0; i < b.pixels.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        b.pixels[i] = (i / 7) % 3 == 0 ? static_cast<std::uint8_t>(seed >> 24) : static_cast<std::uint8_t>(i / 50);
    }
    return b;
}

// What one job leaves: the SGI file saved from a PAM through the netpbm row
// reader, the same picture saved from a bitmap, the pixels loaded back, and
// the PNG written from them.
struct Outcome {
    Bytes fromRows, fromBitmap, loaded, png;
    std::int32_t status = 0;
    std::string failure;
};

Outcome runJob(const Job &job, int index, const std::string &tag) {
    Outcome out;
    const std::string base = tempPath(tag + std::to_string(index));
    toolkit::Bitmap b = picture(job, static_cast<std::uint32_t>(index + 1));

    const std::string pam = base + ".pam";
    {
        sgitool::OutputFile file;
        std::string error;
        const int channels = job.bits / 8;
        const std::string header = sgitool::netpbmHeader(sgitool::FileKind::Pam, job.width, job.height, channels);
        bool ok = file.create(pam, &error) && file.write(header.data(), header.size());
        for (std::int32_t y = 0; ok && y < job.height; ++y) ok = file.write(b.row(b.rowFromTop(y)), b.stride());
        if (!ok || !file.commit(&error)) {
            out.failure = "PAM: " + error;
            return out;
        }
    }

    std::string error;
    auto rows = sgitool::openImageRows(pam, &error);
    if (!rows) {
        out.failure = "rows: " + error;
        return out;
    }
    const std::string fromRows = base + "-rows.sgi", fromBitmap = base + "-bitmap.sgi";
    out.status = toolkit::saveRows(module(), fromRows.c_str(), rows->desc(), job.bits, job.format, rows->source());
    if (out.status != STATUS_OK) return out;
    out.status = toolkit::saveBitmap(module(), fromBitmap.c_str(), b, job.bits, job.format);
    if (out.status != STATUS_OK) return out;

    toolkit::Bitmap loaded;
    out.status = toolkit::loadBitmap(module(), fromRows.c_str(), loaded, 0);
    if (out.status != STATUS_OK) return out;
    const std::string png = base + ".png";
    if (!sgitool::writePngFile(png, loaded.desc.width, loaded.desc.height, loaded.channels(),
                               loaded.pixels.data(), false, &error)) {
        out.failure = "PNG: " + error;
        return out;
    }
    out.fromRows = readFile(fromRows);
    out.fromBitmap = readFile(fromBitmap);
    out.loaded = loaded.pixels;
    out.png = readFile(png);
    return out;
}

void expectSame(const std::vector<Outcome> &alone, const std::vector<Outcome> &together) {
    ASSERT_EQ(alone.size(), together.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
        SCOPED_TRACE("job " + std::to_string(i));
        EXPECT_EQ(together[i].failure, "");
        EXPECT_EQ(together[i].status, STATUS_OK);
        EXPECT_EQ(together[i].fromRows, alone[i].fromRows);
        EXPECT_EQ(together[i].fromBitmap, alone[i].fromBitmap);
        EXPECT_EQ(together[i].loaded, alone[i].loaded);
        EXPECT_EQ(together[i].png, alone[i].png);
    }
}

std::vector<Outcome> alone(const std::vector<Job> &list) {
    std::vector<Outcome> outcomes;
    for (std::size_t i = 0; i < list.size(); ++i) {
        outcomes.push_back(runJob(list[i], static_cast<int>(i), "alone"));
        EXPECT_EQ(outcomes.back().failure, "");
        EXPECT_EQ(outcomes.back().status, STATUS_OK);
        // Saved from rows or from a bitmap, the file is the same.
        EXPECT_EQ(outcomes.back().fromRows, outcomes.back().fromBitmap);
    }
    return outcomes;
}

TEST(Concurrency, EightThreadsLoadAndSaveAsOneDoes) {
    const std::vector<Job> list = jobs();
    const std::vector<Outcome> reference = alone(list);

    // All threads start together and take the jobs in turn.
    std::vector<Outcome> together(list.size());
    std::atomic<int> ready{0};
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (std::size_t i; (i = next.fetch_add(1)) < list.size();)
                together[i] = runJob(list[i], static_cast<int>(i), "together");
        });
    for (std::thread &t : threads) t.join();
    expectSame(reference, together);
    EXPECT_NOTHING_LEFT();
}

TEST(Concurrency, TheBatchRunnerOnEightThreadsDoesEveryJobOnce) {
    const std::vector<Job> list = jobs();
    const std::vector<Outcome> reference = alone(list);
    sgitool::BatchPlan plan;
    plan.items.resize(list.size());
    for (std::size_t i = 0; i < plan.items.size(); ++i) plan.items[i].input = std::to_string(i);
    std::vector<Outcome> together(list.size());
    std::vector<std::atomic<int>> runs(list.size());
    const sgitool::BatchOutcome outcome =
        sgitool::runBatch("concurrency_test", plan, kThreads, [&](const sgitool::BatchItem &item, const sgitool::Note &, std::string *) {
            const std::size_t i = std::stoul(item.input);
            ++runs[i];
            together[i] = runJob(list[i], static_cast<int>(i), "batch");
            return together[i].failure.empty() && together[i].status == STATUS_OK;
        });
    EXPECT_EQ(outcome.converted, static_cast<int>(list.size()));
    EXPECT_EQ(outcome.failed, 0);
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
    expectSame(reference, together);
    EXPECT_NOTHING_LEFT();
}

} // namespace
