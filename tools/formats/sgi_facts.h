// An SGI file as sgitool reads it itself, apart from the module: the header
// checked in the module's order, so that a refusal can be told exactly
// before the module is called, and the facts `info` adds to the probe's
// lines (bytes a sample, channels, and whether run-length rows end with a
// terminating zero packet).
#ifndef SGITOOL_SGI_FACTS_H
#define SGITOOL_SGI_FACTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "files/staged_input.h"
#include "files/input_file.h"
#include "sgi_filter.h"

namespace sgitool {

struct SgiHeaderFacts {
    int storage = 0;        // 0 verbatim, 1 run-length
    int bytesPerSample = 0; // 1 or 2
    int dimension = 0;
    std::uint32_t width = 0, height = 0, channels = 0; // as stored, unsigned
    std::string name; // the image name: bytes 24 to 103, up to the first NUL
};

// Reads the header of the file at `path` (of `size` bytes): "" when the
// module takes it, else the reason, e.g. "not an SGI file (it is a PNG
// file)", "width 32768 exceeds the 32767 the module reads".
std::string checkSgiHeader(const std::string &path, long long size, SgiHeaderFacts *facts);

// Why the module cannot load a file whose header checkSgiHeader() takes,
// naming the field; "" when sgitool finds no such reason. Before the module
// is called: channels other than 1, 3 or 4 ("2 channels (grey and alpha):
// the module loads 1, 3 or 4 channels"). Once it has refused the file
// (STATUS_NOT_THIS_FORMAT): verbatim planes that end past the 2 GiB a
// host's seek reaches, or a run-length table that gives a row more bytes
// than its width takes, or puts it past 2 GiB.
std::string channelsRefusal(std::uint32_t channels);
std::string loadRefusal(const std::string &path, const SgiHeaderFacts &facts);
// One thing in a header that the module refuses: what `check` calls it
// ("not-sgi", "header-cut", "bad-storage", "bad-bpc", "bad-dimension",
// "bad-colormap", "too-large"), the reason checkSgiHeader gives, and the
// offset of the field (-1 for none).
struct HeaderFault {
    const char *code;
    std::string reason;
    int offset;
};
// Every such thing in the first `got` bytes of a file of `size` bytes, in
// the order the module checks them (the first is checkSgiHeader's reason).
// Nothing follows "not-sgi" or "header-cut", and *facts is filled only
// when neither is found.
std::vector<HeaderFault> sgiHeaderFaults(const std::uint8_t *header, std::size_t got, long long size,
                                         SgiHeaderFacts *facts);

// How many of a run-length file's rows end with a terminating zero packet,
// of how many; `complete` is false when the tables or a row could not be
// read whole.
struct RowEnds {
    std::uint64_t rows = 0, terminated = 0;
    bool complete = true;
};
RowEnds runLengthRowEnds(const std::string &path, const SgiHeaderFacts &facts);

// How much of an SGI input read as a stream the module and sgitool can
// use: the header, and nothing more when the header is refused; else the
// planes, or the run-length tables and the farthest end of a row they name
// (start plus length, row by row). Tables of more rows than kExactRows are
// not kept: their largest start plus their largest length stands for that
// end. Never more than kMaxInputBytes, beyond which no seek of the module
// reaches.
class SgiStreamNeed : public StreamNeed {
public:
    std::uint64_t see(const std::uint8_t *bytes, std::size_t size) override;

private:
    // Four channels of the largest height, and some: every table the
    // module reads (4 bytes a row kept).
    static constexpr std::uint64_t kExactRows = std::uint64_t{1} << 18;

    void readHeader();
    void readEntry(std::uint64_t index, std::uint32_t value);

    std::uint8_t header_[512] = {};
    std::uint64_t seen_ = 0;
    std::uint64_t need_ = sizeof header_;
    std::uint64_t tablesEnd_ = 0; // past the run-length tables; 0 for none
    std::uint64_t rows_ = 0;      // entries in each table
    std::uint32_t word_ = 0;
    std::vector<std::uint32_t> starts_; // while the rows are few enough
    std::uint64_t largestStart_ = 0, largestLength_ = 0, farthest_ = 0;
};

} // namespace sgitool

#endif
