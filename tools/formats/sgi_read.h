// sgitool's own reader of SGI files, for what the module's interface cannot
// carry: two channels (grey and alpha), five channels or more, and two
// bytes a sample at every channel count, verbatim or run-length. Files of
// one byte a sample and 1, 3 or 4 channels go through the module.
//
// It reads as the module does, with the codec's own pieces (its run-length
// row decoders, rle_decode.h): one row at a time, top row first, and a
// run-length row that expands to fewer samples than the width keeps the
// samples that the decode before it left (zeros before the first), as the
// module delivers them: two-byte rows are decoded into one channel row
// shared by every decode, one-byte rows each into an area of its own whose
// missing samples are copied from the area decoded before it. What it holds is bounded by what the file holds:
// the file's size is checked against the planes or the tables the header
// implies before anything is allocated, every table entry against the
// file and against the module's limits, and the picture against the
// readers' bound (picture.h's withinReadBound()).
#ifndef SGITOOL_FORMATS_SGI_READ_H
#define SGITOOL_FORMATS_SGI_READ_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "formats/sgi_facts.h"

namespace sgitool {

// How an SGI file's samples lie: what a reader delivers and a writer is
// told.
struct SgiLayout {
    bool rle = false;
    int bytesPerSample = 1; // 1 or 2
    std::int32_t width = 0, height = 0;
    int channels = 0;
};

SgiLayout sgiLayout(const SgiHeaderFacts &facts);

// Whether the module reads the file: one byte a sample, 1, 3 or 4 channels.
bool moduleReads(const SgiHeaderFacts &facts);

// Which reader takes the file, as info and check -v name it: "the module",
// or "sgitool's own reader (2 channels, 2 bytes a sample)".
std::string readerName(const SgiHeaderFacts &facts);

class SgiReader {
public:
    // Opens the file at `path`, whose header checkSgiHeader() took into
    // `facts`, and checks it as above; false with the reason otherwise.
    bool open(const std::string &path, const SgiHeaderFacts &facts, std::string *error);

    // Run-length files up to this size are read whole, in one read, rather
    // than with a read a row and channel: most textures are. Before open().
    static constexpr std::uint64_t kWholeFileBytes = std::uint64_t{64} << 20;
    void readWholeUpTo(std::uint64_t bytes) { wholeFileBytes_ = bytes; }

    const SgiLayout &layout() const { return layout_; }
    // The bytes of a row: width x channels samples, channel c of pixel x
    // at sample x x channels + c, two-byte samples big-endian as the file
    // stores them.
    std::size_t rowBytes() const { return rowBytes_; }
    // The next row, top row first (row height - 1 first): rowBytes() bytes
    // that stay until the next call; null with the reason when the file
    // could not be read.
    const std::uint8_t *next(std::string *error);

private:
    bool fetch(int c, std::uint32_t y, std::uint8_t *target, const std::uint8_t *previous, std::string *error);

    std::unique_ptr<InputFile> file_;
    SgiHeaderFacts facts_;
    SgiLayout layout_;
    std::uint64_t planeBytes_ = 0; // verbatim: one channel's plane
    std::vector<std::uint8_t> tables_; // run-length: starts, then lengths
    std::vector<std::uint8_t> whole_;  // run-length: the whole file, when small
    std::vector<std::uint8_t> compressed_, channelRow_, planes_, row_;
    std::size_t rowBytes_ = 0;
    std::uint64_t wholeFileBytes_ = kWholeFileBytes;
    std::int64_t nextRow_ = -1; // the row next() reads
};

// Rows of the reader's layout made into what a writer takes: 16-bit
// samples made 8-bit (picture.h's eightBitSample(), (v + 128) / 257) when
// `toBytes` is 1, and the channels made `toChannels` as the toolkit makes
// them (grey copied into colour, colour to its luma, alpha dropped; grey
// and alpha becomes grey, grey copied into colour, or RGBA). Channels are
// changed only for 1 to 4 channels of 8-bit samples out.
class SampleConversion {
public:
    SampleConversion(const SgiLayout &from, int toChannels, int toBytes);
    bool changes() const { return changes_; }
    // The row converted; it stays until the next call.
    const std::uint8_t *convert(const std::uint8_t *row);

private:
    std::int32_t width_;
    int channels_, bytes_, toChannels_, toBytes_;
    bool changes_;
    std::vector<std::uint8_t> eight_, out_;
};

} // namespace sgitool

#endif
