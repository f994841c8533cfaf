// The JPEG reader over libjpeg-turbo: the header checked against the
// tool's bounds, then the scanlines decoded straight into the picture
// (CMYK through one row of its own, made RGB as it comes). A large picture
// of one scan is decoded in bands on several threads, each band by a
// decoder of its own (below).
//
// libjpeg reports a failure by calling back and never returning: the
// callback here jumps back to the one place that set it up (setjmp), and
// that function holds nothing that needs destroying. Its warnings about the
// data (a file that ends early, corrupt data) are failures too: libjpeg
// would go on with grey or garbled pixels.
#include "formats/jpeg_read.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "files/input_file.h"
#include "formats/picture.h"
#include "common/messages.h"

namespace sgitool {

namespace {

// Failures of the tool's own, beside libjpeg's message codes (positive).
enum OwnFailure { kTooLargeForSgi = -1, kTooLargeToRead = -2, kOutOfMemory = -3, kStopped = -4 };

struct Failure {
    jpeg_error_mgr manager; // first: libjpeg's pointer to it is this record's
    std::jmp_buf jump;
    int code = 0;
};

[[noreturn]] void stop(j_common_ptr info) {
    Failure *failure = reinterpret_cast<Failure *>(info->err);
    failure->code = info->err->msg_code;
    std::longjmp(failure->jump, 1);
}

// Traces (level 0 and up) are ignored, and warnings that say nothing about
// the pixels; any other warning is about damaged data.
void warn(j_common_ptr info, int level) {
    if (level >= 0) return;
    const int code = info->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC) return;
    stop(info);
}

// What the decoding leaves across a jump: plain data only.
struct Decoding {
    const std::uint8_t *bytes = nullptr;
    std::size_t size = 0;
    std::uint8_t *pixels = nullptr; // malloc'd, the caller's once set
    std::uint32_t width = 0, height = 0;
    int channels = 0;
    long libjpegBytes = 0; // what libjpeg may take beside the picture
    // Set by the caller: a picture to be decoded in bands is only laid out
    // (its pixels allocated, `bands` and `space` set), the bands left to it.
    bool bandsLater = false;
    unsigned bands = 1;
    J_COLOR_SPACE space = JCS_UNKNOWN;
};

// Adobe's CMYK is stored inverted: 255 is no ink. Red is what cyan and
// black leave of the light, and so on.
void cmykRow(const std::uint8_t *cmyk, std::uint8_t *rgb, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = cmyk[3];
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>((cmyk[c] * k + 127) / 255);
    }
}

// The bytes decoding takes: the picture, and for a progressive file (or
// any of several scans) libjpeg's coefficients of every block, all held at
// once. Once the whole header is read its components are known and
// checked; before (a file that failed after its frame header), each
// component is taken at full size.
std::uint64_t bytesToHold(jpeg_decompress_struct &info, bool headerRead) {
    const std::uint64_t pixels = std::uint64_t{info.image_width} * info.image_height;
    const int components = info.num_components;
    std::uint64_t bytes = pixels * (components == 1 ? 1 : 3);
    if (components == 4) bytes += std::uint64_t{info.image_width} * 4; // the CMYK row
    if (!headerRead) return info.progressive_mode ? bytes + pixels * components * sizeof(JCOEF) : bytes;
    if (!jpeg_has_multiple_scans(&info)) return bytes;
    for (int c = 0; c < components; ++c) {
        // Each component's blocks, in whole units of its sampling factors.
        const jpeg_component_info &comp = info.comp_info[c];
        const std::uint64_t across = (comp.width_in_blocks + comp.h_samp_factor - 1) / comp.h_samp_factor;
        const std::uint64_t down = (comp.height_in_blocks + comp.v_samp_factor - 1) / comp.v_samp_factor;
        bytes += across * comp.h_samp_factor * down * comp.v_samp_factor * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

void startReading(jpeg_decompress_struct &info, Failure &failure, const Decoding &d) {
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = stop;
    failure.manager.emit_message = warn;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, d.bytes, static_cast<unsigned long>(d.size));
    jpeg_read_header(&info, TRUE);
}

// A band of the picture's rows, decoded by a decoder of its own (below).
// `progress` counts its rows decoded so far, or is kBandFailed once its
// decoder has stopped on `code`.
constexpr JDIMENSION kBandFailed = ~JDIMENSION{0};

struct Band {
    JDIMENSION top = 0, end = 0;
    int code = 0; // as decodeInto() returns
    std::atomic<JDIMENSION> progress{0};
};

// Decodes the rows from the decoder's next one up to `end` straight into
// the picture, as many rows a call as libjpeg makes at once, telling the
// band's waiters of each; false where `stop` came first.
bool readRowsTo(jpeg_decompress_struct &info, const Decoding &d, JDIMENSION end, Band *band = nullptr,
                const std::atomic<bool> *stop = nullptr) {
    const std::size_t stride = std::size_t{d.width} * d.channels;
    constexpr JDIMENSION kRowsAtOnce = 16;
    JSAMPROW rows[kRowsAtOnce];
    while (info.output_scanline < end) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
        const JDIMENSION y = info.output_scanline;
        const JDIMENSION count = end - y < kRowsAtOnce ? end - y : kRowsAtOnce;
        for (JDIMENSION k = 0; k < count; ++k) rows[k] = d.pixels + (y + k) * stride;
        jpeg_read_scanlines(&info, rows, count);
        if (band != nullptr) {
            band->progress.store(info.output_scanline - band->top, std::memory_order_release);
            band->progress.notify_all();
        }
    }
    return true;
}

// ---- Bands ----------------------------------------------------------------
// A file of one scan is one entropy-coded stream, which one decoder reads
// from the start; but most of a decoder's work is the pixels (the inverse
// transform, upsampling, colour), and jpeg_skip_scanlines() passes over
// rows reading only their coded data. So each band gets a decoder that
// skips the rows above it and decodes its own, and the bands' decoders run
// at once. The pixels are the same as one decoder's. The 4096 x 2304
// Fossa picture decodes in 37 ms on one thread, 21 in two bands and 18 in
// three; more gain little, every band reading the stream from the start.
// A progressive file is read whole into its coefficients before any row
// comes out, which each band would repeat, and a CMYK one goes a row at a
// time through a row of its own: both stay on one decoder, as do pictures
// too small for threads to pay.
constexpr std::uint64_t kBandedPictureBytes = std::uint64_t{8} << 20;
constexpr unsigned kMaxBands = 3;

// One band with a decoder of its own; `info` is zeroed by the caller, who
// destroys it.
int decodeBandWith(jpeg_decompress_struct &info, Failure &failure, const Decoding &d, Band &band,
                   const std::atomic<bool> *stop) {
    if (setjmp(failure.jump) != 0) return failure.code != 0 ? failure.code : JERR_BAD_STATE;
    startReading(info, failure, d);
    info.out_color_space = d.space;
    info.mem->max_memory_to_use = d.libjpegBytes;
    jpeg_start_decompress(&info);
    if (band.top > 0) jpeg_skip_scanlines(&info, band.top);
    if (!readRowsTo(info, d, band.end, &band, stop)) {
        jpeg_abort_decompress(&info);
        return kStopped;
    }
    // The last band reads on to the end marker; the others stop at their
    // last row.
    if (band.end == info.output_height)
        jpeg_finish_decompress(&info);
    else
        jpeg_abort_decompress(&info);
    return 0;
}

void decodeBand(const Decoding &d, Band &band, const std::atomic<bool> *stop) {
    jpeg_decompress_struct info{};
    Failure failure;
    band.code = decodeBandWith(info, failure, d, band, stop);
    jpeg_destroy_decompress(&info);
    if (band.code != 0) {
        band.progress.store(kBandFailed, std::memory_order_release);
        band.progress.notify_all();
    }
}

// Bands of whole iMCU rows (16 rows is the tallest a file has).
void layBands(std::vector<Band> &bands, JDIMENSION height) {
    const std::size_t count = bands.size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t end = std::uint64_t{height} * (k + 1) / count;
        bands[k].top = k == 0 ? 0 : bands[k - 1].end;
        bands[k].end = k + 1 == count ? height : static_cast<JDIMENSION>(end) & ~15u;
    }
}

// Starts a thread for each band from `first` on where one can be had, and
// decodes the rest here, in order; the caller joins `workers`.
void runBands(const Decoding &d, std::vector<Band> &bands, std::size_t first, std::vector<std::thread> &workers,
              const std::atomic<bool> *stop) {
    std::size_t started = first;
    workers.reserve(bands.size());
    try {
        for (; started < bands.size(); ++started)
            workers.emplace_back(decodeBand, std::cref(d), std::ref(bands[started]), stop);
    } catch (const std::exception &) {
    }
    for (std::size_t k = started; k < bands.size(); ++k) decodeBand(d, bands[k], stop);
}

// How many bands a picture is decoded in: 1 where it is not worth it.
unsigned bandsFor(jpeg_decompress_struct &info, std::uint64_t pictureBytes, bool cmyk) {
    if (cmyk || jpeg_has_multiple_scans(&info) || pictureBytes < kBandedPictureBytes) return 1;
    const unsigned threads = std::thread::hardware_concurrency();
    return threads < 2 ? 1 : threads < kMaxBands ? threads : kMaxBands;
}

// Decodes the picture in bands, the first here and the others on threads.
// Returns the first band's failure from the top, which is the first
// failure in the file: a band's decoder reads all the coded data above it.
int decodeInBands(const Decoding &d) {
    std::vector<Band> bands(d.bands);
    layBands(bands, d.height);
    std::vector<std::thread> workers;
    runBands(d, bands, 1, workers, nullptr);
    decodeBand(d, bands[0], nullptr);
    for (std::thread &t : workers) t.join();
    for (const Band &band : bands)
        if (band.code != 0) return band.code;
    return 0;
}

// Returns 0 when the picture is decoded, otherwise a libjpeg message code
// or an OwnFailure. `info` is zeroed by the caller, who destroys it.
int decodeInto(jpeg_decompress_struct &info, Failure &failure, Decoding &d) {
    if (setjmp(failure.jump) != 0) return failure.code != 0 ? failure.code : JERR_BAD_STATE;
    startReading(info, failure, d);
    d.width = info.image_width;
    d.height = info.image_height;
    // The header decides before anything is decoded.
    if (!message::fitsSgi(d.width, d.height)) return kTooLargeForSgi;

    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    d.channels = info.jpeg_color_space == JCS_GRAYSCALE ? 1 : 3;
    info.out_color_space = d.channels == 1 ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    const std::uint64_t pictureBytes = std::uint64_t{d.width} * d.height * d.channels;
    if (bytesToHold(info, true) > message::kMaxReadBytes) return kTooLargeToRead;
    // And libjpeg's own large blocks, should the count above miss any.
    d.libjpegBytes = static_cast<long>(message::kMaxReadBytes - pictureBytes);
    info.mem->max_memory_to_use = d.libjpegBytes;

    d.bands = bandsFor(info, pictureBytes, cmyk);
    if (d.bands > 1) {
        d.space = info.out_color_space;
        d.pixels = allocatePixels(static_cast<std::size_t>(pictureBytes));
        if (d.pixels == nullptr) return kOutOfMemory;
        return d.bandsLater ? 0 : decodeInBands(d);
    }
    jpeg_start_decompress(&info);
    d.pixels = allocatePixels(static_cast<std::size_t>(pictureBytes));
    std::uint8_t *cmykLine = cmyk ? static_cast<std::uint8_t *>((*info.mem->alloc_large)(
                                        reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, std::size_t{d.width} * 4))
                                  : nullptr;
    if (d.pixels == nullptr) return kOutOfMemory;
    if (cmyk) {
        const std::size_t stride = std::size_t{d.width} * d.channels;
        while (info.output_scanline < info.output_height) {
            const JDIMENSION y = info.output_scanline;
            JSAMPROW row = cmykLine;
            jpeg_read_scanlines(&info, &row, 1);
            cmykRow(cmykLine, d.pixels + y * stride, d.width);
        }
    } else {
        readRowsTo(info, d, info.output_height);
    }
    // The rest of the file up to its end marker, where a damaged last scan
    // of a progressive file shows.
    jpeg_finish_decompress(&info);
    return 0;
}

std::string describe(int code, std::uint32_t width, std::uint32_t height) {
    switch (code) {
    case kTooLargeForSgi: return message::tooLargeForSgi(width, height);
    case kTooLargeToRead:
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE: return message::tooLargeToRead(width, height);
    case kOutOfMemory: return "out of memory";
    case JERR_NO_SOI: return "not a JPEG file";
    case JWRN_JPEG_EOF:
    case JERR_INPUT_EOF: return "not a valid JPEG file: the file ends early";
    case JERR_EMPTY_IMAGE: return "not a valid JPEG file: its picture has no size";
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW: return "not a valid JPEG file: its picture is larger than JPEG allows";
    case JERR_SOF_UNSUPPORTED:
    case JERR_NOT_COMPILED: return "a kind of JPEG file this reader does not take (lossless or hierarchical)";
    default: return "not a valid JPEG file: its data is corrupt";
    }
}

// Reads the header and decodes the picture, or with d.bandsLater lays out
// one to be decoded in bands; 0 or the failure, with the header's size in d
// either way. d.pixels is the caller's to free.
int readPicture(Decoding &d) {
    jpeg_decompress_struct info{};
    Failure failure;
    int code = decodeInto(info, failure, d);
    // A file that fails after its frame header is refused for the size
    // that header gives first, as one that does not fail would be.
    if (code > 0 && info.image_width > 0 && info.image_height > 0) {
        d.width = info.image_width;
        d.height = info.image_height;
        if (!message::fitsSgi(d.width, d.height))
            code = kTooLargeForSgi;
        else if (bytesToHold(info, false) > message::kMaxReadBytes)
            code = kTooLargeToRead;
    }
    jpeg_destroy_decompress(&info);
    return code;
}

} // namespace

// What a picture's bands share while they are decoded: the file's bytes,
// the layout, and the decoders' threads, stopped and joined before the
// picture goes.
struct JpegPicture::Stream {
    std::vector<std::uint8_t> bytes;
    Decoding d;
    std::vector<Band> bands;
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;

    ~Stream() {
        stop.store(true, std::memory_order_relaxed);
        for (std::thread &t : workers) t.join();
    }
};

JpegPicture::JpegPicture() = default;
JpegPicture::~JpegPicture() = default;

bool JpegPicture::keep(int code, std::uint8_t *pixels, std::uint32_t width, std::uint32_t height, int channels,
                       std::string *error) {
    pixels_.reset(pixels);
    if (code != 0) {
        pixels_.reset();
        *error = describe(code, width, height);
        return false;
    }
    width_ = static_cast<std::int32_t>(width);
    height_ = static_cast<std::int32_t>(height);
    channels_ = channels;
    return true;
}

bool JpegPicture::decode(const std::uint8_t *bytes, std::size_t size, std::string *error) {
    Decoding d;
    d.bytes = bytes;
    d.size = size;
    const int code = readPicture(d);
    return keep(code, d.pixels, d.width, d.height, d.channels, error);
}

bool JpegPicture::start(std::vector<std::uint8_t> bytes, std::string *error) {
    std::unique_ptr<Stream> stream(new Stream);
    stream->bytes = std::move(bytes);
    Decoding &d = stream->d;
    d.bytes = stream->bytes.data();
    d.size = stream->bytes.size();
    d.bandsLater = true;
    const int code = readPicture(d);
    if (!keep(code, d.pixels, d.width, d.height, d.channels, error)) return false;
    if (d.bands <= 1) return true; // decoded whole
    stream->bands = std::vector<Band>(d.bands);
    layBands(stream->bands, d.height);
    runBands(d, stream->bands, 0, stream->workers, &stream->stop);
    stream_ = std::move(stream);
    return true;
}

bool JpegPicture::waitForRow(std::int32_t y, std::string *error) {
    if (!stream_) return true;
    const JDIMENSION row = static_cast<JDIMENSION>(y);
    for (Band &band : stream_->bands) {
        if (row >= band.end) continue;
        for (;;) {
            const JDIMENSION progress = band.progress.load(std::memory_order_acquire);
            if (progress == kBandFailed) {
                *error = describe(band.code, stream_->d.width, stream_->d.height);
                return false;
            }
            if (progress > row - band.top) return true;
            band.progress.wait(progress, std::memory_order_acquire);
        }
    }
    return true;
}

bool readJpeg(const std::string &path, toolkit::Bitmap &out, std::string *error) {
    JpegPicture picture;
    {
        std::vector<std::uint8_t> bytes;
        if (!readWholeFile(path, bytes, error) || !picture.decode(bytes.data(), bytes.size(), error)) return false;
    }
    if (!makeBitmap(picture.width(), picture.height(), picture.channels(), out, error)) return false;
    for (std::int32_t y = 0; y < picture.height(); ++y)
        putRow(picture.row(y), picture.channels(), out.row(out.rowFromTop(y)), picture.width());
    return true;
}

} // namespace sgitool
