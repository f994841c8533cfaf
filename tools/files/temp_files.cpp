#include "files/temp_files.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "open_shared.h"
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace sgitool {

namespace {

// A temporary file on the list: its name, and its descriptor while the
// tool has it open.
struct Listed {
    std::string name;
    int fd = -1;
};

// The gate and the list behind it. Neither is ever destroyed: the
// interrupt thread may use them while the process is ending.
std::mutex &gate() {
    static std::mutex *const lock = new std::mutex;
    return *lock;
}
std::vector<Listed> &listed() {
    static std::vector<Listed> *const files = new std::vector<Listed>;
    return *files;
}

// The holds that an interrupt waits for; never destroyed either.
struct Holds {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;
};
Holds &holds() {
    static Holds *const all = new Holds;
    return *all;
}

Listed *entryFor(const std::string &name) {
    for (Listed &entry : listed())
        if (entry.name == name) return &entry;
    return nullptr;
}

void unlist(const std::string &name) {
    std::vector<Listed> &files = listed();
    Listed *entry = entryFor(name);
    if (entry == nullptr) return;
    std::swap(*entry, files.back());
    files.pop_back();
}

#ifdef _WIN32
int createExclusive(const std::string &name) {
    // DELETE: an interrupt marks the open file for deletion through it.
    return host::openShared(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE,
                            DELETE);
}
// The C runtime's files are made writable (_S_IWRITE): nothing to add.
bool ownerMayReadAndWrite(int, unsigned *) { return false; }
void giveMode(const std::string &, unsigned) {}
int closeFd(int fd) { return _close(fd); }
void removeName(const std::string &name) { DeleteFileW(host::wideName(name.c_str()).c_str()); }
bool replaceName(const std::string &from, const std::string &to) {
    if (MoveFileExW(host::wideName(from.c_str()).c_str(), host::wideName(to.c_str()).c_str(),
                    MOVEFILE_REPLACE_EXISTING))
        return true;
    errno = host::errnoOf(GetLastError());
    return false;
}
// A file the tool still has open may be open in the module too. Marked for
// deletion through the tool's handle, its name stays, pending, until the
// last handle closes as the process ends, and meanwhile no one can open or
// create it; deleted by name, it could lose its name at once (file systems
// that delete as POSIX does) and the module could make it anew.
void removeForInterrupt(const Listed &entry) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (entry.fd >= 0 && SetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(entry.fd)),
                                                    FileDispositionInfo, &disposition, sizeof disposition))
        return;
    removeName(entry.name);
}
#else
int createExclusive(const std::string &name) {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); // less the umask
}
// Where the umask leaves the new file's owner unable to read or write it
// (0222, say), the owner gets both back: the module opens the file again
// to write it, and an in-place copy reads it. True, with the mode it was
// made with in *made, when they were added.
bool ownerMayReadAndWrite(int fd, unsigned *made) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || (st.st_mode & 0600) == 0600) return false;
    *made = static_cast<unsigned>(st.st_mode & 07777);
    return ::fchmod(fd, *made | 0600) == 0;
}
void giveMode(const std::string &name, unsigned mode) { ::chmod(name.c_str(), mode); }
int closeFd(int fd) { return ::close(fd); }
void removeName(const std::string &name) { ::unlink(name.c_str()); }
bool replaceName(const std::string &from, const std::string &to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}
// Once unlinked, the name cannot come back: the module reopens the file
// through /proc/self/fd.
void removeForInterrupt(const Listed &entry) { removeName(entry.name); }
#endif

std::atomic<InterruptNote> interruptNote{nullptr};

// Closes the gate for good, removes every listed file, leaves the note and
// ends the process with `status`.
[[noreturn]] void endForInterrupt(int status) {
    gate().lock();
    {
        Holds &held = holds();
        std::unique_lock<std::mutex> lock(held.lock);
        held.ended.wait(lock, [&held] { return held.count == 0; });
    }
    for (const Listed &entry : listed()) removeForInterrupt(entry);
    if (InterruptNote note = interruptNote.load()) note(status);
    _exit(status);
}

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: endForInterrupt(128 + SIGINT);
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: endForInterrupt(128 + 1); // as SIGHUP
    default: return FALSE;
    }
}

void startInterruptThread() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }
#else
// The thread that waits for the interrupts.
pthread_t interruptThread;
// Whether this thread is inside the gate.
thread_local volatile sig_atomic_t insideGate = 0;

// SIGPIPE comes to the thread whose write found the pipe closed, which
// cannot be waited for on another thread: the handler passes it on. The
// writing thread then stays here until the process ends, so that nothing
// it would print about the failed write comes out. A SIGPIPE sent with
// kill may find a thread inside the gate, which must go on to open it.
extern "C" void passOnBrokenPipe(int) {
    pthread_kill(interruptThread, SIGPIPE);
    if (insideGate) return;
    for (;;) pause();
}

extern "C" void *waitForInterrupts(void *waited) {
    for (;;) {
        int sig = 0;
        if (sigwait(static_cast<const sigset_t *>(waited), &sig) == 0) endForInterrupt(128 + sig);
    }
}

bool ignored(int sig) {
    struct sigaction now {};
    return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

void startInterruptThread() {
    static sigset_t waited; // the interrupt thread's for good
    sigemptyset(&waited);
    bool any = false;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        if (ignored(sig)) continue;
        sigaddset(&waited, sig);
        any = true;
    }
    if (!any) return;
    // Blocked here, for every thread started from now on; SIGPIPE only
    // while the interrupt thread starts (it keeps it blocked, to wait).
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    // A small stack: the thread only waits, removes and ends.
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 256 * 1024);
    pthread_attr_setdetachstate(&small, PTHREAD_CREATE_DETACHED);
    const int started = pthread_create(&interruptThread, &small, waitForInterrupts, &waited);
    pthread_attr_destroy(&small);
    if (started != 0) {
        // No thread to take them: the signals end the process as before.
        pthread_sigmask(SIG_UNBLOCK, &waited, nullptr);
        return;
    }
    if (sigismember(&waited, SIGPIPE)) {
        struct sigaction pass {};
        pass.sa_handler = passOnBrokenPipe;
        sigemptyset(&pass.sa_mask);
        sigaction(SIGPIPE, &pass, nullptr);
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    }
}
#endif

// Holds the gate; on Linux marks the thread as inside it.
class InsideGate {
public:
    InsideGate() : hold_(gate()) {
#ifndef _WIN32
        insideGate = 1;
#endif
    }
    ~InsideGate() {
#ifndef _WIN32
        insideGate = 0;
#endif
    }

private:
    std::lock_guard<std::mutex> hold_;
};

} // namespace

void takeInterrupts() {
    static std::once_flag once;
    std::call_once(once, startInterruptThread);
}

void setInterruptNote(InterruptNote note) { interruptNote = note; }

InterruptHold::InterruptHold() {
    takeInterrupts();
    // Through the gate: none begins once an interrupt has closed it.
    InsideGate inside;
    std::lock_guard<std::mutex> lock(holds().lock);
    ++holds().count;
}

InterruptHold::~InterruptHold() {
    Holds &held = holds();
    {
        std::lock_guard<std::mutex> lock(held.lock);
        --held.count;
    }
    held.ended.notify_all();
}

bool TempFile::create(const std::string &folder) {
    remove();
    takeInterrupts();
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Seeded once a thread: the exclusive create, not the name, keeps two
    // files apart.
    thread_local std::minstd_rand pick(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + ".sgitool-";
        for (int i = 0; i < 6; ++i) name += kDigits[pick() % 36];
        InsideGate inside;
        // Listed first: the list may need memory, which could throw.
        listed().push_back({name, -1});
        const int fd = createExclusive(name);
        if (fd >= 0) {
            listed().back().fd = fd;
            name_ = std::move(name);
            fd_ = fd;
            modeAdded_ = ownerMayReadAndWrite(fd, &madeMode_);
            return true;
        }
        const int reason = errno;
        listed().pop_back();
        errno = reason;
        if (errno != EEXIST) return false;
    }
    return false;
}

std::string TempFile::reopenName() const {
#ifndef _WIN32
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd_);
    if (fd_ >= 0 && ::access(byDescriptor.c_str(), F_OK) == 0) return byDescriptor;
#endif
    return name_;
}

void TempFile::takeMadeMode() {
    if (!modeAdded_ || name_.empty()) return;
    giveMode(name_, madeMode_);
    modeAdded_ = false;
}

bool TempFile::close() {
    if (fd_ < 0) return true;
    InsideGate inside;
    if (Listed *entry = entryFor(name_)) entry->fd = -1;
    const int fd = fd_;
    fd_ = -1;
    return closeFd(fd) == 0;
}

bool TempFile::placeAs(const std::string &target) {
    close();
    InsideGate inside;
    if (!replaceName(name_, target)) return false;
    unlist(name_);
    name_.clear();
    return true;
}

void TempFile::remove() {
    close();
    if (name_.empty()) return;
    InsideGate inside;
    removeName(name_);
    unlist(name_);
    name_.clear();
}

} // namespace sgitool
