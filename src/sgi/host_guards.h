// Move-only owners of what the module takes from the host: a memory block
// and a file handle. Declare the file first so that it is closed last.
#ifndef SGI_HOST_GUARDS_H
#define SGI_HOST_GUARDS_H

#include <cstdint>
#include <utility>

#include "sgi_host_kernel.h"

namespace sgi {

class HostBlock {
public:
    HostBlock() = default;
    explicit HostBlock(std::uint32_t size) : p_(static_cast<std::uint8_t *>(hostMemAlloc(size))) {}
    HostBlock(HostBlock &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    HostBlock &operator=(HostBlock &&o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    HostBlock(const HostBlock &) = delete;
    HostBlock &operator=(const HostBlock &) = delete;
    ~HostBlock() { reset(); }

    void reset() {
        if (p_ != nullptr) hostMemFree(std::exchange(p_, nullptr));
    }
    std::uint8_t *get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    std::uint8_t *p_ = nullptr;
};

class HostFile {
public:
    HostFile() = default;
    explicit HostFile(std::int32_t handle) : h_(handle) {}
    HostFile(HostFile &&o) noexcept : h_(std::exchange(o.h_, -1)) {}
    HostFile(const HostFile &) = delete;
    HostFile &operator=(const HostFile &) = delete;
    HostFile &operator=(HostFile &&) = delete;
    ~HostFile() {
        if (h_ >= 0) hostFileClose(h_);
    }

    std::int32_t get() const { return h_; }
    bool isOpen() const { return h_ >= 0; }

private:
    std::int32_t h_ = -1;
};

} // namespace sgi

#endif
