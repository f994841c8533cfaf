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
// samples of bytesPerSample bytes each (1: 8-bit samples, the only size
// the writers take yet).
struct PictureShape {
    std::int32_t width = 0, height = 0;
    int channels = 0;
    int bytesPerSample = 1;
};

// What a writer may be asked for besides the picture.
struct WriterSettings {
    int pngLevel = 0; // png.h's levels, kDefaultPngLevel by the picture's size
};

class PictureWriter {
public:
    virtual ~PictureWriter() = default;

    // The channels it writes for a picture of 1, 3 or 4 (grey, RGB, RGBA):
    // the rows it is handed carry these, converted as the toolkit converts
    // rows (grey copied into colour, colour to its luma, alpha dropped).
    virtual int channelsFor(int channels) const = 0;
    bool keepsAlpha() const { return channelsFor(4) == 4; }
    // Whether each row goes out as it comes (one row held) rather than at
    // end(), the whole picture held until then.
    virtual bool streams() const = 0;
    // Why a file of this kind cannot hold such a picture, naming the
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
