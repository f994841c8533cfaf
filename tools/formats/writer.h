// The writers of `sgitool load`, one interface for every kind it writes:
// told the picture's shape, handed its rows top row first, ended. A
// netpbm writer (PAM, PGM, PPM) puts each row out as it comes, one row
// held; the PNG writer holds the whole picture and writes it at the end.
// The table of kinds (kinds.h) gives each kind load writes its writer.
#ifndef SGITOOL_FORMATS_WRITER_H
#define SGITOOL_FORMATS_WRITER_H

#include <cstdint>
#include <memory>
#include <string>

#include "files/output_file.h"

namespace sgitool {

// What a writer is told before the first row: rows of width x channels
// samples of bytesPerSample bytes each (1: 8-bit samples; 2: 16-bit
// samples, big-endian, for a writer whose bytesFor(2) is 2).
struct PictureShape {
    std::int32_t width = 0, height = 0;
    int channels = 0;
    int bytesPerSample = 1;
};

// What a writer may be asked for besides the picture.
struct WriterSettings {
    int pngLevel = 0; // png.h's levels, kDefaultPngLevel by the picture's size
    // PNG: write an opaque RGBA picture as RGB, and r = g = b as grey
    // (png.h's reductions); by default the picture's channels are kept.
    bool pngReduce = false;
};

class PictureWriter {
public:
    virtual ~PictureWriter() = default;

    // The channels it writes for a picture of 1 to 4 (grey, grey and
    // alpha, RGB, RGBA), or of more for a writer that refusal() does not
    // refuse them: the rows it is handed carry these, converted as the
    // toolkit converts rows (grey copied into colour, colour to its luma,
    // alpha dropped).
    virtual int channelsFor(int channels) const = 0;
    bool keepsAlpha() const { return channelsFor(4) == 4; }
    // The bytes a sample it writes for samples of 1 or 2 bytes: 1 for a
    // kind of 8-bit samples, to which 16-bit samples are made 8-bit
    // (picture.h's eightBitSample()).
    virtual int bytesFor(int bytesPerSample) const { return bytesPerSample > 0 ? 1 : 0; }
    // Whether each row goes out as it comes (one row held) rather than at
    // end(), the whole picture held until then.
    virtual bool streams() const = 0;
    // Why a file of this kind cannot hold such a picture (the shape as the
    // input holds it, before channelsFor() and bytesFor()), naming the
    // output's kind; empty when it can.
    virtual std::string refusal(const PictureShape &) const { return ""; }

    // Ready for the rows of `shape` (one refusal() passed) into `out`: a
    // writer that streams writes into `out` from here on, and `out` must
    // be created; one that holds the picture writes only in end(), and
    // `out` need be created by then. false when the writer cannot go on:
    // a write that failed (out.writeFailed() tells), or, with the reason
    // in *error, a picture that this process cannot hold.
    virtual bool begin(const PictureShape &shape, OutputFile &out, std::string *error) = 0;
    // The next row, top row first: width x channels x bytesPerSample
    // bytes. false when a write failed (out.writeFailed()).
    virtual bool row(const std::uint8_t *samples) = 0;
    // Writes what is held once every row is in. false when the writing
    // failed: out.writeFailed() tells a write the system refused; else
    // *error is the writer's reason.
    virtual bool end(std::string *error) = 0;
};

// "a PNG file holds at most 4 channels; this file has 5: write PAM (--to
// pam)", for a writer that takes at most 4 (`holds`: it keeps them all;
// else "is made from at most 4 channels").
inline std::string tooManyChannels(const char *kindName, int channels, bool holds) {
    return std::string("a ") + kindName + (holds ? " file holds" : " file is made from") +
           " at most 4 channels; this file has " + std::to_string(channels) + ": write PAM (--to pam)";
}

using WriterMaker = std::unique_ptr<PictureWriter> (*)(const WriterSettings &);

// The writers, one for each kind load writes (netpbm.cpp, png.cpp,
// tga_write.cpp).
std::unique_ptr<PictureWriter> makePamWriter(const WriterSettings &);
std::unique_ptr<PictureWriter> makePgmWriter(const WriterSettings &);
std::unique_ptr<PictureWriter> makePpmWriter(const WriterSettings &);
std::unique_ptr<PictureWriter> makePngWriter(const WriterSettings &);
std::unique_ptr<PictureWriter> makeTgaWriter(const WriterSettings &);

} // namespace sgitool

#endif
