#include "sgitool/sgi_input.h"

#include <cstring>

#include "common/messages.h"
#include "formats/sgi_facts.h"
#include "formats/sgi_read.h"
#include "formats/sgi_salvage.h"
#include "sgitool/command.h"
#include "sgitool/damage.h"

namespace sgitool {

bool loadSgiBitmap(const toolkit::FilterModule &module, const std::string &path, long long size,
                   const std::string &in, bool lenient, const Note &warn, toolkit::Bitmap &bitmap,
                   std::string *failure) {
    const std::string shown = in == "-" ? kStdin : in;
    SgiHeaderFacts facts;
    std::string error = checkSgiHeader(path, size, &facts);
    if (!error.empty()) return fail(failure, shown, error);
    if (facts.width == 0 || facts.height == 0) return fail(failure, shown, message::noPixels(facts.width, facts.height));
    ImageFileInfo info{};
    std::int32_t status = toolkit::probeFile(module, path.c_str(), &info);
    if (status != STATUS_OK) return failStatus(failure, shown, status);
    if (info.bitsPerPixel != 8 && info.bitsPerPixel != 24 && info.bitsPerPixel != 32)
        return fail(failure, shown, channelsRefusal(facts.channels));
    // With --lenient the check comes first, and a damaged file is salvaged
    // rather than loaded; otherwise it runs beside the load.
    DamageCheck damage;
    damage.start(path, lenient);
    if (!makeBitmap(info.width, info.height, info.bitsPerPixel / 8, bitmap, &error))
        return fail(failure, shown, error);
    if (lenient && !damage.damage().empty()) {
        SgiSalvage salvage;
        if (!salvage.open(path, facts, static_cast<std::uint64_t>(size), &error)) return fail(failure, shown, error);
        // Two-byte samples as the module loads them, one byte each.
        SampleConversion conversion(sgiLayout(facts), bitmap.channels(), 1);
        for (std::int32_t y = info.height - 1; y >= 0; --y) {
            const std::uint8_t *row = salvage.next(&error);
            if (row == nullptr) return fail(failure, shown, error);
            if (bitmap.stride() != 0) std::memcpy(bitmap.row(y), conversion.convert(row), bitmap.stride());
        }
        warn(std::string(kProgram) + ": " + shown + ": " + damage.salvaged(salvage.count()));
        return true;
    }
    // The descriptor as a host prepares it from the probe's answer; rows
    // must come top first, each once.
    BitmapDesc desc = bitmap.desc;
    std::int32_t delivered = 0;
    bool outOfOrder = false;
    status = toolkit::loadRows(module, path.c_str(), desc,
                               [&](const std::uint8_t *row, std::int32_t rowNumber, std::int32_t) -> std::int32_t {
                                   if (rowNumber != info.height - 1 - delivered) {
                                       outOfOrder = true;
                                       return 0;
                                   }
                                   ++delivered;
                                   if (bitmap.stride() != 0) std::memcpy(bitmap.row(rowNumber), row, bitmap.stride());
                                   return 1;
                               });
    if (!damage.accept(
            in, [&] { return loadRefusal(path, facts); },
            [&] {
                SalvageCount count;
                countSalvage(path, facts, static_cast<std::uint64_t>(size), &count, &error);
                return count;
            },
            failure))
        return false;
    if (outOfOrder) return fail(failure, shown, "the module delivered its rows out of order");
    if (status == STATUS_NOT_THIS_FORMAT) {
        const std::string reason = loadRefusal(path, facts);
        if (!reason.empty()) return fail(failure, shown, reason);
    }
    if (status != STATUS_OK) return failStatus(failure, shown, status);
    if (delivered != info.height)
        return fail(failure, shown,
                    "the module delivered " + std::to_string(delivered) + " of " + std::to_string(info.height) +
                        " rows");
    return true;
}

std::unique_ptr<ImageRows> loadSgiInput(const toolkit::FilterModule &module, const std::string &path, long long size,
                                        const std::string &in, bool lenient, const Note &warn, std::string *failure) {
    toolkit::Bitmap bitmap;
    if (!loadSgiBitmap(module, path, size, in, lenient, warn, bitmap, failure)) return nullptr;
    return bitmapRows(std::move(bitmap));
}

} // namespace sgitool
