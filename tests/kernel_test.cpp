// The stand-in host kernel: its file services with the runtime's flag and
// mode numbers, memory, the default palette, and the instrumentation the
// other tests lean on (counters and fault injection).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/types.h>
#endif

#include "sgi_host_test.h"
#include "sgi_host_kernel.h"
#include "support.h"

using namespace testing_support;

namespace {

// Create and truncate together mean that a save starts from an empty file whatever stood at the
// path. Read-write, not write-only, lets a test read back through the same handle.
constexpr std::int32_t kSaveFlags = HOST_O_BINARY | HOST_O_CREAT | HOST_O_TRUNC | HOST_O_RDWR; // 0x8302
// No access bit is set, which means read-only, and neither create nor truncate is there, so a load
// of an absent file is a failed open.
constexpr std::int32_t kLoadFlags = HOST_O_BINARY;                                              // 0x8000

// The counters, the peak and armed faults live in the kernel, not in the fixture, so one test
// could upset the next. Clearing them on both sides of a test keeps the order of tests from
// mattering.
class Kernel : public ::testing::Test {
protected:
    void SetUp() override { hostTestReset(); }
    void TearDown() override {
        // A fault that the test left armed is disarmed before the check on what is still held.
        hostTestReset();
        EXPECT_NOTHING_LEFT();
    }
};

// The mode matters just when the open creates the file. A failed open comes back as a negative
// handle, which the callers have to check.
std::int32_t openForSave(const std::string &path) {
    return hostFileOpen(path.c_str(), kSaveFlags, HOST_S_IWRITE);
}
std::int32_t openForLoad(const std::string &path) {
    return hostFileOpen(path.c_str(), kLoadFlags, HOST_S_IREAD);
}

// ---- Flags and modes -----------------------------------------------------

TEST_F(Kernel, SaveFlagsNumbersAreTheRuntimes) {
    // The numbers are spelled out because both constants are built from the header's own names:
    // comparing names with names would still pass if one of the values changed.
    EXPECT_EQ(kSaveFlags, 0x8302);
    EXPECT_EQ(kLoadFlags, 0x8000);
    EXPECT_EQ(HOST_S_IWRITE, 0x0080);
    EXPECT_EQ(HOST_S_IREAD, 0x0100);
}

#ifndef _WIN32
// 0x0080 is "writable" in the runtime's numbering; taken as the POSIX bit of
// the same number (0200, S_IWUSR) it would make a file that not even its
// owner can read. The created file gets 0666 less the umask.
TEST_F(Kernel, CreatedFileGets0666LessUmask) {
    // The three masks give 0644, 0600 and 0666. The last shows that no permission is held back by
    // the kernel itself.
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        // A path for each mask, because the mode counts only when a file is created: a reused file
        // would keep the permissions of the first pass.
        std::string path = tempPath("mode-" + std::to_string(mask));
        // The umask belongs to the whole process. It is put back straight after the open and
        // before the assertion, so that a failed open cannot leave it changed for later tests.
        mode_t old = umask(mask);
        std::int32_t h = openForSave(path);
        umask(old);
        ASSERT_GE(h, 0);
        hostFileClose(h);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask 0777 drops the file type bits that stat returns in the same field.
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "umask " << std::oct << mask;
    }
}
#else
TEST_F(Kernel, CreatedFileIsWritable) {
    std::string path = tempPath("mode");
    std::int32_t h = openForSave(path);
    ASSERT_GE(h, 0);
    hostFileClose(h);
    struct _stat st {};
    ASSERT_EQ(_stat(path.c_str(), &st), 0);
    // On Windows this bit mirrors the read-only attribute, so a file created without write
    // permission would show here.
    EXPECT_NE(st.st_mode & _S_IWRITE, 0);
}
#endif

TEST_F(Kernel, SaveFlagsCreateTruncateAndReadWrite) {
    std::string path = tempPath("rw");
    // Longer than the five bytes written below: without truncation, 95 of these bytes would still
    // follow them.
    writeFile(path, Bytes(100, 0x77));
    std::int32_t h = openForSave(path);
    ASSERT_GE(h, 0);
    // The handle starts at the beginning of the file, not at the end as an appending open would.
    EXPECT_EQ(hostFileSeek(h, 0, HOST_SEEK_CUR), 0);
    const std::uint8_t data[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(hostFileWrite(h, data, 5), 5);
    // The write left the position at 5. From 1, the four bytes that remain are 2, 3, 4 and 5.
    ASSERT_EQ(hostFileSeek(h, 1, HOST_SEEK_SET), 1);
    std::uint8_t back[4] = {};
    EXPECT_EQ(hostFileRead(h, back, 4), 4) << "the save flags open read-write";
    EXPECT_EQ(std::memcmp(back, data + 1, 4), 0);
    hostFileClose(h);
    // Compared after the close, since the kernel may hold small writes back until then.
    EXPECT_EQ(readFile(path), Bytes(data, data + 5)) << "the old 100 bytes are truncated away";
}

TEST_F(Kernel, LoadFlagsOpenReadOnly) {
    std::string path = tempPath("ro");
    // Bytes that a text-mode open would change on Windows: CR LF and ^Z.
    Bytes content = {'a', '\r', '\n', 0x1A, 'b', 0, 0xFF};
    writeFile(path, content);
    std::int32_t h = openForLoad(path);
    ASSERT_GE(h, 0);
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(hostFileRead(h, buffer, static_cast<std::uint32_t>(content.size())),
              static_cast<std::int32_t>(content.size()));
    EXPECT_EQ(Bytes(buffer, buffer + content.size()), content) << "binary: nothing translated";
    // Zero or a negative answer both count as a refusal.
    EXPECT_LT(hostFileWrite(h, buffer, 1), 1) << "a read-only handle takes no write";
    // The end of the file answers 0, not a negative number, so a caller can tell it from a failed
    // read. It also shows that the refused write did not move the position.
    EXPECT_EQ(hostFileRead(h, buffer, 1), 0) << "at the end of the file";
    hostFileClose(h);
    EXPECT_EQ(readFile(path), content);
    EXPECT_LT(openForLoad(tempPath("absent")), 0) << "the load flags do not create";
}

TEST_F(Kernel, SeekPastTheEndThenWriteExtendsTheFile) {
    std::string path = tempPath("extend");
    std::int32_t h = openForSave(path);
    ASSERT_GE(h, 0);
    // The file is still empty here. Seeking past the end is allowed and only moves the position;
    // the write that follows is what makes the file grow.
    EXPECT_EQ(hostFileSeek(h, 1000, HOST_SEEK_SET), 1000);
    const std::uint8_t tail[] = {9, 8, 7};
    EXPECT_EQ(hostFileWrite(h, tail, 3), 3);
    EXPECT_EQ(hostFileSeek(h, 0, HOST_SEEK_CUR), 1003);
    // Back into the gap, and forward from there.
    EXPECT_EQ(hostFileSeek(h, 10, HOST_SEEK_SET), 10);
    // Relative to the position just set: 10 + 5 = 15.
    EXPECT_EQ(hostFileSeek(h, 5, HOST_SEEK_CUR), 15);
    // The handle is closed at position 15, inside the gap. The length must come from the furthest
    // write and not from the last position.
    hostFileClose(h);
    // The bytes that were skipped read as zeros: 1000 of them, then the three written, 1003 in
    // all.
    Bytes expected(1000, 0);
    expected.insert(expected.end(), tail, tail + 3);
    EXPECT_EQ(readFile(path), expected);
}

// Positions are signed 32-bit values: one past 2^31 - 1 cannot be named, so
// the seek that reaches it fails rather than wrap.
TEST_F(Kernel, SeekPastTheLastNameablePositionFails) {
    std::string path = tempPath("far");
    std::int32_t h = openForSave(path);
    ASSERT_GE(h, 0);
    // The largest offset a signed 32-bit value can hold is accepted. Nothing is written there, so
    // the file stays empty.
    EXPECT_EQ(hostFileSeek(h, 0x7FFFFFFF, HOST_SEEK_SET), 0x7FFFFFFF);
    EXPECT_LT(hostFileSeek(h, 1, HOST_SEEK_CUR), 0);
    hostFileClose(h);
}

TEST_F(Kernel, NullOrEmptyNameIsAFailedOpen) {
    // Both sets of flags are tried because the save flags may create a file: a name that is no
    // name must be refused there too.
    for (std::int32_t flags : {kSaveFlags, kLoadFlags}) {
        EXPECT_LT(hostFileOpen(nullptr, flags, HOST_S_IWRITE), 0);
        EXPECT_LT(hostFileOpen("", flags, HOST_S_IWRITE), 0);
    }
    EXPECT_EQ(hostTestOpenHandles(), 0);
}

// ---- Counters --------------------------------------------------------------

TEST_F(Kernel, CountsLiveBlocksAndBytes) {
    // The two sizes add up to 128, the value that the live total and the peak are held against.
    void *a = hostMemAlloc(100);
    void *b = hostMemAlloc(28);
    ASSERT_TRUE(a && b);
    std::memset(a, 0xCC, 100); // the whole block is the caller's
    std::memset(b, 0xCC, 28);
    EXPECT_EQ(hostTestLiveBlocks(), 2);
    EXPECT_EQ(hostTestLiveBytes(), 128u);
    hostMemFree(a);
    EXPECT_EQ(hostTestLiveBlocks(), 1);
    EXPECT_EQ(hostTestLiveBytes(), 28u);
    // The live total has already dropped to 28 here, so the peak must be kept apart from it.
    EXPECT_EQ(hostTestPeakBytes(), 128u);
    hostMemFree(b);
    // Releasing null is allowed and must not count down: the live total is checked right after it.
    hostMemFree(nullptr);
    EXPECT_EQ(hostTestLiveBytes(), 0u);
    EXPECT_EQ(hostTestPeakBytes(), 128u) << "the peak stays until the next reset";
    // Nothing is live at this point, so the peak restarts at 0, and the count of allocation calls
    // goes back to 0 with it.
    hostTestReset();
    EXPECT_EQ(hostTestPeakBytes(), 0u);
    EXPECT_EQ(hostTestCalls(HOST_CALL_ALLOC), 0);
}

TEST_F(Kernel, ImpossibleAllocationIsNull) {
    // Sizes just below 2^32 are where 32-bit arithmetic on a block's size would wrap: 0xFFFFFFF8
    // plus 16 would become 8, and a tiny block would pass for a huge one.
    EXPECT_EQ(hostMemAlloc(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(hostMemAlloc(0xFFFFFFF8u), nullptr);
    EXPECT_EQ(hostTestLiveBlocks(), 0);
}

TEST_F(Kernel, CountsOpenHandles) {
    std::string path = tempPath("handles");
    writeFile(path, Bytes(3, 1));
    std::int32_t a = openForLoad(path);
    // A second open of the same file gets a handle and a position of its own, and counts
    // separately.
    std::int32_t b = openForLoad(path);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(hostTestOpenHandles(), 2);
    hostFileClose(a);
    EXPECT_EQ(hostTestOpenHandles(), 1);
    EXPECT_LT(openForLoad(tempPath("absent")), 0);
    EXPECT_EQ(hostTestOpenHandles(), 1) << "a failed open holds nothing";
    hostFileClose(b);
    hostFileClose(b); // closed already: must not count down a second time
    // Closing the negative handle of a failed open does nothing. FaultInjection::call() relies on
    // this, as it closes whatever the open returned.
    hostFileClose(-1);
    EXPECT_EQ(hostTestOpenHandles(), 0);
}

// ---- Fault injection ---------------------------------------------------------

struct FaultCase {
    // Serves as the suffix of the test's name and as part of the temporary file's name, so it must
    // be unique in the table and made of letters and digits.
    const char *name;
    HostCall kind;
};
// GoogleTest finds this by overload and prints the name in failure messages; otherwise it would
// print the bytes of the struct.
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }
const FaultCase kFaultCases[] = {
    {"Alloc", HOST_CALL_ALLOC}, {"Open", HOST_CALL_OPEN}, {"Read", HOST_CALL_READ},
    {"Write", HOST_CALL_WRITE}, {"Seek", HOST_CALL_SEEK},
};

// Runs the same fault tests once for each entry of kFaultCases. The differences between the kinds
// are kept inside call(), so the tests themselves only arm, call and compare.
class FaultInjection : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        path_ = tempPath(std::string("fault-") + GetParam().name);
        // Enough for the longest test: five reads of 4 bytes need 20, so a read falls short
        // because of a fault and not because the file ends.
        writeFile(path_, Bytes(64, 0x42));
        // Opened without truncation, so that the 64 bytes stay there for the read case, and
        // read-write, so that one handle serves both directions.
        handle_ = hostFileOpen(path_.c_str(), HOST_O_BINARY | HOST_O_RDWR, HOST_S_IWRITE);
        ASSERT_GE(handle_, 0);
        // The reset comes after the open, or the open case would count this one as well and find
        // six calls instead of five.
        hostTestReset();
    }
    void TearDown() override {
        // OtherKindsAreNotAffected ends with faults still armed; they are cleared before the
        // handle is closed.
        hostTestReset();
        hostFileClose(handle_);
        EXPECT_NOTHING_LEFT();
    }

    // Makes one call of the case's kind; true when it fully succeeded.
    bool call() {
        // Source for the write and target for the read.
        std::uint8_t buffer[4] = {1, 2, 3, 4};
        switch (GetParam().kind) {
        case HOST_CALL_ALLOC: {
            void *p = hostMemAlloc(8);
            // Released at once, and also when it is null, so that repeated calls leave no live
            // block behind.
            hostMemFree(p);
            return p != nullptr;
        }
        case HOST_CALL_OPEN: {
            std::int32_t h = hostFileOpen(path_.c_str(), HOST_O_BINARY, HOST_S_IREAD);
            // Closed before the result is judged, so success and failure both leave just the
            // fixture's own handle open.
            hostFileClose(h);
            return h >= 0;
        }
        case HOST_CALL_READ: {
            // The position before the read is kept to check that it moves by the number of bytes
            // reported: from 8, an answer of 3 must end at 11, and a negative answer must stay at
            // 8.
            std::int32_t at = position();
            std::int32_t n = hostFileRead(handle_, buffer, 4);
            // A short read really moves one byte less.
            EXPECT_EQ(position(), at + (n < 0 ? 0 : n));
            return n == 4;
        }
        case HOST_CALL_WRITE: {
            // The same rule for a write, whether it goes through, falls short or fails.
            std::int32_t at = position();
            std::int32_t n = hostFileWrite(handle_, buffer, 4);
            EXPECT_EQ(position(), at + (n < 0 ? 0 : n));
            return n == 4;
        }
        case HOST_CALL_SEEK:
            // An absolute target, so the expected answer is 3 wherever the handle stood before.
            return hostFileSeek(handle_, 3, HOST_SEEK_SET) == 3;
        default:
            return false;
        }
    }
    // The position, found without counting as a seek of the test's own.
    std::int32_t position() {
        std::int32_t seeks = hostTestCalls(HOST_CALL_SEEK);
        std::int32_t p = hostFileSeek(handle_, 0, HOST_SEEK_CUR);
        // Even a seek that goes nowhere is counted. A read or write case therefore makes two seeks
        // for each call().
        EXPECT_EQ(hostTestCalls(HOST_CALL_SEEK), seeks + 1);
        return p;
    }

    std::string path_;
    // Negative until the open, so that TearDown, which GoogleTest runs even after a failed SetUp,
    // has no handle to close.
    std::int32_t handle_ = -1;
};

TEST_P(FaultInjection, FailsExactlyTheNthCallOnce) {
    hostTestFailNth(GetParam().kind, 3);
    EXPECT_TRUE(call());
    EXPECT_TRUE(call());
    EXPECT_FALSE(call()) << "the third call is the one armed";
    EXPECT_TRUE(call()) << "the fault fires once";
    EXPECT_TRUE(call());
    if (GetParam().kind != HOST_CALL_SEEK) { // read and write check the position by seeking
        // The call that fails is counted like the others: two before it, the third itself and two
        // after it make five.
        EXPECT_EQ(hostTestCalls(GetParam().kind), 5);
    }
}

TEST_P(FaultInjection, CountsFromNow) {
    // Two calls come before the arming. If the kernel counted from the last reset, the first call
    // would be long past and the fault would not fire.
    EXPECT_TRUE(call());
    EXPECT_TRUE(call());
    hostTestFailNth(GetParam().kind, 1);
    EXPECT_FALSE(call()) << "1 means the next call, whatever came before";
    EXPECT_TRUE(call());
}

TEST_P(FaultInjection, ZeroAndResetDisarm) {
    hostTestFailNth(GetParam().kind, 1);
    // Arming with 0 replaces the pending 1, so the next call goes through.
    hostTestFailNth(GetParam().kind, 0);
    EXPECT_TRUE(call());
    hostTestFailNth(GetParam().kind, 1);
    hostTestReset();
    EXPECT_TRUE(call());
}

TEST_P(FaultInjection, OtherKindsAreNotAffected) {
    // A fault is armed on the next call of the other kinds at once. If the kernel kept one counter
    // for all kinds, or mixed two of them up, the single call below would fail.
    for (int k = 0; k < HOST_CALL_KINDS; ++k)
        if (k != GetParam().kind) hostTestFailNth(static_cast<HostCall>(k), 1);
    if (GetParam().kind == HOST_CALL_READ || GetParam().kind == HOST_CALL_WRITE)
        hostTestFailNth(HOST_CALL_SEEK, 0); // the position check seeks
    EXPECT_TRUE(call());
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultInjection, ::testing::ValuesIn(kFaultCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A transfer of no bytes normally answers 0, so a fault here has to come back as -1 to be noticed
// at all.
TEST_F(Kernel, ArmedZeroByteReadOrWriteFails) {
    std::string path = tempPath("zero");
    std::int32_t h = openForSave(path);
    ASSERT_GE(h, 0);
    std::uint8_t b = 0;
    EXPECT_EQ(hostFileWrite(h, &b, 0), 0);
    hostTestFailNth(HOST_CALL_WRITE, 1);
    EXPECT_EQ(hostFileWrite(h, &b, 0), -1);
    hostTestFailNth(HOST_CALL_READ, 1);
    EXPECT_EQ(hostFileRead(h, &b, 0), -1);
    hostFileClose(h);
}

// An injected failure must strike before anything is taken: the caller gets no handle or block to
// give back, so a count that had gone up would stay up.
TEST_F(Kernel, FailedOpenAndAllocationHoldNothing) {
    std::string path = tempPath("held");
    writeFile(path, Bytes(1, 0));
    hostTestFailNth(HOST_CALL_OPEN, 1);
    EXPECT_LT(openForLoad(path), 0);
    EXPECT_EQ(hostTestOpenHandles(), 0);
    hostTestFailNth(HOST_CALL_ALLOC, 1);
    EXPECT_EQ(hostMemAlloc(16), nullptr);
    EXPECT_EQ(hostTestLiveBlocks(), 0);
    EXPECT_EQ(hostTestLiveBytes(), 0u);
}

// ---- Buffering ---------------------------------------------------------------
//
// The kernel keeps a handle's position, holds small writes back and reads
// ahead in windows (hostkrnl.cpp): every call must still answer as the
// system's own calls would, in any order of seeks, reads and writes.

// A file as the system would hold it: bytes and a position.
struct ModelFile {
    // The reference for the random test below: no buffer and no window, just the contents, so that
    // its answers are easy to trust by reading them.
    Bytes bytes;
    // Wider than the offsets, so that a sum past 2^31 - 1 can be formed and refused instead of
    // overflowing.
    std::int64_t position = 0;
    std::int32_t seek(std::int32_t offset, std::int32_t origin) {
        const std::int64_t to = (origin == HOST_SEEK_SET ? 0 : position) + offset;
        // A refused seek leaves the position as it was. Going past the end of the file is not
        // refused; only a target below 0 or above 2^31 - 1 is.
        if (to < 0 || to > 0x7FFFFFFF) return -1;
        position = to;
        return static_cast<std::int32_t>(to);
    }
    std::int32_t write(const std::uint8_t *b, std::uint32_t n) {
        const std::size_t at = static_cast<std::size_t>(position);
        // Writing past the end fills the gap with zeros: with 3 bytes held, 2 bytes written at
        // position 10 make 12 bytes, of which 3 to 9 are zero.
        if (bytes.size() < at + n) bytes.resize(at + n, 0);
        std::memcpy(bytes.data() + at, b, n);
        position += n;
        return static_cast<std::int32_t>(n);
    }
    std::int32_t read(std::uint8_t *b, std::uint32_t n) {
        const std::size_t at = static_cast<std::size_t>(position);
        // At or past the end nothing is read; near it, only what is left: with 100 bytes held and
        // the position at 90, a request for 17 gives 10.
        const std::size_t got = at >= bytes.size() ? 0 : std::min<std::size_t>(n, bytes.size() - at);
        if (got != 0) std::memcpy(b, bytes.data() + at, got);
        position += static_cast<std::int64_t>(got);
        return static_cast<std::int32_t>(got);
    }
};

// Sizes around the kernel's buffer (64 KiB) and windows (32 KiB), and the
// small ones of a row.
constexpr std::uint32_t kSizes[] = {0, 1, 3, 17, 511, 512, 4095, 32767, 32768, 32769, 65535, 65536, 70000};

// The same operation goes to the kernel and to the model, and the answers must agree at each step.
// Since a wrong position or stale buffer shows up in later answers, the first step that differs is
// close to the cause.
TEST_F(Kernel, SeeksReadsAndWritesInAnyOrderAnswerAsTheSystemDoes) {
    std::string path = tempPath("buffered");
    std::int32_t h = openForSave(path);
    ASSERT_GE(h, 0);
    ModelFile model;
    // A fixed seed, so that a failing step number can be reproduced.
    std::uint32_t noise = 2024;
    auto next = [&noise](std::uint32_t below) {
        noise = noise * 1103515245u + 12345u;
        // The low bits of such a generator repeat after very few steps, so the lowest eight are
        // dropped before the remainder is taken. The result lies in 0 to below - 1, and below must
        // not be 0.
        return (noise >> 8) % below;
    };
    Bytes data(70000), got(70000), want(70000);
    for (int step = 0; step < 3000; ++step) {
        // One step in four takes a size from the edges of the buffer and windows, the rest stay
        // under 700 bytes. The 70000-byte buffers match the largest entry of kSizes.
        const std::uint32_t size = next(4) == 0 ? kSizes[next(std::size(kSizes))] : next(700);
        switch (next(5)) {
        case 0: { // a seek: to the position, near it, backwards, far out, before 0
            const std::int64_t size64 = static_cast<std::int64_t>(model.bytes.size());
            const std::int32_t choice = static_cast<std::int32_t>(next(6));
            // Choice 4 aims before the start: with 500 bytes in the file it gives -501, which is
            // negative from the start and from a position up to the end. The last choice covers 0
            // to the size inclusive; the added 1 also keeps next() from dividing by zero on an
            // empty file.
            const std::int32_t offset = choice == 0   ? 0
                                        : choice == 1 ? static_cast<std::int32_t>(next(2000)) - 1000
                                        : choice == 2 ? -static_cast<std::int32_t>(next(40000))
                                        : choice == 3 ? static_cast<std::int32_t>(next(300000))
                                        : choice == 4 ? -static_cast<std::int32_t>(size64) - 1
                                                      : static_cast<std::int32_t>(next(static_cast<std::uint32_t>(size64) + 1));
            // Choice 5 draws an offset from the start of the file, so it needs that origin. The
            // others use it one time in three.
            const std::int32_t origin = choice == 5 || next(3) == 0 ? HOST_SEEK_SET : HOST_SEEK_CUR;
            // A refused seek must answer exactly -1 and leave the kernel's position alone, as in
            // the model.
            ASSERT_EQ(hostFileSeek(h, offset, origin), model.seek(offset, origin)) << "step " << step;
            break;
        }
        case 1:
        case 2: {
            // New bytes for each write, so that data left over from an earlier one would show.
            for (std::uint32_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(next(256));
            ASSERT_EQ(hostFileWrite(h, data.data(), size), model.write(data.data(), size)) << "step " << step;
            break;
        }
        default: {
            const std::int32_t n = hostFileRead(h, got.data(), size);
            // This must come before the comparison: a negative n would stop the test here and
            // never be used as a length.
            ASSERT_EQ(n, model.read(want.data(), size)) << "step " << step;
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, want.begin())) << "step " << step;
            break;
        }
        }
        // Now and then the position, as the saver asks it.
        if (next(4) == 0) {
            // Asked in only some of the steps, so that stretches without any seek between reads
            // and writes are covered too.
            ASSERT_EQ(hostFileSeek(h, 0, HOST_SEEK_CUR), model.position) << "step " << step;
        }
    }
    hostFileClose(h);
    EXPECT_EQ(hostFileFlushError(), 0);
    EXPECT_EQ(readFile(path), model.bytes);
}

// A loader's reads: rows at offsets going down the file (its rows are
// stored bottom up), going up, and jumping between planes.
TEST_F(Kernel, RowsReadDownUpAndAcrossTheFileAreTheFilesBytes) {
    std::string path = tempPath("rows");
    Bytes content(300000);
    // Seven times the index repeats after 256 bytes. Adding i / 251 shifts the pattern, so that
    // bytes taken from 256 places away do not match.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    writeFile(path, content);
    std::int32_t h = openForLoad(path);
    ASSERT_GE(h, 0);
    Bytes row(1500);
    // A failed assertion returns from this lambda only, not from the test, so the loops go on and
    // may report further offsets.
    auto readAt = [&](std::uint32_t at, std::uint32_t n) {
        ASSERT_EQ(hostFileSeek(h, static_cast<std::int32_t>(at), HOST_SEEK_SET), static_cast<std::int32_t>(at));
        // At 299990 a request for 1500 bytes can give only 10; at 300000 or beyond, none.
        const std::uint32_t expected = at >= content.size() ? 0 : std::min<std::uint32_t>(n, content.size() - at);
        ASSERT_EQ(hostFileRead(h, row.data(), n), static_cast<std::int32_t>(expected)) << "at " << at;
        ASSERT_TRUE(std::equal(row.begin(), row.begin() + expected, content.begin() + at)) << "at " << at;
    };
    // Neighbouring rows overlap by 3 bytes. The bound of 1000 also keeps the unsigned offset from
    // wrapping, since the last subtraction leaves at least 3.
    for (std::uint32_t at = 300000 - 1000; at >= 1000; at -= 997) readAt(at, 1000);
    // Rows of 1000 bytes at steps of 1499 leave 499 bytes unread between them, so each seek
    // forward skips something.
    for (std::uint32_t at = 0; at + 1000 <= 300000; at += 1499) readAt(at, 1000);
    // Three planes of 100000 bytes, each read from its 90th row down to its first. Moving to the
    // next plane jumps further than a 32 KiB window reaches.
    for (std::uint32_t y = 0; y < 90; ++y)
        for (std::uint32_t plane = 0; plane < 3; ++plane) readAt(plane * 100000 + (89 - y) * 1100, 1100);
    readAt(299990, 1500); // past the end: what there is
    readAt(300000, 10);
    readAt(310000, 10);
    hostFileClose(h);
}

#ifndef _WIN32
// /dev/full takes every open and refuses every write: a write held back
// fails when it goes out, at a seek elsewhere or at the close.
TEST_F(Kernel, AHeldBackWriteThatFailsIsReportedWhereItGoesOut) {
    const std::uint8_t bytes[10] = {};
    std::int32_t h = openForSave("/dev/full");
    ASSERT_GE(h, 0);
    // Ten bytes are few enough to be held back, so the write reports success although the device
    // will refuse them.
    EXPECT_EQ(hostFileWrite(h, bytes, 10), 10);
    // Cleared so that the code found after the seek can only come from the seek.
    errno = 0;
    EXPECT_LT(hostFileSeek(h, 100, HOST_SEEK_SET), 0) << "the seek sends the bytes";
    EXPECT_EQ(errno, ENOSPC);
    // The handle stays usable after the failed seek, and these ten bytes are held back in their
    // turn.
    EXPECT_EQ(hostFileWrite(h, bytes, 10), 10);
    // The close gives no answer here, so its error has to be asked for separately afterwards.
    hostFileClose(h);
    EXPECT_EQ(hostFileFlushError(), ENOSPC) << "the close sent them";
    EXPECT_EQ(hostFileFlushError(), 0) << "asking clears it";
}
#endif

// ---- Default palette ---------------------------------------------------------

TEST_F(Kernel, DefaultPaletteOf8BitsIsAGreyRamp) {
    // 256 entries of blue, green, red and an unused byte.
    const auto *p = static_cast<const std::uint8_t *>(hostDefaultPalette(8));
    // The loop below reads through the pointer, so a null one must end the test here.
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(p[4 * i + 0], i);
        EXPECT_EQ(p[4 * i + 1], i);
        EXPECT_EQ(p[4 * i + 2], i);
        EXPECT_EQ(p[4 * i + 3], 0);
    }
    EXPECT_EQ(hostDefaultPalette(8), hostDefaultPalette(8)) << "one palette, nothing to free";
    EXPECT_EQ(hostTestLiveBlocks(), 0);
    // The other depths have no default palette, and the answer for them is null.
    for (int bits : {0, 1, 24, 32}) EXPECT_EQ(hostDefaultPalette(bits), nullptr) << bits;
}

} // namespace
