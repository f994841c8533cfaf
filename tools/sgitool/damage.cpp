#include "sgitool/damage.h"

#include <exception>
#include <system_error>

#include "check/check_report.h"
#include "check/sgi_check.h"
#include "sgitool/command.h"

namespace sgitool {

void DamageCheck::run(const std::string &path) {
    try {
        FileSource source(path);
        if (!source.problem().empty()) return;
        damage_ = firstDamage(checkSgi(source));
    } catch (const std::exception &) {
        // Out of memory for the tables: the module's verdict stands alone.
        damage_.clear();
    }
}

void DamageCheck::start(const std::string &path, bool now) {
    finish();
    damage_.clear();
    if (!now) {
        try {
            thread_ = std::thread([this, path] { run(path); });
            return;
        } catch (const std::system_error &) {
            // No room for another thread: checked here.
        }
    }
    run(path);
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
    if (!lenient)
        return fail(failure, shown,
                    "damaged, " + found + "; see sgitool check -v " + name + " (--lenient converts it anyway)");
    if (loaded)
        warn(std::string(kProgram) + ": " + shown + ": damaged, " + found +
             "; converted as the module loads it (--lenient)");
    return true;
}

} // namespace sgitool
