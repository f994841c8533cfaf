// `sgitool check`'s look at an SGI file: every way it departs from the
// format or from what readers make of it, each a finding with a stable
// code, a severity, a sentence of its own, how often it occurs and its
// first places.
//
// The file is read through a ByteSource, once and in file order: the
// header, the run-length tables, then each stored row (a row that several
// table entries share, once), through a window of kReadWindow bytes; a
// verbatim file's planes only when the header's pixel range is narrower
// than its samples can be. The check holds the tables (8 bytes an entry),
// an index of them in file order (4 bytes an entry) and the window, never
// the file: tables of more than kMaxCheckedRows entries are not walked.
#ifndef SGITOOL_SGI_CHECK_H
#define SGITOOL_SGI_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "formats/sgi_facts.h"

namespace sgitool {

enum class Severity { Note, Warn, Fail };
const char *severityName(Severity severity); // "note", "warn", "fail"

// In the order findings are listed within a severity.
enum class CheckCode {
    Unreadable,
    NotSgi,
    HeaderCut,
    BadStorage,
    BadBpc,
    BadDimension,
    BadColormap,
    ZeroSize,
    PlaneCut,
    TableCut,
    RowOutside,
    PacketCut,
    RowShort,
    RowLong,
    ZeroLiteral,
    ZeroRun,
    Module,
    TooLarge,
    Channels,
    TwoByteSamples,
    Dimension,
    Colormap,
    NoTerminator,
    RowsOverlap,
    PixelRange,
    Name,
    RowsShared,
    RowSlack,
    Gap,
    TrailingBytes,
};

struct CodeInfo {
    CheckCode code;
    const char *name; // "row-short"
    Severity severity;
    const char *sentence; // what the finding means, for help and documentation
};
// Every code, in the order of CheckCode.
std::span<const CodeInfo> checkCodes();
const CodeInfo &codeInfo(CheckCode code);

// Where a finding is: a row (as the file numbers them, 0 the bottom row)
// of a channel, a file offset, any of them -1 when it has none, and the
// words that say what is there ("decodes to 250 of 256 samples").
struct Place {
    std::int64_t row = -1, channel = -1;
    std::int64_t offset = -1;
    std::string what;
};

constexpr std::size_t kPlacesKept = 5;

struct Finding {
    CheckCode code = CheckCode::Module;
    std::uint64_t count = 0;   // how often it occurs
    std::uint64_t sites = 0;   // at how many places (a row may hold many)
    std::string text;          // one line: the first place and how many more
    std::vector<Place> places; // the first kPlacesKept, in file order
    // Whether it explains that the module refuses the file.
    bool refuses = false;
};

// What the module made of the file: the probe's status, and when the probe
// took it, the load's (into nothing) and the rows it delivered.
struct ModuleVerdict {
    bool ran = false;
    bool loaded = false; // the load was tried: the probe took the file
    std::int32_t status = 0;
    std::int64_t rows = 0, height = 0;
};

enum class Verdict { Ok, Warn, Fail };
const char *verdictName(Verdict verdict); // "OK", "WARN", "FAIL"

struct SgiCheck {
    bool opened = false; // the file could be read: `size` is its size
    std::uint64_t size = 0;
    // The header's fields describe a picture (its storage and bytes a
    // sample are the format's); then `facts` holds them.
    bool described = false;
    SgiHeaderFacts facts;
    std::vector<Finding> findings; // fail, warn, note; each in CheckCode order
    // Why the module will refuse a file that no finding explains (a row
    // longer than its row buffer, bytes past the 2 GiB its seek reaches).
    std::string moduleLimit;
    ModuleVerdict module;

    Verdict verdict() const;
    bool refusalExplained() const;
};

// A file's bytes as the check reads them.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly `count` bytes at `offset` (offset + count <= size()), or
    // false with the reason in failure().
    virtual bool read(std::uint64_t offset, std::uint8_t *to, std::size_t count) = 0;
    virtual std::string failure() const = 0;
};

// A regular file, opened once.
class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string &path);
    // Why the file cannot be read ("cannot open: REASON", "not a regular
    // file"); "" when it can.
    const std::string &problem() const { return problem_; }
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, std::uint8_t *to, std::size_t count) override;
    std::string failure() const override { return failure_; }

private:
    InputFile file_;
    std::string problem_, failure_;
    std::uint64_t size_ = 0;
};

// Bytes in memory (tests, fuzzing).
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, std::uint8_t *to, std::size_t count) override {
        if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
        if (count > 0) std::memcpy(to, bytes_.data() + offset, count);
        return true;
    }
    std::string failure() const override { return "read past the end"; }

private:
    std::span<const std::uint8_t> bytes_;
};

constexpr std::size_t kReadWindow = std::size_t{1} << 20;
constexpr std::uint64_t kMaxCheckedRows = std::uint64_t{1} << 20;

// Checks the file; everything but the module's verdict.
SgiCheck checkSgi(ByteSource &source);

// A check of a file that could not be read at all: `reason` is the
// system's or the staging's ("is a directory", "is empty").
SgiCheck unreadableFile(const std::string &reason);

// Adds the module's verdict: a `module` finding when it refuses the file
// (or loads fewer rows than the picture has) and no finding explains it.
void addModuleVerdict(SgiCheck &check, const ModuleVerdict &module);

} // namespace sgitool

#endif
