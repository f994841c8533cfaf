// The interleaving and extraction kernels, every variant the module can
// pick (SSE2 always, SSSE3 where this processor has it), against the plain
// loops their contracts state: widths around the sixteen-pixel steps, the
// first plane in place in the row as the loader keeps it, and nothing
// written outside what each kernel may touch.
#include <fstream>
#include <random>
#include <sstream>

#include "cpu.h"
#include "planes.h"
#include "support.h"

using namespace testing_support;

namespace {

constexpr std::uint8_t kGuard = 0xC3;

std::vector<bool> variants() {
    std::vector<bool> v{false};
    if (sgi::hasSsse3()) v.push_back(true);
    return v;
}

Bytes randomBytes(std::mt19937 &rng, std::size_t n) {
    Bytes b(n);
    for (auto &v : b) v = static_cast<std::uint8_t>(rng());
    return b;
}

TEST(Interleave3, EveryVariantAsThePlainLoop) {
    std::mt19937 rng(3);
    for (const bool ssse3 : variants()) {
        const sgi::Interleave3 interleave = sgi::pickInterleave3(ssse3);
        for (std::uint32_t width = 0; width <= 70; ++width) {
            const Bytes c0 = randomBytes(rng, width), c1 = randomBytes(rng, width),
                        c2 = randomBytes(rng, width);
            Bytes expected(3 * width);
            for (std::uint32_t x = 0; x < width; ++x) {
                expected[3 * x] = c0[x];
                expected[3 * x + 1] = c1[x];
                expected[3 * x + 2] = c2[x];
            }
            // Apart, and with c0 in the top third of the row (R2); a guard
            // after the row either way.
            for (const bool inPlace : {false, true}) {
                Bytes row(3 * width + 16, kGuard);
                const std::uint8_t *first = c0.data();
                if (inPlace) {
                    std::copy(c0.begin(), c0.end(), row.begin() + 2 * width);
                    first = row.data() + 2 * width;
                }
                interleave(row.data(), first, c1.data(), c2.data(), width);
                ASSERT_EQ(Bytes(row.begin(), row.begin() + 3 * width), expected)
                    << "ssse3 " << ssse3 << ", width " << width << ", in place " << inPlace;
                EXPECT_EQ(Bytes(row.begin() + 3 * width, row.end()), Bytes(16, kGuard));
            }
        }
    }
}

TEST(Extract, EveryVariantAsThePlainLoop) {
    std::mt19937 rng(4);
    for (const bool ssse3 : variants()) {
        for (const std::int32_t channels : {3, 4}) {
            const sgi::Extract extract = sgi::pickExtract(channels, ssse3);
            ASSERT_NE(extract, nullptr);
            for (std::uint32_t width = 0; width <= 70; ++width) {
                const Bytes row = randomBytes(rng, width * channels);
                for (std::int32_t c = 0; c < channels; ++c) {
                    Bytes plane(width + 16, kGuard);
                    extract(row.data(), c, width, plane.data());
                    for (std::uint32_t x = 0; x < width; ++x)
                        ASSERT_EQ(plane[x], row[x * channels + c])
                            << "ssse3 " << ssse3 << ", channels " << channels << ", width "
                            << width << ", channel " << c << ", pixel " << x;
                    EXPECT_EQ(Bytes(plane.begin() + width, plane.end()), Bytes(16, kGuard));
                }
            }
        }
    }
    EXPECT_EQ(sgi::pickExtract(1, false), nullptr);
}

#ifdef __linux__
// The module's answer is the kernel's: a wrong bit would send processors
// without SSSE3 into an illegal instruction, or leave the SSSE3 kernels
// unused everywhere.
TEST(Cpu, HasSsse3AsTheKernelSays) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    if (line.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
    std::istringstream flags(line.substr(line.find(':') + 1));
    bool listed = false;
    for (std::string flag; flags >> flag;) listed |= flag == "ssse3";
    EXPECT_EQ(sgi::hasSsse3(), listed);
}
#endif

} // namespace
