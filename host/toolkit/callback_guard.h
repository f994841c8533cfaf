// The toolkit's side of every callback it hands to the module.
#ifndef TOOLKIT_CALLBACK_GUARD_H
#define TOOLKIT_CALLBACK_GUARD_H

#include <cstdint>
#include <exception>

namespace toolkit {

// Runs a callback that the toolkit hands to the module: the module speaks C
// and is built without exceptions, so none may pass through it. An exception is
// kept in `pending` and `failure` returned instead (the module then stops
// and releases what it holds, as for any callback failure); rethrowPending()
// throws it on once the module has returned.
template <typename Body>
std::int32_t guardedCallback(std::exception_ptr &pending, std::int32_t failure,
                             Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        pending = std::current_exception();
        return failure;
    }
}

inline void rethrowPending(const std::exception_ptr &pending) {
    if (pending) std::rethrow_exception(pending);
}

} // namespace toolkit

#endif
