// The check of an SGI input that `load` and `save` convert: the file is
// checked as `sgitool check` checks it (check/sgi_check.h), on a thread of
// its own beside the module's load, and a file whose rows or planes are
// damaged (check_report.h's firstDamage()) is refused unless --lenient,
// before any output of it is kept.
#ifndef SGITOOL_SGITOOL_DAMAGE_H
#define SGITOOL_SGITOOL_DAMAGE_H

#include <functional>
#include <string>
#include <thread>

#include "check/sgi_check.h"
#include "formats/sgi_salvage.h"
#include "sgitool/batch.h"

namespace sgitool {

class DamageCheck {
public:
    DamageCheck() = default;
    ~DamageCheck() { finish(); }
    DamageCheck(const DamageCheck &) = delete;
    DamageCheck &operator=(const DamageCheck &) = delete;

    // Checks the file at `path`: on a thread of its own, or here and now
    // when `now` (an output that is written as it goes, which nothing can
    // take back), when the file is small (a thread would cost more than its
    // check) or when no thread can be started.
    void start(const std::string &path, bool now);
    // Waits for the check: firstDamage()'s words, "" for a sound file (or
    // one the check could not finish: the module's own verdict stands).
    const std::string &damage();

    // Whether the input `name` ("-" for standard input) is converted: true
    // when it is sound. When it is damaged: false with the module's own
    // refusal as sgitool names it (`refusal()`, "" for none), else with the
    // damage named and what --lenient would salvage of it (`salvage()`).
    // With --lenient a damaged file is salvaged instead (sgi_salvage.h),
    // before it comes here.
    bool accept(const std::string &name, const std::function<std::string()> &refusal,
                const std::function<SalvageCount()> &salvage, std::string *failure);
    // The damage as a warning of the salvage that --lenient made of it.
    std::string salvaged(const SalvageCount &count);

private:
    void run(ByteSource &source);
    void finish();

    std::thread thread_;
    std::string damage_;
    // Whether the module loads the file, as the check's findings foretell:
    // not a file cut short (planes, tables or a row past its end), whose
    // rows it cannot read, nor one past its limits.
};

} // namespace sgitool

#endif
