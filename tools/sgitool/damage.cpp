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
        // The findings that explain a refusal of the module's, and its
        // limits, foretell its verdict (sgi_check_test holds them to it).
        moduleLoads_ = !check.refusalExplained() && check.moduleLimit.empty();
    } catch (const std::exception &) {
        // Out of memory for the tables: the module's verdict stands alone.
        damage_.clear();
    }
}

void DamageCheck::start(const std::string &path, bool now) {
    finish();
    damage_.clear();
    moduleLoads_ = true;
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

bool DamageCheck::accept(const std::string &name, const std::function<std::string()> &refusal, bool lenient,
                         bool loaded, const Note &warn, std::string *failure) {
    const std::string &found = damage();
    if (found.empty()) return true;
    const std::string shown = name == "-" ? kStdin : name;
    if (const std::string refused = refusal(); !refused.empty()) return fail(failure, shown, refused);
    if (!lenient) return fail(failure, shown, message::damaged(found, name, moduleLoads_));
    // A file the module cannot read fails with its status, without a
    // warning that it was converted.
    if (loaded && moduleLoads_) warn(std::string(kProgram) + ": " + shown + ": " + message::damagedConverted(found));
    return true;
}

} // namespace sgitool
