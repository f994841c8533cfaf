// png_readers FILE...: holds sgitool's PNG reader to libspng on each file
// and on files made from it: cut at every length, and with bytes changed
// (a bit flipped) at spread-out places, each once as it is and once with
// the changed chunk's checksum made right again, so that the change
// reaches the header, the palette, the filter bytes and the zlib stream
// rather than only the checksum; files of more than 4 KiB as they are only.
// Prints each file on which the readers disagree (png_agreement.h) and
// exits 1 if there is one.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "png_agreement.h"

namespace {

// At most this many cuts and this many changed bytes a file.
constexpr std::size_t kMaxCuts = 400;
constexpr std::size_t kMaxChanges = 400;
constexpr std::size_t kMaxChangedFile = 4096;

using Bytes = std::vector<std::uint8_t>;

int failures = 0;

void check(const std::string &name, const Bytes &b) {
    const std::string why = png_agreement::disagreement(b.data(), b.size());
    if (why.empty()) return;
    std::printf("%s: %s\n", name.c_str(), why.c_str());
    ++failures;
}

} // namespace

int main(int argc, char **argv) {
    std::size_t cases = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = argv[i];
        check(name, file);
        ++cases;
        if (file.size() > kMaxChangedFile) continue;
        const std::size_t cutStep = file.size() / kMaxCuts + 1;
        for (std::size_t size = 0; size < file.size(); size += cutStep, ++cases)
            check(name + " cut to " + std::to_string(size), Bytes(file.begin(), file.begin() + size));
        const std::size_t changeStep = file.size() / kMaxChanges + 1;
        for (std::size_t at = 8; at < file.size(); at += changeStep) {
            for (std::uint8_t bit : {0x01, 0x80}) {
                Bytes changed = file;
                changed[at] ^= bit;
                check(name + " byte " + std::to_string(at) + " ^ " + std::to_string(bit), changed);
                check(name + " byte " + std::to_string(at) + " ^ " + std::to_string(bit) + ", checksum fixed",
                      png_agreement::withChecksumsMadeRight(changed.data(), changed.size()));
                cases += 2;
            }
        }
    }
    std::printf("png_readers: %zu files from %d, %d on which the readers disagree\n", cases, argc - 1, failures);
    return failures == 0 ? 0 : 1;
}
