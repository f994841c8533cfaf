// The entropy-coded data of a scan read as libjpeg-turbo reads it
// (jpeg_scan.h): the same codes, bits and fills, so that the data ends
// where libjpeg's ends and each warning it gives about it is found.
#include "formats/jpeg_scan.h"

#include <algorithm>

namespace sgitool::jpeg_walk {

bool Table::build(bool dc) {
    int total = 0;
    for (int l = 1; l <= 16; ++l) total += counts[l];
    if (dc)
        for (int i = 0; i < total; ++i)
            if (symbols[i] > 15) return false;
    std::int32_t code = 0;
    int index = 0;
    for (int l = 1; l <= 16; ++l) {
        offset[l] = index - code;
        code += counts[l];
        index += counts[l];
        if (code >= (std::int32_t{1} << l)) return false;
        maxcode[l] = counts[l] != 0 ? code - 1 : -1;
        code <<= 1;
    }
    maxcode[17] = 0x7FFFFFFF;
    std::fill(fast, fast + 256, 0);
    for (int l = 1; l <= 8; ++l)
        for (std::int32_t c = maxcode[l] - counts[l] + 1; c <= maxcode[l]; ++c)
            for (int tail = 0; tail < (1 << (8 - l)); ++tail)
                fast[c << (8 - l) | tail] = static_cast<std::uint16_t>(l << 8 | symbols[offset[l] + c]);
    return true;
}

namespace {

// The entropy-coded data of a scan as libjpeg reads it: FF 00 is a data
// byte FF, fill bytes FF before a marker are passed over, and any other
// marker ends the data.
//
// libjpeg-turbo reads a sequential scan's MCU on one of two paths. The
// careful one fills its 32-bit buffer to 25 bits when it runs short and
// warns of a code its table lacks. The fast one, taken where no restart
// markers are set and 512 bytes a block of the MCU are left in the file,
// adds two bytes when 16 bits or fewer are left and takes a code its table
// lacks for symbol 0 after 17 bits, unsaid; meeting a marker (or a fill
// byte), it reads the MCU again on the careful path.
struct Bits {
    const std::uint8_t *b;
    std::size_t size, at; // the next byte to read
    std::uint32_t buffer = 0;
    int count = 0;         // bits in the buffer, its lowest
    bool atMarker = false; // the data ends at a marker, whose first FF is at `at`
    bool atEnd = false;    // the file ends inside the data
    bool fast = false;     // on the fast path
    bool fastMissed = false; // which met a marker: the MCU is read again

    void fillFast() {
        if (count > 16) return;
        for (int k = 0; k < 2; ++k) {
            std::uint8_t c = 0;
            if (at + 1 >= size || (b[at] == 0xFF && b[at + 1] != 0)) {
                fastMissed = true; // zeros in its place, as libjpeg backs out
            } else {
                c = b[at];
                at += c == 0xFF ? 2 : 1;
            }
            buffer = buffer << 8 | c;
            count += 8;
        }
    }

    void fill() {
        while (count <= 24 && !atMarker && !atEnd) {
            if (at >= size) {
                atEnd = true;
                break;
            }
            const std::uint8_t c = b[at];
            std::size_t next = at + 1;
            if (c == 0xFF) {
                while (next < size && b[next] == 0xFF) ++next;
                if (next >= size) {
                    atEnd = true;
                    break;
                }
                if (b[next] != 0) {
                    atMarker = true;
                    at = next - 1;
                    break;
                }
                ++next;
            }
            at = next;
            buffer = buffer << 8 | c;
            count += 8;
        }
    }
    // Where the data stops before the bits a code needs: libjpeg warns
    // (JWRN_HIT_MARKER) or meets the end of the file (JWRN_JPEG_EOF).
    Step stopped() const { return atEnd ? Step::EndsEarly : Step::Corrupt; }
    bool get(int n, std::uint32_t *value) {
        if (fast) fillFast();
        if (count < n) fill();
        if (count < n) return false;
        count -= n;
        *value = buffer >> count & ((std::uint32_t{1} << n) - 1);
        return true;
    }
    // A symbol, or -1 for the data's end, -2 for a code the table lacks
    // (JWRN_HUFF_BAD_CODE).
    int decode(const Table &t) {
        if (fast) return decodeFast(t);
        // The next 8 bits looked up; a longer code is read as libjpeg's
        // jpeg_huff_decode() reads it, its first 9 bits at once (which may
        // fill the buffer first), then a bit at a time; near a marker,
        // with fewer than 8 bits left, a bit at a time from the first.
        if (count < 8) fill();
        int l = 1;
        if (count >= 8) {
            const std::uint16_t hit = t.fast[buffer >> (count - 8) & 0xFF];
            if (hit != 0) {
                count -= hit >> 8;
                return hit & 0xFF;
            }
            l = 9;
        }
        std::uint32_t code;
        if (!get(l, &code)) return -1;
        while (static_cast<std::int32_t>(code) > t.maxcode[l]) { // maxcode[17] ends it
            std::uint32_t bit;
            if (!get(1, &bit)) return -1;
            code = code << 1 | bit;
            ++l;
        }
        return l > 16 ? -2 : t.symbols[t.offset[l] + static_cast<std::int32_t>(code)];
    }
    int decodeFast(const Table &t) {
        fillFast();
        std::int32_t code = 0;
        for (int l = 1; l <= 16; ++l) {
            code = code << 1 | static_cast<std::int32_t>(buffer >> (count - l) & 1);
            if (code <= t.maxcode[l]) {
                count -= l;
                return t.symbols[t.offset[l] + code];
            }
        }
        count -= 17;
        return 0;
    }
    // Passes over what is left to the next marker, then the marker; false
    // with `step` set when data is left (JWRN_EXTRANEOUS_DATA) or the file
    // ends first. At a restart marker libjpeg counts the whole bytes it
    // holds past the last bit used too; at the end of a scan it drops them
    // unsaid, and counts only the bytes it has not read.
    bool toMarker(std::uint8_t *marker, Step *step, bool restart) {
        bool left = restart && count >= 8;
        count = 0;
        for (;;) {
            if (at >= size) {
                *step = Step::EndsEarly;
                return false;
            }
            if (b[at] == 0xFF) {
                std::size_t next = at + 1;
                while (next < size && b[next] == 0xFF) ++next;
                if (next >= size) {
                    *step = Step::EndsEarly;
                    return false;
                }
                if (b[next] != 0) {
                    *marker = b[next];
                    at = next + 1;
                    break;
                }
                at = next + 1;
            } else {
                ++at;
            }
            left = true;
        }
        atMarker = atEnd = false;
        if (left) *step = Step::Corrupt;
        return !left;
    }
};

// ---- A scan's codes -------------------------------------------------------

// A sequential block: the DC difference, then the AC codes to the end of
// block (a run may pass the last coefficient, as libjpeg allows).
Step sequentialBlock(Bits &in, const Table &dc, const Table &ac) {
    std::uint32_t value;
    int s = in.decode(dc);
    if (s == -2) return Step::Corrupt;
    if (s < 0 || (s != 0 && !in.get(s, &value))) return in.stopped();
    for (int k = 1; k < 64; ++k) {
        const int rs = in.decode(ac);
        if (rs == -2) return Step::Corrupt;
        if (rs < 0) return in.stopped();
        const int r = rs >> 4;
        s = rs & 15;
        if (s != 0) {
            k += r;
            if (!in.get(s, &value)) return in.stopped();
        } else if (r != 15) {
            break;
        } else {
            k += 15;
        }
    }
    return Step::Go;
}

// A progressive block of the band ss to se, as libjpeg's four kinds of
// scan read it; `nonzero` holds the block's coefficients made nonzero so
// far, by zigzag index (a run past the last one lands on it).
Step progressiveBlock(Bits &in, const Table *dc, const Table *ac, int ss, int se, int ah, std::uint32_t *eobrun,
                      std::uint64_t *nonzero) {
    std::uint32_t value;
    if (ss == 0) { // DC: the difference, or one bit of refinement
        if (ah != 0) return in.get(1, &value) ? Step::Go : in.stopped();
        const int s = in.decode(*dc);
        if (s == -2) return Step::Corrupt;
        if (s < 0 || (s != 0 && !in.get(s, &value))) return in.stopped();
        return Step::Go;
    }
    const auto bit = [](int k) { return std::uint64_t{1} << (k < 63 ? k : 63); };
    int k = ss;
    if (ah == 0) { // the first AC scan of the band
        if (*eobrun > 0) {
            --*eobrun;
            return Step::Go;
        }
        for (; k <= se; ++k) {
            const int rs = in.decode(*ac);
            if (rs == -2) return Step::Corrupt;
            if (rs < 0) return in.stopped();
            const int r = rs >> 4, s = rs & 15;
            if (s != 0) {
                k += r;
                if (!in.get(s, &value)) return in.stopped();
                *nonzero |= bit(k);
            } else if (r != 15) {
                *eobrun = std::uint32_t{1} << r;
                if (r != 0) {
                    if (!in.get(r, &value)) return in.stopped();
                    *eobrun += value;
                }
                --*eobrun;
                break;
            } else {
                k += 15;
            }
        }
        return Step::Go;
    }
    // Refinement: a correction bit for each coefficient already nonzero,
    // and new ones of size 1 (any other is JWRN_HUFF_BAD_CODE).
    if (*eobrun == 0) {
        for (; k <= se; ++k) {
            const int rs = in.decode(*ac);
            if (rs == -2) return Step::Corrupt;
            if (rs < 0) return in.stopped();
            int r = rs >> 4;
            const int s = rs & 15;
            if (s != 0) {
                if (s != 1) return Step::Corrupt;
                if (!in.get(1, &value)) return in.stopped();
            } else if (r != 15) {
                *eobrun = std::uint32_t{1} << r;
                if (r != 0) {
                    if (!in.get(r, &value)) return in.stopped();
                    *eobrun += value;
                }
                break;
            }
            do {
                if ((*nonzero & bit(k)) != 0) {
                    if (!in.get(1, &value)) return in.stopped();
                } else if (--r < 0) {
                    break;
                }
                ++k;
            } while (k <= se);
            if (s != 0) *nonzero |= bit(k);
        }
    }
    if (*eobrun > 0) {
        for (; k <= se; ++k)
            if ((*nonzero & bit(k)) != 0 && !in.get(1, &value)) return in.stopped();
        --*eobrun;
    }
    return Step::Go;
}


} // namespace

Step readScan(const std::uint8_t *b, std::size_t size, const Scan &scan, std::size_t *at) {
    Bits bits{b, size, *at};
    std::uint32_t eobrun = 0;
    int restart = 0;
    const std::uint64_t units = scan.unitsAcross * scan.unitsDown;
    for (std::uint64_t unit = 0; unit < units; ++unit) {
        if (scan.restartInterval != 0 && unit != 0 && unit % scan.restartInterval == 0) {
            std::uint8_t marker;
            Step step;
            if (!bits.toMarker(&marker, &step, true)) return step;
            if (marker != 0xD0 + restart) return Step::Corrupt; // JWRN_MUST_RESYNC
            restart = (restart + 1) & 7;
            eobrun = 0;
        }
        const Bits before = bits;
        bits.fast = !scan.progressive && scan.restartInterval == 0 && !bits.atMarker &&
                    size - bits.at >= 512u * static_cast<unsigned>(scan.blocksInUnit);
        for (;;) {
            for (int i = 0; i < scan.count; ++i) {
                const ScanComponent &c = scan.comp[i];
                const int blocks = scan.count == 1 ? 1 : c.h * c.v;
                for (int k = 0; k < blocks; ++k) {
                    const Step step = !scan.progressive
                                          ? sequentialBlock(bits, *c.dc, *c.ac)
                                          : progressiveBlock(bits, c.dc, c.ac, scan.ss, scan.se, scan.ah, &eobrun,
                                                             scan.ss != 0 ? &(*c.nonzero)[unit] : nullptr);
                    if (step != Step::Go) return step;
                }
            }
            if (!bits.fastMissed) break;
            bits = before; // the careful path, from the unit's start
        }
        bits.fast = false;
    }
    // The next marker must follow the scan's last bits.
    std::uint8_t marker;
    Step step;
    if (!bits.toMarker(&marker, &step, false)) return step;
    *at = bits.at - 2;
    return Step::Go;
}

} // namespace sgitool::jpeg_walk
