// The step-by-step reference of the run-length row encoders, which the
// tests hold the encoders of one- and two-byte samples to.
#ifndef SGI_TESTS_RLE_REFERENCE_H
#define SGI_TESTS_RLE_REFERENCE_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace testing_support {

// The reference: the encoder as a single pass over the row with a lookahead
// of two samples, a literal buffer of n samples and a pending run count,
// step by step, with no shortcut, over one- or two-byte samples (Sample):
// its output is a list of elements, headers and samples alike. The
// production encoders must agree with it to the element.
template <typename Sample>
std::vector<Sample> referenceEncode(const std::vector<Sample> &p) {
    const std::size_t n = p.size();
    std::vector<Sample> out, literals;
    if (n == 0) return out;
    // Bytes past the end exist for no comparison.
    auto at = [&](std::size_t k) { return k < n ? long{p[k]} : -1L; };
    auto emitRun = [&](std::size_t count, Sample value) {
        out.push_back(static_cast<Sample>(count));
        out.push_back(value);
    };
    auto flush = [&] {
        for (std::size_t i = 0; i < literals.size();) {
            std::size_t m = std::min<std::size_t>(127, literals.size() - i);
            out.push_back(static_cast<Sample>(0x80 + m));
            out.insert(out.end(), literals.begin() + i, literals.begin() + i + m);
            i += m;
        }
        literals.clear();
    };
    auto hold = [&](Sample b) {
        literals.push_back(b);
        EXPECT_LE(literals.size(), n) << "the literal buffer holds n samples";
    };

    std::size_t run = 1;
    for (std::size_t pos = 1; pos < n; ++pos) {
        const Sample prev = p[pos - 1], cur = p[pos];
        if (cur == prev) {
            if (run == 127) {
                emitRun(127, prev);
                run = 0;
                if (at(pos + 1) != cur) hold(cur);
            }
            ++run;
            continue;
        }
        auto pairToLiterals = [&] {
            if (!literals.empty()) {
                hold(prev);
            } else {
                hold(p[pos - 2]);
                hold(p[pos - 1]);
            }
            run = 1;
        };
        if (pos == 1) {
            if (at(2) != cur) {
                hold(p[0]);
                hold(p[1]);
            } else {
                emitRun(1, p[0]);
                run = 1;
            }
        } else if (n - pos <= 2) {
            if (run == 2) pairToLiterals();
            hold(cur);
        } else if (at(pos + 1) == cur && at(pos + 2) == cur) {
            if (!literals.empty()) {
                if (run == 2) hold(prev);
                flush();
                run = 1;
            }
        } else {
            if (run == 2) pairToLiterals();
            hold(cur);
        }
        if (run > 2 || (run == 2 && literals.empty())) {
            emitRun(run, prev);
            run = 1;
        }
    }
    if (!literals.empty()) {
        if (run == 2) hold(p[n - 1]);
        flush();
    } else if (run >= 2) {
        emitRun(run, p[n - 1]);
    } else if (n == 1) {
        emitRun(1, p[0]); // a one-byte row: the byte as a run of one
    }
    return out;
}

} // namespace testing_support

#endif
