// Walks arbitrary bytes as one stored run-length row with the codec's
// packet walk (packet_walk.h) and decodes them with its decoders, one and
// two bytes a sample, into channel rows of a size taken from a hash of the
// input (so that corpus files stay plain rows).
//
// Besides the sanitizers' own checks it traps when
//   - the walk's packets do not follow one another from offset 0 to the
//     row's end, or a decoded packet does not lie inside the row at the
//     size its header gives;
//   - a decoder produces other samples than the walk's packets say: for
//     one-byte samples decodeRleRow's count and bytes, and the samples that
//     decodeRleRowInto (the block loop) keeps, and for two-byte samples the
//     channel row decodeRleRow16 leaves; each against the walk's packets,
//     decoded in order up to the first that passes the channel row.
#include <cstdint>
#include <cstring>
#include <vector>

#include "check.h"
#include "packet_walk.h"
#include "rle_decode.h"

namespace {

constexpr char kFuzzerName[] = "packet_fuzzer";
constexpr std::uint8_t kFill = 0xA5; // what the channel row held before

std::uint32_t hashOf(const std::uint8_t *data, std::size_t size) {
    std::uint32_t h = 2166136261u; // FNV-1a
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

// The row's packets, checked to cover it; returns the samples of all its
// decoded packets, and fills `expected` (`capacity` samples of `element`
// bytes, kFill before) as a decoder must: packet after packet, up to the
// first whose count passes the room left. `produced` is the samples put
// there.
std::uint64_t walkAndExpect(sgi::Bytes row, std::size_t element, std::size_t capacity,
                            std::vector<std::uint8_t> &expected, std::size_t &produced) {
    expected.assign(capacity * element, kFill);
    produced = 0;
    std::uint64_t samples = 0;
    bool room = true;
    std::size_t at = 0;
    for (;;) {
        const sgi::Packet p = sgi::packetAt(row, at, element);
        CHECK(p.at == at);
        if (p.kind == sgi::PacketKind::End) {
            CHECK(at == row.size() && p.size == 0);
            break;
        }
        CHECK(at < row.size() && p.size > 0 && p.size <= row.size() - at);
        if (p.kind == sgi::PacketKind::Cut) {
            CHECK(p.at + p.size == row.size() && p.missing > 0);
            break;
        }
        if (p.kind == sgi::PacketKind::Terminator) {
            CHECK(p.count == 0 && p.size == element && row.size() - at < 2 * element);
        } else {
            CHECK(p.size == sgi::packetElements(p.header) * element && p.missing == 0);
            CHECK((p.kind == sgi::PacketKind::Literal) == sgi::isLiteral(p.header));
            samples += p.count;
            if (room && p.count > capacity - produced) room = false;
            if (room) {
                const std::uint8_t *from = row.data() + sgi::firstSample(p, element);
                for (std::size_t k = 0; k < p.count; ++k) {
                    const std::uint8_t *sample = p.kind == sgi::PacketKind::Literal ? from + k * element : from;
                    std::memcpy(&expected[(produced + k) * element], sample, element);
                }
                produced += p.count;
            }
        }
        at += p.size;
    }
    return samples;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::uint32_t hash = hashOf(data, size);
    const sgi::Bytes row(data, size);
    std::vector<std::uint8_t> expected, out;
    std::size_t produced = 0;

    // One byte a sample: room for every sample first (127 from every two
    // bytes), then a channel row of some size, and the block loop keeping
    // some of it.
    const std::size_t everything = 64 * size + 1;
    const std::uint64_t samples = walkAndExpect(row, 1, everything, expected, produced);
    CHECK(produced == samples);
    out.assign(everything, kFill);
    CHECK(sgi::decodeRleRow(row, out) == samples);
    CHECK(out == expected);

    const std::size_t capacity = (hash >> 1) % (2 * size + 64);
    walkAndExpect(row, 1, capacity, expected, produced);
    out.assign(capacity, kFill);
    CHECK(sgi::decodeRleRow(row, out) == produced);
    CHECK(out == expected);
    const std::size_t kept = capacity == 0 ? 0 : (hash >> 13) % (capacity + 1);
    out.assign(hash & 1 ? kept : capacity, kFill); // exactly `kept` bytes, or more room
    const std::size_t got = sgi::decodeRleRowInto(row, sgi::MutableBytes(out.data(), kept), capacity);
    CHECK(got == (produced < kept ? produced : kept));
    CHECK(std::memcmp(out.data(), expected.data(), got) == 0);
    for (std::size_t k = kept; k < out.size(); ++k) CHECK(out[k] == kFill);

    // Two bytes a sample: elements of two bytes, an odd last byte left
    // alone in both the row and the channel row.
    const std::size_t capacity16 = hash & 2 ? everything : (hash >> 7) % (size + 32);
    walkAndExpect(row, 2, capacity16, expected, produced);
    out.assign(2 * capacity16 + (hash >> 3 & 1), kFill);
    sgi::decodeRleRow16(row, out);
    CHECK(std::memcmp(out.data(), expected.data(), expected.size()) == 0);
    if (out.size() > expected.size()) CHECK(out.back() == kFill);
    return 0;
}
