#include "sgitool/damage.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <system_error>

#include "check/check_report.h"
#include "check/sgi_check.h"
#include "common/messages.h"
#include "sgitool/command.h"

namespace sgitool {

namespace {

// Files smaller than this are checked on the caller's thread: starting a
// thread costs more than their check (a batch of small textures).
constexpr std::uint64_t kCheckedInline = std::uint64_t{256} << 10;

} // namespace

void DamageCheck::run(ByteSource &source) {
    try {
        const SgiCheck check = checkSgi(source);
        damage_ = firstDamage(check);
    } catch (const std::exception &) {
        // Out of memory for the tables: the module's verdict stands alone.
        damage_.clear();
    }
}

void DamageCheck::start(const std::string &path, bool now) {
    finish();
    damage_.clear();
    auto source = std::make_shared<FileSource>(path);
    if (!source->problem().empty()) return;
    if (!now && source->size() >= kCheckedInline) {
        try {
            thread_ = std::thread([this, source] { run(*source); });
            return;
        } catch (const std::system_error &) {
            // No room for another thread: checked here.
        }
    }
    run(*source);
}

void DamageCheck::finish() {
    if (thread_.joinable()) thread_.join();
}

const std::string &DamageCheck::damage() {
    finish();
    return damage_;
}

bool DamageCheck::accept(const std::string &name, const std::function<std::string()> &refusal,
                         const std::function<SalvageCount()> &salvage, std::string *failure) {
    const std::string &found = damage();
    if (found.empty()) return true;
    const std::string shown = name == "-" ? kStdin : name;
    if (const std::string refused = refusal(); !refused.empty()) return fail(failure, shown, refused);
    const SalvageCount count = salvage();
    return fail(failure, shown, message::damaged(found, name, count.rows - count.missing, count.rows));
}

std::string DamageCheck::salvaged(const SalvageCount &count) {
    return message::damagedSalvaged(damage(), count.missing, count.rows, count.firstRow, count.firstChannel);
}

} // namespace sgitool
