// Checks arbitrary bytes as `sgitool check` does (sgi_check.h, from
// memory), probes and loads them through the codec as a host does (the
// input as a memory-backed file, through the stand-in kernel), and walks
// them as one stored run-length row (sgi_rows.h).
//
// Besides the sanitizers' own checks it traps when
//   - the findings are out of order, or a finding's count, places and line
//     disagree (count >= places counted >= places kept, at most five kept);
//   - the verdict line, or the JSON object, is not exactly one line;
//   - the check foretells the module otherwise than it does: the module
//     refuses the file while no finding and no limit of the module's that
//     the check knows explains it, or loads a file that a finding or such
//     a limit says it refuses, or loads it without every row;
//   - the row walk counts other samples than the codec's decoder produces,
//     or the walk in pieces (as long rows are walked) ends otherwise than
//     the walk of the whole row.
#include <cstdio>
#include <cstring>


#include "check.h"
#include "input_file.h"
#include "check/check_findings.h"
#include "check/check_report.h"
#include "filter.h"
#include "host_test.h"
#include "rle_decode.h"
#include "check/sgi_check.h"
#include "sgi_host_kernel.h"
#include "formats/sgi_rows.h"

namespace {

constexpr char kFuzzerName[] = "check_fuzzer";

FuzzInputFile input;

std::uint32_t hashOf(const std::uint8_t *data, std::size_t size) {
    std::uint32_t h = 2166136261u; // FNV-1a
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

std::int32_t SGI_CALL countRow(void *userData, BitmapDesc *, const std::uint8_t *, std::int32_t, std::int32_t,
                               std::int32_t, void *) {
    ++*static_cast<std::int64_t *>(userData);
    return 1;
}

// The module's verdict as checkFile() takes it, from the codec linked in.
sgitool::ModuleVerdict moduleVerdict() {
    sgitool::ModuleVerdict verdict;
    verdict.ran = true;
    ImageFileInfo info{};
    const std::int32_t handle = hostFileOpen(input.path(), HOST_O_BINARY, HOST_S_IREAD);
    CHECK(handle >= 0);
    FilterInfoArgs probeArgs{};
    probeArgs.fileHandle = handle;
    probeArgs.info = &info;
    verdict.status = sgi::probe(&probeArgs);
    hostFileClose(handle);
    if (verdict.status != STATUS_OK) return verdict;
    verdict.loaded = true;
    verdict.height = info.height;
    BitmapDesc desc{};
    desc.width = info.width;
    desc.height = info.height;
    desc.bitsPerPixel = info.bitsPerPixel;
    FilterLoadArgs loadArgs{};
    loadArgs.fileName = input.path();
    loadArgs.bitmap = &desc;
    loadArgs.rowCallback = countRow;
    loadArgs.userData = &verdict.rows;
    verdict.status = sgi::load(&loadArgs);
    return verdict;
}

void checkFindings(const sgitool::SgiCheck &check) {
    for (std::size_t i = 0; i < check.findings.size(); ++i) {
        const sgitool::Finding &f = check.findings[i];
        CHECK(f.count >= f.sites && f.sites >= f.places.size() && !f.places.empty());
        CHECK(f.places.size() <= sgitool::kPlacesKept && !f.text.empty());
        if (i > 0) {
            const sgitool::Finding &before = check.findings[i - 1];
            const auto rank = [](const sgitool::Finding &x) { return 2 - static_cast<int>(sgitool::codeInfo(x.code).severity); };
            CHECK(rank(before) < rank(f) || (rank(before) == rank(f) && before.code < f.code));
        }
    }
    const std::string line = sgitool::checkLines("fuzz", check, false);
    CHECK(!line.empty() && line.find('\n') == line.size() - 1);
    const std::string json = sgitool::checkJson("fuzz", check);
    CHECK(json.find('\n') == json.size() - 1);
    for (char ch : json.substr(0, json.size() - 1)) CHECK(static_cast<unsigned char>(ch) >= 0x20);
}

void walkAsRow(const std::uint8_t *data, std::size_t size, std::uint32_t hash) {
    const int element = hash & 1 ? 2 : 1;
    const sgitool::RowLimits limits{hash >> 1 & 0x3FF, element, hash >> 11 & 0x3F, 0x40 + (hash >> 17 & 0xFF)};
    const std::span<const std::uint8_t> row(data, size);
    const sgitool::RowFacts whole = sgitool::walkRow(row, limits);
    if (element == 1) {
        // Room for every sample the row can give: 127 from two bytes.
        std::vector<std::uint8_t> decoded(64 * size + 1);
        CHECK(sgi::decodeRleRow(row, decoded) == whole.samples);
    }
    sgitool::RowWalk walk(limits);
    const std::size_t piece = sgitool::kMaxPacketBytes + (hash >> 25);
    for (std::size_t at = 0;;) {
        const std::size_t n = std::min(piece, size - at);
        const bool last = n == size - at;
        const std::size_t used = walk.take(row.subspan(at, n), last);
        if (last) break;
        CHECK(used > 0);
        at += used;
    }
    const sgitool::RowFacts &f = walk.facts();
    CHECK(f.samples == whole.samples && f.terminated == whole.terminated && f.cut == whole.cut &&
          f.cutAt == whole.cutAt && f.cutBy == whole.cutBy && f.zeroInside == whole.zeroInside &&
          f.zeroAt == whole.zeroAt && f.outOfRange == whole.outOfRange && f.firstOutAt == whole.firstOutAt);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    CHECK(input.make("sgi-check-fuzz-input"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    walkAsRow(data, size, hashOf(data, size));

    sgitool::MemorySource source(std::span<const std::uint8_t>(data, size));
    sgitool::SgiCheck check = sgitool::checkSgi(source);
    // An empty file never reaches the module.
    if (size == 0) return 0;
    CHECK(input.hold(data, size));
    hostTestReset();
    const sgitool::ModuleVerdict verdict = moduleVerdict();
    const bool foretold = check.refusalExplained() || !check.moduleLimit.empty();
    CHECK(foretold == (verdict.status != STATUS_OK));
    if (verdict.status == STATUS_OK) CHECK(verdict.rows == (verdict.height > 0 ? verdict.height : 0));
    sgitool::addModuleVerdict(check, verdict);
    checkFindings(check);
    return 0;
}
