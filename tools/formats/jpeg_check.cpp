// The walk of jpeg_check.h. Each check names what libjpeg-turbo does at
// that point: an error, or a warning that the Linux build's reader takes
// for a failure. libjpeg reads a segment's fields one by one and checks
// each as it comes, so a segment whose length runs past the end of the
// file is corrupt where a field read before that end is wrong, and ends
// early otherwise.
#include "formats/jpeg_check.h"

#include <algorithm>
#include <new>
#include <vector>

#include "formats/jpeg_scan.h"

namespace sgitool {

namespace {

using jpeg_walk::Scan;
using jpeg_walk::Step;
using jpeg_walk::Table;

std::uint32_t be16(const std::uint8_t *b) { return std::uint32_t{b[0]} << 8 | b[1]; }

struct Component {
    int id = 0, h = 1, v = 1, quantTable = 0;
    std::uint32_t blocksAcross = 0, blocksDown = 0;
    std::int8_t coefficientBits[64];    // a progressive file's precision so far, -1 before any scan
    std::vector<std::uint64_t> nonzero; // for its AC scans (jpeg_scan.h)
};

struct Walk {
    Table tables[2][4]; // DC, AC
    bool quantDefined[4] = {};
    bool frame = false, progressive = false, scanned = false;
    std::uint32_t width = 0, height = 0, restartInterval = 0;
    int hmax = 1, vmax = 1, components = 0;
    Component comp[4];

    // Each takes the segment's data after its length (`length` counts the
    // length's two bytes, as the file has it), and the bytes from there to
    // the end of the file.
    Step frameHeader(const std::uint8_t *d, std::uint32_t length, std::uint32_t present, std::uint8_t marker);
    Step huffmanTables(const std::uint8_t *d, std::uint32_t length, std::uint32_t present);
    Step quantTables(const std::uint8_t *d, std::uint32_t length, std::uint32_t present);
    Step scanHeader(const std::uint8_t *d, std::uint32_t length, std::uint32_t present, Scan *scan);
};

Step Walk::frameHeader(const std::uint8_t *d, std::uint32_t length, std::uint32_t present, std::uint8_t marker) {
    if (frame) return Step::Corrupt; // JERR_SOF_DUPLICATE
    frame = true;
    progressive = marker == 0xC2;
    if (present < 6) return Step::EndsEarly;
    height = be16(d + 1);
    width = be16(d + 3);
    components = d[5];
    if (width == 0 || height == 0 || components == 0) return Step::Leave; // JERR_EMPTY_IMAGE, in its own words
    if (length != 8u + 3u * components) return Step::Corrupt;                // JERR_BAD_LENGTH
    if (present < length - 2) return Step::EndsEarly;
    if (d[0] != 8 || components > 4) return Step::Leave; // for the decoder to refuse
    for (int c = 0; c < components; ++c) {
        Component &k = comp[c];
        k.id = d[6 + 3 * c];
        k.h = d[7 + 3 * c] >> 4;
        k.v = d[7 + 3 * c] & 15;
        k.quantTable = d[8 + 3 * c];
        if (k.h < 1 || k.h > 4 || k.v < 1 || k.v > 4) return Step::Corrupt; // JERR_BAD_SAMPLING
        hmax = std::max(hmax, k.h);
        vmax = std::max(vmax, k.v);
        std::fill(k.coefficientBits, k.coefficientBits + 64, -1);
    }
    for (int c = 0; c < components; ++c) {
        Component &k = comp[c];
        k.blocksAcross = static_cast<std::uint32_t>((std::uint64_t{width} * k.h + 8u * hmax - 1) / (8u * hmax));
        k.blocksDown = static_cast<std::uint32_t>((std::uint64_t{height} * k.v + 8u * vmax - 1) / (8u * vmax));
    }
    return Step::Go;
}

Step Walk::huffmanTables(const std::uint8_t *d, std::uint32_t length, std::uint32_t present) {
    std::uint32_t left = length - 2;
    const std::uint8_t *end = d + present;
    while (left > 16) {
        if (end - d < 17) return Step::EndsEarly;
        const std::uint8_t index = d[0];
        Table t;
        t.defined = true;
        std::uint32_t total = 0;
        for (int l = 1; l <= 16; ++l) total += t.counts[l] = d[l];
        left -= 17;
        if (total > 256 || total > left) return Step::Corrupt; // JERR_BAD_HUFF_TABLE
        if (static_cast<std::uint32_t>(end - d) < 17 + total) return Step::EndsEarly;
        std::copy(d + 17, d + 17 + total, t.symbols);
        if ((index & 0x0F) > 3 || (index >> 4) > 1) return Step::Corrupt; // JERR_DHT_INDEX
        tables[index >> 4][index & 3] = t;
        d += 17 + total;
        left -= total;
    }
    if (left != 0) return Step::Corrupt; // JERR_BAD_LENGTH
    return Step::Go;
}

Step Walk::quantTables(const std::uint8_t *d, std::uint32_t length, std::uint32_t present) {
    std::int64_t left = length - 2;
    const std::uint8_t *end = d + present;
    while (left > 0) {
        if (end - d < 1) return Step::EndsEarly;
        const int index = d[0] & 15, bytes = d[0] >> 4 != 0 ? 128 : 64;
        if (index > 3) return Step::Corrupt; // JERR_DQT_INDEX
        if (end - d < 1 + bytes) return Step::EndsEarly;
        quantDefined[index] = true;
        d += 1 + bytes;
        left -= 1 + bytes;
    }
    return left == 0 ? Step::Go : Step::Corrupt; // JERR_BAD_LENGTH
}

Step Walk::scanHeader(const std::uint8_t *d, std::uint32_t length, std::uint32_t present, Scan *scan) {
    if (!frame) return Step::Corrupt; // JERR_SOS_NO_SOF
    if (present < 1) return Step::EndsEarly;
    const int n = d[0];
    if (n < 1 || n > 4 || length != 6u + 2u * n) return Step::Corrupt; // JERR_BAD_LENGTH
    if (present < length - 2) return Step::EndsEarly;
    Component *in[4];
    scan->count = n;
    scan->blocksInUnit = 0;
    for (int i = 0; i < n; ++i) {
        int c = 0;
        while (c < components && comp[c].id != d[1 + 2 * i]) ++c;
        if (c == components) return Step::Corrupt; // JERR_BAD_COMPONENT_ID
        for (int j = 0; j < i; ++j)
            if (in[j] == &comp[c]) return Step::Corrupt; // the same component twice
        in[i] = &comp[c];
        scan->blocksInUnit += n == 1 ? 1 : comp[c].h * comp[c].v;
    }
    if (scan->blocksInUnit > 10) return Step::Corrupt; // JERR_BAD_MCU_SIZE
    const int ss = d[1 + 2 * n], se = d[2 + 2 * n], ah = d[3 + 2 * n] >> 4, al = d[3 + 2 * n] & 15;
    if (!progressive) {
        if (ss != 0 || se != 63 || ah != 0 || al != 0) return Step::Corrupt; // JWRN_NOT_SEQUENTIAL
    } else {
        if ((ss == 0 ? se != 0 : ss > se || se > 63 || n != 1) || (ah != 0 && al != ah - 1) || al > 13)
            return Step::Corrupt; // JERR_BAD_PROGRESSION
        for (int i = 0; i < n; ++i) {
            std::int8_t *bits = in[i]->coefficientBits;
            if (ss != 0 && bits[0] < 0) return Step::Corrupt; // JWRN_BOGUS_PROGRESSION
            for (int k = ss; k <= se; ++k) {
                if (ah != (bits[k] < 0 ? 0 : bits[k])) return Step::Corrupt;
                bits[k] = static_cast<std::int8_t>(al);
            }
        }
    }
    scan->progressive = progressive;
    scan->ss = ss;
    scan->se = se;
    scan->ah = ah;
    scan->restartInterval = restartInterval;
    scan->unitsAcross = n == 1 ? in[0]->blocksAcross : (width + 8u * hmax - 1) / (8u * hmax);
    scan->unitsDown = n == 1 ? in[0]->blocksDown : (height + 8u * vmax - 1) / (8u * vmax);
    for (int i = 0; i < n; ++i) {
        Component &k = *in[i];
        jpeg_walk::ScanComponent &s = scan->comp[i];
        if (k.quantTable > 3 || !quantDefined[k.quantTable]) return Step::Corrupt; // JERR_NO_QUANT_TABLE
        s.h = k.h;
        s.v = k.v;
        s.blocksAcross = k.blocksAcross;
        s.blocksDown = k.blocksDown;
        // The tables the scan reads, built as libjpeg builds them at its
        // start; one that the file does not hold is left to the decoder.
        const bool wantDc = !progressive || (ss == 0 && ah == 0), wantAc = !progressive || ss != 0;
        for (int cls = 0; cls < 2; ++cls) {
            if (!(cls == 0 ? wantDc : wantAc)) continue;
            const int id = cls == 0 ? d[2 + 2 * i] >> 4 : d[2 + 2 * i] & 15;
            if (id > 3) return Step::Corrupt; // JERR_NO_HUFF_TABLE
            Table &t = tables[cls][id];
            if (!t.defined) return Step::Leave;
            if (!t.build(cls == 0)) return Step::Corrupt;
            (cls == 0 ? s.dc : s.ac) = &t;
        }
        if (progressive && ss != 0) {
            if (k.nonzero.empty()) {
                try {
                    k.nonzero.assign(std::size_t{k.blocksAcross} * k.blocksDown, 0);
                } catch (const std::bad_alloc &) {
                    return Step::Leave;
                }
            }
            s.nonzero = &k.nonzero;
        }
    }
    return Step::Go;
}

// The markers libjpeg reads past by their length; any other it does not
// know is JERR_UNKNOWN_MARKER.
bool skipped(std::uint8_t marker) {
    return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE || marker == 0xDC || marker == 0xCC;
}

JpegData verdict(Step step) {
    return step == Step::EndsEarly ? JpegData::EndsEarly : step == Step::Corrupt ? JpegData::Corrupt : JpegData::Sound;
}

} // namespace

JpegData checkJpegData(const std::uint8_t *b, std::size_t size) {
    if (size < 2 || b[0] != 0xFF || b[1] != 0xD8) return JpegData::Sound; // not one: the decoder says so
    Walk walk;
    std::size_t at = 2;
    for (;;) {
        // The next marker; bytes before it are JWRN_EXTRANEOUS_DATA, but a
        // file that ends first ends early.
        bool extraneous = false;
        for (;;) {
            while (at < size && b[at] != 0xFF) {
                ++at;
                extraneous = true;
            }
            while (at < size && b[at] == 0xFF) ++at;
            if (at >= size) return JpegData::EndsEarly;
            if (b[at] != 0x00) break;
            ++at; // FF 00 outside a scan: discarded too
            extraneous = true;
        }
        const std::uint8_t marker = b[at++];
        if (extraneous) return JpegData::Corrupt;
        if (marker == 0xD9) return walk.scanned ? JpegData::Sound : JpegData::Corrupt; // JERR_NO_IMAGE
        if (marker == 0xD8) return JpegData::Corrupt;                                  // JERR_SOI_DUPLICATE
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;             // no length
        if (size - at < 2) return JpegData::EndsEarly;
        const std::uint32_t length = be16(b + at);
        if (skipped(marker)) { // a length under 2 passes over nothing
            if (length > size - at) return JpegData::EndsEarly;
            at += std::max<std::uint32_t>(length, 2);
            continue;
        }
        if (length < 2) return JpegData::Corrupt; // JERR_BAD_LENGTH
        const std::uint8_t *d = b + at + 2;
        // libjpeg reads a segment's fields by what they say, past its length
        // if they say so (and then refuses it): the file's end is what counts.
        const std::uint32_t present = static_cast<std::uint32_t>(std::min<std::size_t>(size - at - 2, 0xFFFFFFFFu));
        Step step = Step::Go;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            step = walk.frameHeader(d, length, present, marker);
        } else if (marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            step = Step::Leave; // lossless, hierarchical, arithmetic: for the decoder
        } else if (marker == 0xC4) {
            step = walk.huffmanTables(d, length, present);
        } else if (marker == 0xDB) {
            step = walk.quantTables(d, length, present);
        } else if (marker == 0xDD) {
            if (length != 4) return JpegData::Corrupt; // JERR_BAD_LENGTH
            if (present < 2) return JpegData::EndsEarly;
            walk.restartInterval = be16(d);
        } else if (marker == 0xDA) {
            Scan scan;
            step = walk.scanHeader(d, length, present, &scan);
            if (step != Step::Go) return verdict(step);
            at += length;
            step = jpeg_walk::readScan(b, size, scan, &at);
            if (step != Step::Go) return verdict(step);
            walk.scanned = true;
            continue;
        } else {
            return JpegData::Corrupt; // JERR_UNKNOWN_MARKER
        }
        if (step != Step::Go) return verdict(step);
        at += length;
    }
}

} // namespace sgitool
