/*
 * kernelcheck.c - checks a host kernel against what the SGI filter module
 * relies on, in plain C99. Run it first, on your own kernel, before any
 * host: a kernel that is wrong shows here as one line naming the service
 * and the result, where the module would only load wrong rows or save a
 * broken file.
 *
 *   kernelcheck KERNEL [MODULE]    run every check; exit status 0 when all pass
 *   kernelcheck --list             the checks, without running them
 *
 * KERNEL is the kernel library (hostkrnl.dll, or a shared object of soname
 * libhostkrnl.so on Linux); this program loads it at run time and binds the
 * eight services by ordinal on Windows, by name elsewhere, as the module
 * does. Each check prints one line: "ok" or "FAIL", its name, the service,
 * what was asked, what was expected and what came back. Then the module
 * (MODULE, or sgifilter.dll / sgifilter.so beside this program) is loaded
 * on top of that kernel, and the picture of examples/sample.sgi, carried
 * below, is loaded and saved through it; the pixels and files must be the
 * module's own answer through the stand-in kernel, carried as checksums.
 *
 * The exit status is 0 when every check passed, 1 when one failed, 2 for a
 * wrong command line or when the scratch folder cannot be made. Scratch
 * files go to a fresh folder in the system's temporary folder (TMPDIR on
 * Linux), removed at the end; fixtures are written and files read back with
 * the C library, never through the kernel under test.
 */
#if !defined(_WIN32)
#define _XOPEN_SOURCE 700 /* dlopen, mkdtemp, realpath, getrlimit, pthreads */
#endif

#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <process.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "sgi_filter.h"
#include "sgi_host_kernel.h" /* the flags and modes; the services are bound at run time */

#if defined(_WIN32)
#define MODULE_FILE "sgifilter.dll"
/* GetModuleHandleA looks this name up in checkModuleBind, and the failure message there quotes it.
   The kernel that gets tested is loaded from the path on the command line, not by this name. */
#define KERNEL_FILE "hostkrnl.dll"
#define SEPARATOR "\\"
#else
#define MODULE_FILE "sgifilter.so"
/* Used here only in the message of checkModuleBind. The kernel itself is loaded from the path on
   the command line, whatever its file is called. */
#define KERNEL_FILE "libhostkrnl.so"
#define SEPARATOR "/"
#endif

/* How the module opens files (sgi_host_kernel.h). */
#define LOADER_FLAGS HOST_O_BINARY
#define LOADER_MODE HOST_S_IREAD
/* The four flags add up to 0x8302, the number printed in the check table: 0x8000 binary, 0x0200
   truncate, 0x0100 create and 0x0002 read and write. The table carries the numbers as text, so a
   change here has to be made there too. */
#define SAVER_FLAGS (HOST_O_BINARY | HOST_O_CREAT | HOST_O_TRUNC | HOST_O_RDWR)
#define SAVER_MODE HOST_S_IWRITE

/* Unsigned, so that sizes such as 64 * MIB (67108864) are computed in the same 32-bit unsigned
   type that the alloc service takes. */
#define MIB (1024u * 1024u)
#define PATH_SIZE 4096

/* ---- The platform: libraries, threads, folders ------------------------------ */

typedef void (*AnyFunction)(void);

#if defined(_WIN32)
typedef HMODULE Library;

/* Returns null on failure. The reason is then held only in the thread's last error, so
   libraryError has to be called before any other system call. */
static Library openLibrary(const char *path) { return LoadLibraryA(path); }

/* By ordinal on Windows, as the module imports the services. A FARPROC
 * converts to any function pointer type. */
static AnyFunction librarySymbol(Library library, const char *name, int ordinal) {
    (void)name;
    /* MAKEINTRESOURCEA puts the ordinal where a name pointer would go, and GetProcAddress then
       looks up by number. The name plays no part, so a DLL that exports the right names at other
       ordinals does not bind as intended. */
    return (AnyFunction)GetProcAddress(library, MAKEINTRESOURCEA(ordinal));
}

static void libraryError(char *text, size_t size) {
    snprintf(text, size, "error %lu", (unsigned long)GetLastError());
}

/* GetFullPathNameA returns the length without the ending null when the path fits, and the size it
   would need when it does not, so n < size holds only for a complete path. It does not look at the
   disk: a file that is not there passes here and is refused later by openLibrary. */
static int absolutePath(const char *path, char *out, size_t size) {
    DWORD n = GetFullPathNameA(path, (DWORD)size, out, NULL);
    return n > 0 && n < size;
}

/* The folder of this program, with a separator at its end. */
static int programFolder(char *out, size_t size) {
    DWORD n = GetModuleFileNameA(NULL, out, (DWORD)size);
    /* A path that is too long is cut and reported as n == size, so that value counts as a failure
       just as 0 does. */
    if (n == 0 || n >= size) return 0;
    while (n > 0 && out[n - 1] != '\\' && out[n - 1] != '/') --n;
    /* Cuts behind the last separator: C:\tools\kernelcheck.exe becomes C:\tools\, and main can
       append the module's file name directly. */
    out[n] = '\0';
    return 1;
}

static int makeScratchFolder(char *out, size_t size) {
    char base[MAX_PATH + 1];
    /* The path from GetTempPathA ends in a backslash, which is why the format below puts nothing
       between it and the folder's name. A result above MAX_PATH would mean that the buffer was too
       small. */
    DWORD n = GetTempPathA(sizeof base, base);
    unsigned attempt;
    if (n == 0 || n > MAX_PATH) return 0;
    /* CreateDirectoryA fails when the folder exists already, so a leftover from an earlier process
       with the same id only moves the loop to the next number. A return of 1 therefore means that
       this run made the folder and may empty and remove it. */
    for (attempt = 0; attempt < 100; ++attempt) {
        snprintf(out, size, "%skernelcheck-%lu-%u", base, (unsigned long)GetCurrentProcessId(), attempt);
        if (CreateDirectoryA(out, NULL)) return 1;
    }
    return 0;
}

/* Removes the folder only when it is empty; removeScratch deletes the files first. */
static void removeFolder(const char *path) { RemoveDirectoryA(path); }

/* Runs body(args[i]) on `count` threads at once and waits for all of them. */
typedef struct ThreadStart {
    /* Carries a function and its argument through the single pointer that a thread's entry
       function receives. */
    void (*body)(void *);
    void *arg;
} ThreadStart;

static unsigned __stdcall threadMain(void *start) {
    ThreadStart *s = start;
    s->body(s->arg);
    return 0;
}

/* Works for at most 16 threads; a larger count runs 16 and returns 0. It also returns 0 when a
   thread does not start, but those that did start are still waited for. The args array and what it
   points to must stay valid until the return. */
static int runThreads(int count, void (*body)(void *), void **args) {
    HANDLE threads[16];
    ThreadStart starts[16];
    int i, started = 0;
    for (i = 0; i < count && i < 16; ++i) {
        starts[i].body = body;
        starts[i].arg = args[i];
        /* _beginthreadex sets up the C runtime's data for the new thread, and unlike _beginthread
           it reports failure as 0 and leaves a handle that can be waited for and must be closed. */
        threads[i] = (HANDLE)_beginthreadex(NULL, 0, threadMain, &starts[i], 0, NULL);
        if (threads[i] == 0) break;
        ++started;
    }
    /* The wait also protects this stack frame: each thread reads its entry of starts[], which is
       gone once the function returns. */
    for (i = 0; i < started; ++i) {
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
    }
    return started == count;
}

/* Twice the C runtime's limit of low-level file handles (2048). */
static long handlesToCycle(void) { return 4096; }

#else
typedef void *Library;

/* RTLD_NOW resolves every function at load time, so a library that lacks one it calls fails here
   with a reason from dlerror instead of at the first call. RTLD_LOCAL keeps the library's names
   out of the global scope. */
static Library openLibrary(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

/* By name: a shared object has no ordinals. ISO C has no conversion from
 * void * to a function pointer; POSIX guarantees dlsym's result is one. */
static AnyFunction librarySymbol(Library library, const char *name, int ordinal) {
    void *symbol = dlsym(library, name);
    AnyFunction function;
    (void)ordinal;
    /* Copies the pointer's bytes instead of converting it. A null from dlsym arrives as a null
       function pointer, which is what bindKernel and openModule test for. */
    memcpy(&function, &symbol, sizeof function);
    return function;
}

static void libraryError(char *text, size_t size) {
    /* dlerror hands out the last error once and clears it, so it is called a single time and the
       result kept. A null means that no error was pending. */
    const char *error = dlerror();
    snprintf(text, size, "%s", error != NULL ? error : "unknown error");
}

static int absolutePath(const char *path, char *out, size_t size) {
    /* With a null second argument realpath allocates the result, which is copied into out and
       freed below. It fails for a file that does not exist, unlike its Windows counterpart above,
       and the fallback then keeps the name as it was typed: a missing kern.so becomes ./kern.so. */
    char *resolved = realpath(path, NULL);
    int fits;
    if (resolved == NULL) {
        /* Left for dlopen to refuse with its own reason; a name without a
         * slash must still not send it searching the library path. */
        fits = strchr(path, '/') ? snprintf(out, size, "%s", path) : snprintf(out, size, "./%s", path);
        return fits > 0 && (size_t)fits < size;
    }
    fits = snprintf(out, size, "%s", resolved);
    free(resolved);
    /* snprintf returns the length the whole text would have had, so a value of size or more means
       the path was cut, and a cut path is refused. */
    return fits > 0 && (size_t)fits < size;
}

static int programFolder(char *out, size_t size) {
    ssize_t n = readlink("/proc/self/exe", out, size);
    /* readlink does not end the text with a null and cuts it silently at size bytes. A completely
       filled buffer is therefore treated as cut; anything shorter leaves room for the null written
       below. */
    if (n <= 0 || (size_t)n >= size) return 0;
    while (n > 0 && out[n - 1] != '/') --n;
    out[n] = '\0';
    return 1;
}

static int makeScratchFolder(char *out, size_t size) {
    const char *base = getenv("TMPDIR");
    /* mkdtemp replaces the six X's in out with characters that make the name unique and creates
       the folder, so out holds the real name afterwards. A TMPDIR that is set but empty counts as
       not set. */
    int fits = snprintf(out, size, "%s/kernelcheck.XXXXXX", base != NULL && *base ? base : "/tmp");
    return fits > 0 && (size_t)fits < size && mkdtemp(out) != NULL;
}

/* Like its Windows counterpart, removes only an empty folder, so the files have to go first. */
static void removeFolder(const char *path) { rmdir(path); }

typedef struct ThreadStart {
    void (*body)(void *);
    void *arg;
} ThreadStart;

static void *threadMain(void *start) {
    ThreadStart *s = start;
    s->body(s->arg);
    return NULL;
}

/* Keeps the same contract as the Windows version: at most 16 threads, 0 when fewer than count were
   started, and no return before each started thread has ended, because they read starts[] from
   this stack frame. */
static int runThreads(int count, void (*body)(void *), void **args) {
    pthread_t threads[16];
    ThreadStart starts[16];
    int i, started = 0;
    for (i = 0; i < count && i < 16; ++i) {
        starts[i].body = body;
        starts[i].arg = args[i];
        if (pthread_create(&threads[i], NULL, threadMain, &starts[i]) != 0) break;
        ++started;
    }
    for (i = 0; i < started; ++i) pthread_join(threads[i], NULL);
    return started == count;
}

/* More than the process may hold open at once, so that a close that does
 * not close runs out of handles. */
static long handlesToCycle(void) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536)
        return 65536;
    /* With a limit of 1024 this gives 1040 cycles. If close did nothing, the opens would start to
       fail before the loop in checkCloseReuse ends. An unknown, unlimited or very large limit
       gives 65536 instead, which bounds the time the check takes. */
    return (long)limit.rlim_cur + 16;
}
#endif

/* ---- The kernel under test ------------------------------------------------------ */

typedef int32_t(SGI_CALL *FileOpenFn)(const char *name, int32_t flags, int32_t mode);
/* SGI_CALL is part of these types because a call through a pointer must use the function's own
   calling convention; with another one the stack or the arguments would be wrong. */
typedef void(SGI_CALL *FileCloseFn)(int32_t handle);
typedef int32_t(SGI_CALL *FileReadFn)(int32_t handle, void *buffer, uint32_t count);
typedef int32_t(SGI_CALL *FileSeekFn)(int32_t handle, int32_t offset, int32_t origin);
typedef int32_t(SGI_CALL *FileWriteFn)(int32_t handle, const void *buffer, uint32_t count);
typedef void *(SGI_CALL *MemAllocFn)(uint32_t size);
typedef void(SGI_CALL *MemFreeFn)(void *block);
typedef void *(SGI_CALL *DefaultPaletteFn)(int32_t bitsPerPixel);

/* Filled by bindKernel, and only once all eight symbols are found. The checks call through these
   pointers without testing them, which holds because main stops before the first check when the
   binding failed. */
static struct {
    Library library;
    FileOpenFn open;
    FileCloseFn close;
    FileReadFn read;
    FileSeekFn seek;
    FileWriteFn write;
    MemAllocFn alloc;
    MemFreeFn free;
    DefaultPaletteFn palette;
} kernel;

/* bindKernel looks the services up in this order and assigns them to the members of kernel by
   position, so an entry moved here needs the same move there. The order is not that of the
   ordinals. Entry 0 also serves checkModuleBind as the symbol to compare. */
static const struct {
    const char *name;
    int ordinal;
} services[8] = {{"hostFileOpen", 189}, {"hostFileClose", 188},  {"hostFileRead", 190},
                 {"hostFileSeek", 191}, {"hostFileWrite", 192},  {"hostMemAlloc", 282},
                 {"hostMemFree", 283},  {"hostDefaultPalette", 162}};

/* ---- Outcomes and fixtures ---------------------------------------------------- */

/* What one check found, as "expected ..., got ...": the first condition
 * that failed, or on success the check's headline, the first expect(). */
typedef struct Outcome {
    /* main zeroes the record before each check. recorded says that the two texts are filled;
       failed, once set, stays set, because expect() and require() record nothing after a failure. */
    int failed, recorded;
    /* Longer texts are cut to 159 and 199 characters by copyText. */
    char expected[160], got[200];
} Outcome;

/* Copies as much of `from` as fits, always ending the text. */
static void copyText(char *to, size_t size, const char *from) {
    size_t n = strlen(from);
    /* Keeps one byte for the ending null: into a 24-byte field at most 23 characters go. The size
       must be at least 1, and the two texts must not overlap, since memcpy does the copying. */
    if (n >= size) n = size - 1;
    memcpy(to, from, n);
    to[n] = '\0';
}

static void record(Outcome *o, int holds, const char *expected, const char *got) {
    copyText(o->expected, sizeof o->expected, expected);
    copyText(o->got, sizeof o->got, got);
    o->recorded = 1;
    o->failed = !holds;
}

/* A condition of the check: the first one is its headline. */
static int expect(Outcome *o, int holds, const char *expected, const char *got) {
    /* Three cases: after a failure nothing is recorded any more; the first condition is recorded
       whether it holds or not; a later one is recorded only when it fails, replacing the headline.
       In checkReadFull the line thus shows 100 when all is well, and the differing byte when the
       count was right but the data wrong. The return value lets the caller skip steps that depend
       on this one. */
    if (!o->failed && (!o->recorded || !holds)) record(o, holds, expected, got);
    return holds;
}

/* A step the check needs on its way, named only when it fails. */
static int require(Outcome *o, int holds, const char *expected, const char *got) {
    /* A step that holds leaves no trace, so the headline stays free for the first expect(). A
       check made of require() alone would print empty texts when it passes, which is why each one
       also has an expect() on its way to success. */
    if (!o->failed && !holds) record(o, holds, expected, got);
    return holds;
}

/* A formatted text; eight live at once, enough for one expect(). */
static const char *text(const char *format, ...) {
    /* The buffers are used in turn, so the ninth call overwrites the text of the first. Callers
       either use a result at once or make few calls in between. The counter is not protected, so
       threads must not call this; runWorkload formats into its own Workload instead. */
    static char buffers[8][200];
    static int next;
    char *buffer = buffers[next++ % 8];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffers[0], format, args);
    va_end(args);
    return buffer;
}

/* Empty until main has made the folder. fatal() looks at the first byte to tell whether there is
   anything to remove. */
static char scratchFolder[PATH_SIZE];

/* The names handed out below, so that the end removes every file. */
static char scratchNames[32][24];
static int scratchCount;

/* A scratch file's path; eight live at once. */
static const char *scratch(const char *name) {
    /* Builds a path in the scratch folder and registers the name on first use; asking again for
       the same name returns an equal path without a second entry. It creates no file. The pointer
       is good until eight further calls. */
    static char paths[8][PATH_SIZE];
    static int next;
    char *path = paths[next++ % 8];
    int i;
    for (i = 0; i < scratchCount && strcmp(scratchNames[i], name) != 0; ++i) {
    }
    /* The table takes 32 names of up to 23 characters. A new check has to keep within both,
       because removeScratch deletes registered names only, and a file left behind would keep the
       folder from being removed. */
    if (i == scratchCount && scratchCount < 32) copyText(scratchNames[scratchCount++], sizeof scratchNames[0], name);
    copyText(path, PATH_SIZE, scratchFolder);
    copyText(path + strlen(path), PATH_SIZE - strlen(path), SEPARATOR);
    copyText(path + strlen(path), PATH_SIZE - strlen(path), name);
    return path;
}

static void removeScratch(void) {
    int i;
    /* The names are registered already, so scratch() finds them and scratchCount does not grow
       during the loop. A name whose file was never made just makes remove() fail, which does not
       matter here. The folder comes last since it must be empty. */
    for (i = 0; i < scratchCount; ++i) remove(scratch(scratchNames[i]));
    removeFolder(scratchFolder);
}

/* For trouble with this program's own files, not for a failed check: it cleans up and ends the
   process with status 2, where a wrong kernel leads to status 1. It does not return, so callers go
   on without testing anything. */
static void fatal(const char *what, const char *path) {
    fprintf(stderr, "kernelcheck: %s %s\n", what, path);
    if (scratchFolder[0] != '\0') removeScratch();
    exit(2);
}

/* Every value of a byte appears, \n, \r and ^Z among them, so that a
 * kernel that reads or writes in text mode is caught. */
static uint8_t fixtureByte(long at, int seed) { return (uint8_t)(at * 7 + seed * 31); }

/* A file of `size` fixture bytes, written with the C library. */
static const char *fixture(const char *name, long size, int seed) {
    const char *path = scratch(name);
    FILE *f = fopen(path, "wb");
    long i;
    if (f == NULL) fatal("cannot write the scratch file", path);
    /* The step of 7 is odd, so 256 bytes in a row hold each byte value exactly once. The seed
       shifts the pattern, so files with different seeds, such as 3 and 4, differ at each position
       by 31 modulo 256. */
    for (i = 0; i < size; ++i) putc(fixtureByte(i, seed), f);
    /* Buffered bytes may reach the disk only now, so a full disk can show first in the result of
       fclose. */
    if (fclose(f) != 0) fatal("cannot write the scratch file", path);
    return path;
}

/* Where buffer first differs from the fixture bytes from `at` on, or -1. */
static long differsFromFixture(const uint8_t *buffer, long count, long at, int seed) {
    /* The result is an index into buffer, not a file position: for bytes read from 950 on, the
       caller passes at = 950, and a return of 3 means that the byte at 953 in the file is wrong. */
    long i;
    for (i = 0; i < count; ++i)
        if (buffer[i] != fixtureByte(at + i, seed)) return i;
    return -1;
}

/* A file read with the C library: its size, NO_FILE when there is none, or
 * UNREADABLE when it is there but will not open for reading; at most
 * `capacity` bytes are kept. */
enum { NO_FILE = -1, UNREADABLE = -2 };

static long readBack(const char *path, uint8_t *buffer, long capacity) {
    FILE *f = fopen(path, "rb");
    long size = 0;
    int c;
    /* Only ENOENT counts as no file. Other reasons, such as missing permission, mean that the
       kernel made a file nobody can read back, and sizeText words that differently. */
    if (f == NULL) return errno == ENOENT ? NO_FILE : UNREADABLE;
    while ((c = getc(f)) != EOF) {
        /* Bytes beyond the capacity are counted but not stored, so a file that is longer than
           expected still shows its true size without overrunning the buffer. */
        if (size < capacity) buffer[size] = (uint8_t)c;
        ++size;
    }
    fclose(f);
    return size;
}

/* With a capacity of 0 no byte is stored, so the null buffer is never touched. */
static long fileSize(const char *path) { return readBack(path, NULL, 0); }

static const char *sizeText(long size) {
    if (size == NO_FILE) return "no file";
    if (size == UNREADABLE) return "a file that does not open for reading";
    return text("a file of %ld bytes", size);
}

/* The permission bits of a file, or -1 when it has none to show. */
static int permissions(const char *path) {
    struct stat info;
    /* Keeps the nine permission bits for owner, group and others and drops the file type. */
    return stat(path, &info) == 0 ? (int)(info.st_mode & 0777) : -1;
}

/* Opens a fixture with the loader's flags, as a step of a check. */
static int32_t openFixture(Outcome *o, const char *path) {
    /* Returns the handle even when it is negative, after recording the failure. The caller tests
       it and leaves, and must close it otherwise. */
    int32_t h = kernel.open(path, LOADER_FLAGS, LOADER_MODE);
    require(o, h >= 0, "the file opens with the loader's flags", text("%ld", (long)h));
    return h;
}

/* Opens a new file with the saver's flags, as a step of a check. */
static int32_t createScratch(Outcome *o, const char *name) {
    const char *path = scratch(name);
    int32_t h;
    /* Removes what an earlier check left under this name, so that the open has to create the file.
       That there is nothing to remove is normal, and the result is ignored. */
    remove(path);
    h = kernel.open(path, SAVER_FLAGS, SAVER_MODE);
    require(o, h >= 0, "a new file opens with the saver's flags", text("%ld", (long)h));
    return h;
}

/* Reads `count` bytes that are there, as a step of a check. */
static int readAhead(Outcome *o, int32_t h, uint8_t *buffer, uint32_t count) {
    /* Moves the file position to where the check wants to start, and is recorded only when the
       read comes up short. The buffer must hold count bytes. */
    int32_t n = kernel.read(h, buffer, count);
    return require(o, n == (int32_t)count, text("%lu from a read within the file", (unsigned long)count),
                   text("%ld", (long)n));
}

/* What a read of count bytes brought, against the fixture from `at`. */
static void expectFixtureBytes(Outcome *o, int32_t h, uint32_t count, long at, int seed, const char *where) {
    /* The callers ask for 10 or 16 bytes; a larger count needs a larger buffer. */
    uint8_t buffer[16];
    int32_t n = kernel.read(h, buffer, count);
    /* The bytes are compared only when the full count came back, so the part of the buffer that
       was not filled is never looked at. The got text tells a short read from wrong content. */
    expect(o, n == (int32_t)count && differsFromFixture(buffer, count, at, seed) < 0, where,
           n == (int32_t)count ? "other bytes" : text("a read of %ld bytes", (long)n));
}

/* ---- hostFileOpen and hostFileClose -------------------------------------------- */

static void checkOpenExisting(Outcome *o) {
    int32_t h = kernel.open(fixture("existing.bin", 1000, 1), LOADER_FLAGS, LOADER_MODE);
    expect(o, h >= 0, "a handle >= 0", text("%ld", (long)h));
    if (h >= 0) kernel.close(h);
}

static void checkOpenMissing(Outcome *o) {
    const char *path = scratch("missing.bin");
    int32_t h;
    /* Makes sure that the file is absent before the kernel is asked for it. */
    remove(path);
    h = kernel.open(path, LOADER_FLAGS, LOADER_MODE);
    expect(o, h < 0, "a negative value", text("%ld", (long)h));
    if (h >= 0) kernel.close(h);
    /* Looks on the disk as well: a kernel that returns a negative value but creates the file on
       the way would pass the first condition and fail here. */
    expect(o, fileSize(path) == NO_FILE, "no file made", sizeText(fileSize(path)));
}

static void checkOpenCreate(Outcome *o) {
    const char *path = scratch("created.bin");
    int32_t h;
    long size;
    remove(path);
    h = kernel.open(path, SAVER_FLAGS, SAVER_MODE);
    if (!expect(o, h >= 0, "a handle >= 0", text("%ld", (long)h))) return;
    kernel.close(h);
    /* The size is taken after the close, with the C library. It may come back as UNREADABLE, and
       then the permission test below goes first, so that the line names the cause and not just the
       file that does not open. */
    size = fileSize(path);
    /* Mode 0x0080 is the Windows runtime's "writable"; taken as POSIX bits it
       is 0200, a file its owner cannot read back. */
    if (size != NO_FILE)
        require(o, (permissions(path) & 0600) == 0600, "a file its owner may read and write (mode 0x0080)",
                text("permissions %03o", permissions(path)));
    expect(o, size == 0, "an empty file after the close", sizeText(size));
}

static void checkOpenTruncate(Outcome *o) {
    const char *path = fixture("longer.bin", 1000, 2);
    int32_t h = kernel.open(path, SAVER_FLAGS, SAVER_MODE);
    long size;
    /* A require(), not an expect(), so that the line of a passing check shows the empty file and
       not the handle. The headline is the result this check is about. */
    if (!require(o, h >= 0, "a handle >= 0", text("%ld", (long)h))) return;
    kernel.close(h);
    size = fileSize(path);
    expect(o, size == 0, "an empty file after the close",
           size > 0 ? text("%s: the truncate flag 0x0200 was not honoured", sizeText(size)) : sizeText(size));
}

static void checkOpenTwo(Outcome *o) {
    int32_t first = openFixture(o, fixture("first.bin", 100, 3));
    int32_t second = openFixture(o, fixture("second.bin", 100, 4));
    /* Both files must be open before the handles are compared; a failed open is recorded by
       openFixture already. The two fixtures have different seeds, so a kernel that mixes up its
       handles returns the wrong pattern. */
    if (first >= 0 && second >= 0 &&
        expect(o, first != second, "two different handles", text("%ld and %ld", (long)first, (long)second))) {
        expectFixtureBytes(o, first, 16, 0, 3, "the first handle reading the first file");
        expectFixtureBytes(o, second, 16, 0, 4, "the second handle reading the second file");
    }
    if (first >= 0) kernel.close(first);
    /* When the kernel gave the same number twice it is closed once only, so that this check does
       not close a handle that is no longer open. */
    if (second >= 0 && second != first) kernel.close(second);
}

static void checkCloseReuse(Outcome *o) {
    const char *path = fixture("cycled.bin", 10, 5);
    const long cycles = handlesToCycle();
    /* Made once, before the loop. Inside the loop text() is called only right before leaving, so
       this buffer is not reused while it is needed. */
    const char *expected = text("%ld opens, each closed, all succeeding", cycles);
    long i;
    /* Nothing is read; only the count matters. A kernel whose close does not release its handle
       succeeds until its table is full, and the number of that open goes into the message. */
    for (i = 1; i <= cycles; ++i) {
        int32_t h = kernel.open(path, LOADER_FLAGS, LOADER_MODE);
        if (h < 0) {
            expect(o, 0, expected, text("open number %ld gave %ld: closed handles are not given back", i, (long)h));
            return;
        }
        kernel.close(h);
    }
    expect(o, 1, expected, "all succeeded");
}

/* ---- hostFileRead ------------------------------------------------------------ */

static void checkReadFull(Outcome *o) {
    uint8_t buffer[100];
    int32_t h = openFixture(o, fixture("read.bin", 1000, 6)), n;
    if (h < 0) return;
    n = kernel.read(h, buffer, sizeof buffer);
    if (expect(o, n == 100, "100", text("%ld", (long)n)))
        expect(o, differsFromFixture(buffer, 100, 0, 6) < 0, "the file's bytes",
               text("byte %ld differs", differsFromFixture(buffer, 100, 0, 6)));
    kernel.close(h);
}

static void checkReadShort(Outcome *o) {
    uint8_t buffer[1000];
    int32_t h = openFixture(o, fixture("read.bin", 1000, 6)), n;
    if (h < 0) return;
    /* Leaves the position at 950, with 50 bytes up to the end. The read of 100 must then return
       50, not an error and not 100. The new bytes land at the start of the buffer again, so they
       are compared with the fixture from 950 on. */
    if (readAhead(o, h, buffer, 950)) {
        n = kernel.read(h, buffer, 100);
        if (expect(o, n == 50, "50, the bytes that are left", text("%ld", (long)n)))
            expect(o, differsFromFixture(buffer, 50, 950, 6) < 0, "the file's last 50 bytes",
                   text("byte %ld differs", differsFromFixture(buffer, 50, 950, 6)));
    }
    kernel.close(h);
}

static void checkReadEnd(Outcome *o) {
    uint8_t buffer[1000];
    int32_t h = openFixture(o, fixture("read.bin", 1000, 6)), n;
    if (h < 0) return;
    if (readAhead(o, h, buffer, 1000)) {
        n = kernel.read(h, buffer, 100);
        if (expect(o, n == 0, "0", text("%ld", (long)n))) {
            /* Being at the end must be a lasting state: a kernel that says 0 once and then gives
               an error or wraps to the start fails here. */
            n = kernel.read(h, buffer, 100);
            expect(o, n == 0, "0 again from a second read", text("%ld", (long)n));
        }
    }
    kernel.close(h);
}

static void checkReadUnaligned(Outcome *o) {
    uint32_t words[100]; /* 400 bytes, 4-byte aligned; the read starts at byte 1 */
    uint8_t *bytes = (uint8_t *)words;
    int32_t h = openFixture(o, fixture("read.bin", 1000, 6)), n;
    long i;
    if (h < 0) return;
    /* The fill marks the bytes around the target. The array is 4-byte aligned, so bytes + 1 is an
       odd address; the read may change bytes 1 to 333, while byte 0 and bytes 334 to 399 must keep
       0xEE. */
    memset(words, 0xEE, sizeof words);
    n = kernel.read(h, bytes + 1, 333);
    if (expect(o, n == 333, "333", text("%ld", (long)n))) {
        expect(o, differsFromFixture(bytes + 1, 333, 0, 6) < 0, "the file's bytes",
               text("byte %ld differs", differsFromFixture(bytes + 1, 333, 0, 6)));
        /* Stops at the first marker byte that changed; i reaches 400 when none did. The number in
           the message counts from the address that was passed to the read, so -1 is the byte just
           before it and 333 the first one behind. */
        for (i = 0; i < (long)sizeof words; ++i)
            if ((i == 0 || i > 333) && bytes[i] != 0xEE) break;
        expect(o, i == (long)sizeof words, "nothing written outside the 333 bytes",
               text("byte %ld of the buffer changed", i - 1));
    }
    kernel.close(h);
}

static void checkReadNone(Outcome *o) {
    uint8_t buffer[1];
    int32_t h = openFixture(o, fixture("read.bin", 1000, 6)), n;
    if (h < 0) return;
    n = kernel.read(h, buffer, 0);
    /* A read of nothing must also leave the position alone, which the next ten bytes show. */
    if (expect(o, n == 0, "0", text("%ld", (long)n))) expectFixtureBytes(o, h, 10, 0, 6, "the next read still at 0");
    kernel.close(h);
}

/* ---- hostFileSeek ------------------------------------------------------------ */

static void checkSeekStart(Outcome *o) {
    int32_t h = openFixture(o, fixture("seek.bin", 1000, 7)), at;
    if (h < 0) return;
    at = kernel.seek(h, 700, HOST_SEEK_SET);
    /* The returned number and the actual position are tested separately: a kernel may report 700
       and still read on from 0. */
    if (expect(o, at == 700, "700", text("%ld", (long)at))) expectFixtureBytes(o, h, 10, 700, 7, "the next read at 700");
    kernel.close(h);
}

static void checkSeekCurrent(Outcome *o) {
    uint8_t buffer[700];
    int32_t h = openFixture(o, fixture("seek.bin", 1000, 7)), at;
    if (h < 0) return;
    if (readAhead(o, h, buffer, 700)) {
        at = kernel.seek(h, 50, HOST_SEEK_CUR);
        if (expect(o, at == 750, "750", text("%ld", (long)at))) {
            /* 750 - 100 = 650. The step back needs the offset to be taken as signed; read as
               unsigned, it would be a seek of almost 4 GiB forward. */
            at = kernel.seek(h, -100, HOST_SEEK_CUR);
            if (expect(o, at == 650, "650 (a further seek of -100)", text("%ld", (long)at)))
                expectFixtureBytes(o, h, 10, 650, 7, "the next read at 650");
        }
    }
    kernel.close(h);
}

static void checkSeekReport(Outcome *o) {
    uint8_t buffer[660];
    int32_t h = openFixture(o, fixture("seek.bin", 1000, 7)), at;
    if (h < 0) return;
    if (readAhead(o, h, buffer, 660)) {
        /* A seek of 0 from the current position is how a caller asks where it is. A kernel that
           reads ahead into a buffer of its own must answer 660, the bytes handed out, and not how
           far the buffer has got. */
        at = kernel.seek(h, 0, HOST_SEEK_CUR);
        if (expect(o, at == 660, "660", text("%ld", (long)at)))
            expectFixtureBytes(o, h, 10, 660, 7, "the next read still at 660");
    }
    kernel.close(h);
}

/* The byte the extended file holds at `at`. */
static uint8_t extendedByte(long at) {
    /* The one description of the file: writeExtended takes the bytes to write from it, and
       checkSeekExtend compares what came back with it. Positions 0 to 9, 2000 and 5000 to 5002
       hold data, and the gaps hold 0. None of the written bytes is 0, so a lost write cannot pass
       for a gap. */
    return at < 10 ? fixtureByte(at, 8) : at == 2000 ? 0x30 : at >= 5000 ? fixtureByte(at, 8) : 0;
}

/* Writes as the saver reserves room: ten bytes, a seek past the end from
 * the current position and one byte there, a seek past the end from the
 * start and three bytes there. */
static void writeExtended(Outcome *o, int32_t h) {
    uint8_t bytes[10];
    int32_t at;
    long i;
    for (i = 0; i < 10; ++i) bytes[i] = extendedByte(i);
    if (!require(o, kernel.write(h, bytes, 10) == 10, "a write of 10 bytes", "fewer")) return;
    /* The write left the position at 10, so +1990 leads to 2000, and the file is still 10 bytes
       long. The seek alone must succeed; the byte written next is what extends the file. */
    at = kernel.seek(h, 1990, HOST_SEEK_CUR);
    if (!expect(o, at == 2000, "2000 (+1990 from the end of the file, at 10)", text("%ld", (long)at))) return;
    bytes[0] = extendedByte(2000);
    if (!require(o, kernel.write(h, bytes, 1) == 1, "a write of 1 byte at 2000", "fewer")) return;
    /* From the start this time, so the position 2001 left by the one-byte write plays no part. The
       three bytes at 5000 to 5002 make the final size 5003. */
    at = kernel.seek(h, 5000, HOST_SEEK_SET);
    if (!expect(o, at == 5000, "5000 (a seek to 5000, past the end)", text("%ld", (long)at))) return;
    for (i = 0; i < 3; ++i) bytes[i] = extendedByte(5000 + i);
    require(o, kernel.write(h, bytes, 3) == 3, "a write of 3 bytes at 5000", "fewer");
}

static void checkSeekExtend(Outcome *o) {
    uint8_t back[5003];
    int32_t h = createScratch(o, "extended.bin");
    long size, i;
    if (h < 0) return;
    writeExtended(o, h);
    /* Closed before the file is read back, so that what the kernel or the system holds back is
       written out. */
    kernel.close(h);
    /* writeExtended returns nothing; a step that failed there shows in the outcome, and what is on
       disk then says nothing more. */
    if (o->failed) return;
    size = readBack(scratch("extended.bin"), back, sizeof back);
    if (!expect(o, size == 5003, "a file of 5003 bytes", sizeText(size))) return;
    for (i = 0; i < size && back[i] == extendedByte(i); ++i) {
    }
    /* The arguments of text() are evaluated even when the check passes. At that point i is 5003,
       one past the end of back, hence the index of 0 in that case. */
    expect(o, i == size, "the gaps read back as zeros, the bytes where they were written",
           text("byte %ld is %u, not %u", i, (unsigned)back[i < size ? i : 0], (unsigned)extendedByte(i)));
}

/* ---- hostFileWrite ------------------------------------------------------------ */

static void checkWriteFull(Outcome *o) {
    uint8_t buffer[1000];
    int32_t h = createScratch(o, "written.bin"), n;
    long i;
    if (h < 0) return;
    for (i = 0; i < 1000; ++i) buffer[i] = fixtureByte(i, 9);
    n = kernel.write(h, buffer, sizeof buffer);
    /* Tests the returned count only; checkWriteBack looks at the content. */
    expect(o, n == 1000, "1000", text("%ld", (long)n));
    kernel.close(h);
}

static void checkWriteBack(Outcome *o) {
    /* 251 words are 1004 bytes: the data takes bytes 1 to 1000, which puts the source at an odd
       address. */
    uint32_t words[251]; /* the writes start at byte 1 of an aligned buffer */
    uint8_t *source = (uint8_t *)words + 1, back[1001];
    int32_t h = createScratch(o, "written.bin");
    long i, size;
    int wrote;
    if (h < 0) return;
    for (i = 0; i < 1000; ++i) source[i] = fixtureByte(i, 9);
    /* One byte, then two pieces: the file is the sum of the writes. */
    wrote = kernel.write(h, source, 1) == 1 && kernel.write(h, source + 1, 499) == 499 &&
            kernel.write(h, source + 500, 500) == 500;
    kernel.close(h);
    /* The && chain stops at the first short write. The handle is closed before this test, so a
       failure leaves none open. */
    if (!require(o, wrote, "writes of 1, 499 and 500 bytes", "fewer bytes written")) return;
    size = readBack(scratch("written.bin"), back, sizeof back);
    if (expect(o, size == 1000, "a file of the 1000 bytes written", sizeText(size)))
        expect(o, differsFromFixture(back, 1000, 0, 9) < 0, "the bytes written",
               text("byte %ld differs", differsFromFixture(back, 1000, 0, 9)));
}

static void checkWriteNone(Outcome *o) {
    uint8_t byte = 0;
    int32_t h = createScratch(o, "empty.bin"), n;
    if (h < 0) return;
    n = kernel.write(h, &byte, 0);
    expect(o, n == 0, "0", text("%ld", (long)n));
    kernel.close(h);
    /* Writing nothing must not add a byte. The size is read after the close. */
    expect(o, fileSize(scratch("empty.bin")) == 0, "an empty file", sizeText(fileSize(scratch("empty.bin"))));
}

/* ---- hostMemAlloc and hostMemFree ---------------------------------------------- */

static void checkMemBlocks(Outcome *o) {
    static const uint32_t sizes[] = {1, 2, 3, 15, 16, 17, 255, 4096, 65537, MIB + 3, 16 * MIB, 64 * MIB};
    /* The number 12 is also spelled out in the texts below, so a change to the sizes needs a
       change there. */
    enum { COUNT = sizeof sizes / sizeof sizes[0] };
    const char *expected = "12 blocks held at once, each filled and keeping its bytes";
    uint8_t *blocks[COUNT];
    /* Counts the blocks that were really given, so that the loops below neither examine nor free
       an entry of blocks[] that was never set. */
    int k, held = 0;
    for (k = 0; k < COUNT; ++k) {
        blocks[k] = kernel.alloc(sizes[k]);
        if (!require(o, blocks[k] != NULL, expected, text("null for %lu bytes", (unsigned long)sizes[k]))) break;
        /* Each block is written in full with a value of its own, 0x40 to 0x4B, while the earlier
           ones are still held, a little over 81 MiB in the end. Overlapping blocks would overwrite
           each other's value, and a block shorter than asked for would reach into its neighbour or
           into memory the process does not have. */
        memset(blocks[k], 0x40 + k, sizes[k]);
        ++held;
    }
    /* Each block still holds its own byte: none overlaps another. */
    for (k = 0; k < held && !o->failed; ++k) {
        uint32_t i;
        for (i = 0; i < sizes[k] && blocks[k][i] == 0x40 + k; ++i) {
        }
        require(o, i == sizes[k], expected,
                text("the block of %lu bytes changed at byte %lu: blocks overlap", (unsigned long)sizes[k],
                     (unsigned long)i));
    }
    /* The blocks are freed after a failure too, so that the memory checks that follow start from
       the same state. */
    for (k = 0; k < held; ++k) kernel.free(blocks[k]);
    /* On success this is the first expect() and becomes the headline, since the require() calls
       left nothing. After a failure it changes nothing. */
    expect(o, !o->failed, expected, "all 12 held and intact");
}

static void checkMemZero(Outcome *o) {
    void *block = kernel.alloc(0);
    expect(o, block != NULL, "a block, not null", block != NULL ? "a block" : "null");
    kernel.free(block);
}

static void checkMemFree(Outcome *o) {
    const char *expected = "64 blocks, each freed, all given";
    int round;
    for (round = 1; round <= 64; ++round) {
        /* 64 rounds of 64 MiB add up to 4 GiB, as much as a 32-bit process can address at all, so
           there the blocks run out unless free gives them back. */
        uint8_t *block = kernel.alloc(64 * MIB);
        if (block == NULL) {
            expect(o, 0, expected, text("null for block %d: freed blocks do not come back", round));
            return;
        }
        /* Writes the first and the last byte, so that the block must be usable over its whole
           length. */
        block[0] = block[64 * MIB - 1] = (uint8_t)round;
        kernel.free(block);
    }
    expect(o, 1, expected, "all given");
}

static void checkMemImpossible(Outcome *o) {
    /* The largest size the parameter can hold. A kernel that adds room for a header in 32 bits
       would wrap around, 4294967295 + 16 giving 15, and return a tiny block as if it were the one
       asked for. Null is the answer expected. */
    void *block = kernel.alloc(0xFFFFFFFFu);
    expect(o, block == NULL, "null", block == NULL ? "null" : text("a block at %p, larger than a 32-bit process", block));
    if (block != NULL) kernel.free(block);
}

/* ---- hostDefaultPalette -------------------------------------------------------- */

static void checkPaletteCall(Outcome *o) {
    void *palette = kernel.palette(8);
    /* Passes whenever the call returns; the value is only printed. */
    expect(o, 1, "any value (the module only stores it)", text("%p", palette));
}

static void checkPaletteSame(Outcome *o) {
    void *first = kernel.palette(8), *second = kernel.palette(8);
    /* Compares the pointers, not what they point to, so a kernel that builds a new palette on each
       call fails. */
    expect(o, first == second, "the same value twice", text("%p, then %p", first, second));
}

/* ---- Threads --------------------------------------------------------------------- */

enum { THREADS = 8, ROUNDS = 25 };

/* One thread's work on its own file. Every result and every byte read back
 * goes into a digest, which must be the same on every thread. */
typedef struct Workload {
    /* One record belongs to one thread: the main thread fills in path and tag before the start and
       reads digest and problem after the end, so nothing in it needs a lock. */
    const char *path;
    int tag; /* the byte this thread's memory blocks are filled with */
    uint32_t digest;
    /* Written only by the thread that owns the record. Empty means that the work ran to its end,
       which relies on the records being static and so starting as zeros. */
    char problem[120];
} Workload;

static void mix(uint32_t *digest, uint32_t value) {
    int k;
    /* FNV-1a over the four bytes of the value, lowest first. Each step depends on the digest so
       far, so the order of the results counts as well as the results. */
    for (k = 0; k < 4; ++k) *digest = (*digest ^ ((value >> (8 * k)) & 0xFF)) * 16777619u;
}

/* A read's result and bytes; the buffer is cleared first, so that a read
 * that claims more than it brought mixes the same bytes on every thread. */
static void mixRead(uint32_t *digest, int32_t h, uint8_t *buffer, uint32_t count) {
    int32_t n, i;
    memset(buffer, 0, count);
    n = kernel.read(h, buffer, count);
    mix(digest, (uint32_t)n);
    /* Bounded by both numbers: a negative n adds no bytes, and an n larger than count does not run
       past the buffer. Either way n itself is already in the digest. */
    for (i = 0; i < n && (uint32_t)i < count; ++i) mix(digest, buffer[i]);
}

static void runWorkload(void *arg) {
    Workload *w = arg;
    uint8_t data[8192], back[10000];
    int round;
    long i;
    /* The digest may hold only what is equal on every thread: results, positions and bytes. The
       path, the tag and the handle's number differ between threads, so they must stay out of it. */
    w->digest = 2166136261u;
    for (i = 0; i < (long)sizeof data; ++i) data[i] = fixtureByte(i, 10);
    for (round = 0; round < ROUNDS; ++round) {
        uint8_t *small, *large;
        /* Each round opens the same file with the truncate flag, so it starts empty again and
           gives the same positions as the round before. */
        int32_t h = kernel.open(w->path, SAVER_FLAGS, SAVER_MODE);
        if (h < 0) {
            snprintf(w->problem, sizeof w->problem, "an open with the saver's flags gave %ld", (long)h);
            return;
        }
        /* Write 8192 bytes, ask for the position (8192), go on by 1000 (9192) and write 100, which
           makes the file 9292 bytes with a gap of 1000 zeros. The read of 10000 from the start
           then returns 9292, and the one after it 0. */
        mix(&w->digest, (uint32_t)kernel.write(h, data, sizeof data));
        mix(&w->digest, (uint32_t)kernel.seek(h, 0, HOST_SEEK_CUR));
        mix(&w->digest, (uint32_t)kernel.seek(h, 1000, HOST_SEEK_CUR));
        mix(&w->digest, (uint32_t)kernel.write(h, data, 100));
        mix(&w->digest, (uint32_t)kernel.seek(h, 0, HOST_SEEK_SET));
        mixRead(&w->digest, h, back, sizeof back);
        mixRead(&w->digest, h, back, 10);
        kernel.close(h);

        h = kernel.open(w->path, LOADER_FLAGS, LOADER_MODE);
        /* Mixes 1 or 0 and not the handle, whose number depends on what the other threads have
           open. */
        mix(&w->digest, h >= 0);
        if (h >= 0) {
            /* From 5000 the read of 4096 ends at 9096, within the 9292 bytes, and covers written
               data, the gap and part of the last write's room. */
            mix(&w->digest, (uint32_t)kernel.seek(h, 5000, HOST_SEEK_SET));
            mixRead(&w->digest, h, back, 4096);
            kernel.close(h);
        }

        small = kernel.alloc(1000 + round);
        large = kernel.alloc(100000);
        mix(&w->digest, small != NULL && large != NULL);
        if (small != NULL && large != NULL) {
            memset(small, w->tag, 1000 + round);
            memset(large, w->tag, 100000);
            /* Mixes the result of the comparison, 1 or 0, since the tag itself differs from thread
               to thread. Another tag found here would mean that two threads were given the same
               memory. */
            mix(&w->digest, small[999 + round] == w->tag && large[0] == w->tag && large[99999] == w->tag);
        }
        kernel.free(small);
        kernel.free(large);
    }
}

static void checkThreads(Outcome *o) {
    /* Static, so the records start as zeros, which gives each one an empty problem text. */
    static Workload alone, together[THREADS];
    void *args[THREADS];
    char name[24];
    int t;
    alone.path = scratch("thread-alone.bin");
    alone.tag = 0x55;
    /* The reference: the same work done alone, before other threads exist, so a kernel that is
       wrong but consistent passes here and is left to the other checks. */
    runWorkload(&alone);
    if (!require(o, alone.problem[0] == '\0', "the work done on one thread", alone.problem)) return;
    for (t = 0; t < THREADS; ++t) {
        snprintf(name, sizeof name, "thread-%d.bin", t);
        /* scratch() keeps eight paths at a time, just enough for the eight threads. The eighth
           call reuses the buffer behind alone.path, whose run is over by then. More threads would
           need more buffers there, and runThreads stops at 16. The calls are made here because
           scratch() is not for use from several threads. */
        together[t].path = scratch(name);
        together[t].tag = 0x60 + t;
        args[t] = &together[t];
    }
    /* runThreads returns only when the started threads have ended, so the records can be read
       without a lock from here on. */
    if (!require(o, runThreads(THREADS, runWorkload, args), "8 threads started", "fewer")) return;
    for (t = 0; t < THREADS; ++t) {
        if (!require(o, together[t].problem[0] == '\0', "every thread's work done",
                     text("thread %d: %s", t, together[t].problem)))
            return;
        /* Thread 0 supplies the headline; a later thread replaces it only when its digest differs. */
        expect(o, together[t].digest == alone.digest, "on every thread the results of one thread alone",
               together[t].digest == alone.digest
                   ? "the same"
                   : text("other results on thread %d (digest %08lx, alone %08lx)", t,
                          (unsigned long)together[t].digest, (unsigned long)alone.digest));
    }
}

/* ---- The module on top of the kernel ----------------------------------------------- */

/* examples/sample.sgi: 48 x 32, three channels, run-length. */
static const uint8_t sampleFile[4085] = {
    1,218,1,1,0,3,0,48,0,32,0,3,0,0,0,0,0,0,0,255,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,5,0,0,0,5,50,
    0,0,5,100,0,0,5,150,0,0,5,196,0,0,5,240,0,0,6,28,
    0,0,6,72,0,0,6,114,0,0,6,158,0,0,6,202,0,0,6,246,
    0,0,7,36,0,0,7,86,0,0,7,136,0,0,7,186,0,0,7,236,
    0,0,8,30,0,0,8,80,0,0,8,130,0,0,8,157,0,0,8,184,
    0,0,8,211,0,0,8,238,0,0,9,9,0,0,9,36,0,0,9,63,
    0,0,9,90,0,0,9,117,0,0,9,144,0,0,9,171,0,0,9,221,
    0,0,10,15,0,0,10,18,0,0,10,21,0,0,10,28,0,0,10,35,
    0,0,10,42,0,0,10,49,0,0,10,60,0,0,10,71,0,0,10,82,
    0,0,10,93,0,0,10,104,0,0,10,115,0,0,10,126,0,0,10,133,
    0,0,10,136,0,0,10,139,0,0,10,142,0,0,10,145,0,0,10,148,
    0,0,10,168,0,0,10,188,0,0,10,208,0,0,10,228,0,0,10,248,
    0,0,11,12,0,0,11,32,0,0,11,52,0,0,11,72,0,0,11,92,
    0,0,11,112,0,0,11,115,0,0,11,118,0,0,11,168,0,0,11,218,
    0,0,12,12,0,0,12,58,0,0,12,102,0,0,12,146,0,0,12,172,
    0,0,12,196,0,0,12,222,0,0,12,248,0,0,13,18,0,0,13,46,
    0,0,13,78,0,0,13,110,0,0,13,160,0,0,13,210,0,0,14,4,
    0,0,14,54,0,0,14,104,0,0,14,131,0,0,14,158,0,0,14,185,
    0,0,14,212,0,0,14,239,0,0,15,10,0,0,15,37,0,0,15,64,
    0,0,15,91,0,0,15,118,0,0,15,145,0,0,15,195,0,0,0,50,
    0,0,0,50,0,0,0,50,0,0,0,46,0,0,0,44,0,0,0,44,
    0,0,0,44,0,0,0,42,0,0,0,44,0,0,0,44,0,0,0,44,
    0,0,0,46,0,0,0,50,0,0,0,50,0,0,0,50,0,0,0,50,
    0,0,0,50,0,0,0,50,0,0,0,50,0,0,0,27,0,0,0,27,
    0,0,0,27,0,0,0,27,0,0,0,27,0,0,0,27,0,0,0,27,
    0,0,0,27,0,0,0,27,0,0,0,27,0,0,0,27,0,0,0,50,
    0,0,0,50,0,0,0,3,0,0,0,3,0,0,0,7,0,0,0,7,
    0,0,0,7,0,0,0,7,0,0,0,11,0,0,0,11,0,0,0,11,
    0,0,0,11,0,0,0,11,0,0,0,11,0,0,0,11,0,0,0,7,
    0,0,0,3,0,0,0,3,0,0,0,3,0,0,0,3,0,0,0,3,
    0,0,0,20,0,0,0,20,0,0,0,20,0,0,0,20,0,0,0,20,
    0,0,0,20,0,0,0,20,0,0,0,20,0,0,0,20,0,0,0,20,
    0,0,0,20,0,0,0,3,0,0,0,3,0,0,0,50,0,0,0,50,
    0,0,0,50,0,0,0,46,0,0,0,44,0,0,0,44,0,0,0,26,
    0,0,0,24,0,0,0,26,0,0,0,26,0,0,0,26,0,0,0,28,
    0,0,0,32,0,0,0,32,0,0,0,50,0,0,0,50,0,0,0,50,
    0,0,0,50,0,0,0,50,0,0,0,27,0,0,0,27,0,0,0,27,
    0,0,0,27,0,0,0,27,0,0,0,27,0,0,0,27,0,0,0,27,
    0,0,0,27,0,0,0,27,0,0,0,27,0,0,0,50,0,0,0,50,
    176,0,5,10,16,21,27,32,37,43,48,54,59,65,70,75,81,86,92,97,
    103,108,113,119,124,130,135,141,146,151,157,162,168,173,179,184,189,195,200,206,
    211,217,222,227,233,238,244,249,255,0,176,0,5,10,16,21,27,32,37,43,
    48,54,59,65,70,75,81,86,92,97,103,108,113,119,124,130,135,141,146,151,
    157,162,168,173,179,184,189,195,200,206,211,217,222,227,233,238,244,249,255,0,
    176,0,5,10,16,21,27,32,37,43,48,54,59,240,70,75,81,86,92,97,
    103,108,113,119,124,130,135,141,146,151,157,162,168,173,179,184,189,195,200,206,
    211,217,222,227,233,238,244,249,255,0,137,0,5,10,16,21,27,32,37,43,
    7,240,160,86,92,97,103,108,113,119,124,130,135,141,146,151,157,162,168,173,
    179,184,189,195,200,206,211,217,222,227,233,238,244,249,255,0,136,0,5,10,
    16,21,27,32,37,9,240,159,92,97,103,108,113,119,124,130,135,141,146,151,
    157,162,168,173,179,184,189,195,200,206,211,217,222,227,233,238,244,249,255,0,
    136,0,5,10,16,21,27,32,37,9,240,159,92,97,103,108,113,119,124,130,
    135,141,146,151,157,162,168,173,179,184,189,195,200,206,211,217,222,227,233,238,
    244,249,255,0,136,0,5,10,16,21,27,32,37,9,240,159,92,97,103,108,
    113,119,124,0,255,0,255,0,255,0,255,0,255,0,255,0,255,0,255,0,
    255,0,255,0,244,249,255,0,135,0,5,10,16,21,27,32,11,240,158,97,
    103,108,113,119,124,0,255,0,255,0,255,0,255,0,255,0,255,0,255,0,
    255,0,255,0,255,0,244,249,255,0,136,0,5,10,16,21,27,32,37,9,
    240,159,92,97,103,108,113,119,124,0,255,0,255,0,255,0,255,0,255,0,
    255,0,255,0,255,0,255,0,255,0,244,249,255,0,136,0,5,10,16,21,
    27,32,37,9,240,159,92,97,103,108,113,119,124,0,255,0,255,0,255,0,
    255,0,255,0,255,0,255,0,255,0,255,0,255,0,244,249,255,0,136,0,
    5,10,16,21,27,32,37,9,240,159,92,97,103,108,113,119,124,0,255,0,
    255,0,255,0,255,0,255,0,255,0,255,0,255,0,255,0,255,0,244,249,
    255,0,137,0,5,10,16,21,27,32,37,43,7,240,160,86,92,97,103,108,
    113,119,124,0,255,0,255,0,255,0,255,0,255,0,255,0,255,0,255,0,
    255,0,255,0,244,249,255,0,176,0,5,10,16,21,27,32,37,43,48,54,
    59,240,70,75,81,86,92,97,103,108,113,119,124,0,255,0,255,0,255,0,
    255,0,255,0,255,0,255,0,255,0,255,0,255,0,244,249,255,0,176,0,
    5,10,16,21,27,32,37,43,48,54,59,65,70,75,81,86,92,97,103,108,
    113,119,124,0,255,0,255,0,255,0,255,0,255,0,255,0,255,0,255,0,
    255,0,255,0,244,249,255,0,176,0,5,10,16,21,27,32,37,43,48,54,
    59,65,70,75,81,86,92,97,103,108,113,119,124,130,135,141,146,151,157,162,
    168,173,179,184,189,195,200,206,211,217,222,227,233,238,244,249,255,0,176,0,
    5,10,16,21,27,32,37,43,48,54,59,65,70,75,81,86,92,97,103,108,
    113,119,124,130,135,141,146,151,157,162,168,173,179,184,189,195,200,206,211,217,
    222,227,233,238,244,249,255,0,176,0,5,10,16,21,27,32,37,43,48,54,
    59,65,70,75,81,86,92,97,103,108,113,119,124,130,135,141,146,151,157,162,
    168,173,179,184,189,195,200,206,211,217,222,227,233,238,244,249,255,0,176,0,
    5,10,16,21,27,32,37,43,48,54,59,65,70,75,81,86,92,97,103,108,
    113,119,124,130,135,141,146,151,157,162,168,173,179,184,189,195,200,206,211,217,
    222,227,233,238,244,249,255,0,176,0,5,10,16,21,27,32,37,43,48,54,
    59,65,70,75,81,86,92,97,103,108,113,119,124,130,135,141,146,151,157,162,
    168,173,179,184,189,195,200,206,211,217,222,227,233,238,244,249,255,0,131,0,
    5,10,12,200,131,81,86,92,9,30,133,146,151,157,0,0,8,255,5,0,
    131,244,249,255,0,131,0,5,10,12,200,131,81,86,92,9,30,133,146,151,
    157,0,0,8,255,5,0,131,244,249,255,0,131,0,5,10,12,200,131,81,
    86,92,9,30,133,146,151,157,0,0,8,255,5,0,131,244,249,255,0,131,
    0,5,10,12,200,131,81,86,92,9,30,133,146,151,157,0,0,8,255,5,
    0,131,244,249,255,0,131,0,5,10,12,200,131,81,86,92,9,30,133,146,
    151,157,0,0,8,255,5,0,131,244,249,255,0,131,0,5,10,12,200,131,
    81,86,92,9,30,133,146,151,157,255,255,8,0,5,255,131,244,249,255,0,
    131,0,5,10,12,200,131,81,86,92,9,30,133,146,151,157,255,255,8,0,
    5,255,131,244,249,255,0,131,0,5,10,12,200,131,81,86,92,9,30,133,
    146,151,157,255,255,8,0,5,255,131,244,249,255,0,131,0,5,10,12,200,
    131,81,86,92,9,30,133,146,151,157,255,255,8,0,5,255,131,244,249,255,
    0,131,0,5,10,12,200,131,81,86,92,9,30,133,146,151,157,255,255,8,
    0,5,255,131,244,249,255,0,131,0,5,10,12,200,131,81,86,92,9,30,
    133,146,151,157,255,255,8,0,5,255,131,244,249,255,0,176,0,5,10,16,
    21,27,32,37,43,48,54,59,65,70,75,81,86,92,97,103,108,113,119,124,
    130,135,141,146,151,157,162,168,173,179,184,189,195,200,206,211,217,222,227,233,
    238,244,249,255,0,176,0,5,10,16,21,27,32,37,43,48,54,59,65,70,
    75,81,86,92,97,103,108,113,119,124,130,135,141,146,151,157,162,168,173,179,
    184,189,195,200,206,211,217,222,227,233,238,244,249,255,0,48,255,0,48,246,
    0,12,238,129,220,35,238,0,9,230,7,220,32,230,0,8,222,9,220,31,
    222,0,8,213,9,220,31,213,0,8,205,9,220,7,205,21,128,3,205,0,
    7,197,11,220,6,197,21,128,3,197,0,8,189,9,220,7,189,21,128,3,
    189,0,8,180,9,220,7,180,21,128,3,180,0,8,172,9,220,7,172,21,
    128,3,172,0,9,164,7,220,8,164,21,128,3,164,0,12,156,129,220,11,
    156,21,128,3,156,0,24,148,21,128,3,148,0,48,139,0,48,131,0,48,
    123,0,48,115,0,48,106,0,3,98,12,40,3,98,9,30,3,98,130,0,
    0,8,255,5,0,3,98,0,3,90,12,40,3,90,9,30,3,90,130,0,
    0,8,255,5,0,3,90,0,3,82,12,40,3,82,9,30,3,82,130,0,
    0,8,255,5,0,3,82,0,3,74,12,40,3,74,9,30,3,74,130,0,
    0,8,255,5,0,3,74,0,3,65,12,40,3,65,9,30,3,65,130,0,
    0,8,255,5,0,3,65,0,3,57,12,40,3,57,9,30,3,57,130,255,
    255,8,0,5,255,3,57,0,3,49,12,40,3,49,9,30,3,49,130,255,
    255,8,0,5,255,3,49,0,3,41,12,40,3,41,9,30,3,41,130,255,
    255,8,0,5,255,3,41,0,3,32,12,40,3,32,9,30,3,32,130,255,
    255,8,0,5,255,3,32,0,3,24,12,40,3,24,9,30,3,24,130,255,
    255,8,0,5,255,3,24,0,3,16,12,40,3,16,9,30,3,16,130,255,
    255,8,0,5,255,3,16,0,48,8,0,48,0,0,176,0,2,5,8,10,
    13,16,18,21,24,27,29,32,35,37,40,43,46,48,51,54,56,59,62,65,
    67,70,73,75,78,81,84,86,89,92,94,97,100,103,105,108,111,113,116,119,
    122,124,127,0,176,4,7,9,12,15,18,20,23,26,28,31,34,37,39,42,
    45,47,50,53,56,58,61,64,66,69,72,75,77,80,83,85,88,91,94,96,
    99,102,104,107,110,113,115,118,121,123,126,129,132,0,176,8,11,13,16,19,
    22,24,27,30,32,35,38,30,43,46,49,51,54,57,60,62,65,68,70,73,
    76,79,81,84,87,89,92,95,98,100,103,106,108,111,114,117,119,122,125,127,
    130,133,136,0,137,12,15,17,20,23,26,28,31,34,7,30,160,55,58,61,
    64,66,69,72,74,77,80,83,85,88,91,93,96,99,102,104,107,110,112,115,
    118,121,123,126,129,131,134,137,140,0,136,16,19,21,24,27,30,32,35,9,
    30,159,62,65,68,70,73,76,78,81,84,87,89,92,95,97,100,103,106,108,
    111,114,116,119,122,125,127,130,133,135,138,141,144,0,136,21,23,26,29,31,
    34,37,39,9,30,159,67,69,72,75,77,80,83,86,88,91,94,96,99,102,
    105,107,110,113,115,118,121,124,126,129,132,134,137,140,143,145,148,0,136,25,
    27,30,33,35,38,41,43,9,30,135,71,73,76,79,81,84,87,21,205,131,
    147,149,152,0,135,29,31,34,37,39,42,45,11,30,134,77,80,83,85,88,
    91,21,197,131,151,153,156,0,136,33,35,38,41,43,46,49,51,9,30,135,
    79,81,84,87,89,92,95,21,189,131,155,157,160,0,136,37,40,42,45,48,
    51,53,56,9,30,135,83,86,89,91,94,97,99,21,180,131,159,162,165,0,
    136,41,44,46,49,52,55,57,60,9,30,135,87,90,93,95,98,101,103,21,
    172,131,163,166,169,0,137,45,48,50,53,56,59,61,64,67,7,30,136,88,
    91,94,97,99,102,105,107,21,164,131,167,170,173,0,152,49,52,54,57,60,
    63,65,68,71,73,76,79,30,84,87,90,92,95,98,101,103,106,109,111,21,
    156,131,171,174,177,0,152,53,56,58,61,64,67,69,72,75,77,80,83,86,
    88,91,94,96,99,102,105,107,110,113,115,21,148,131,175,178,181,0,176,58,
    60,63,66,68,71,74,76,79,82,85,87,90,93,95,98,101,104,106,109,112,
    114,117,120,123,125,128,131,133,136,139,142,144,147,150,152,155,158,161,163,166,
    169,171,174,177,180,182,185,0,176,62,64,67,70,72,75,78,80,83,86,89,
    91,94,97,99,102,105,108,110,113,116,118,121,124,127,129,132,135,137,140,143,
    146,148,151,154,156,159,162,165,167,170,173,175,178,181,184,186,189,0,176,66,
    68,71,74,76,79,82,84,87,90,93,95,98,101,103,106,109,112,114,117,120,
    122,125,128,131,133,136,139,141,144,147,150,152,155,158,160,163,166,169,171,174,
    177,179,182,185,188,190,193,0,176,70,72,75,78,80,83,86,88,91,94,97,
    99,102,105,107,110,113,116,118,121,124,126,129,132,135,137,140,143,145,148,151,
    154,156,159,162,164,167,170,173,175,178,181,183,186,189,192,194,197,0,176,74,
    77,79,82,85,88,90,93,96,98,101,104,107,109,112,115,117,120,123,126,128,
    131,134,136,139,142,145,147,150,153,155,158,161,164,166,169,172,174,177,180,183,
    185,188,191,193,196,199,202,0,131,78,81,83,12,40,131,119,121,124,9,160,
    133,151,154,157,0,0,8,255,5,0,131,200,203,206,0,131,82,85,87,12,
    40,131,123,125,128,9,160,133,155,158,161,0,0,8,255,5,0,131,204,207,
    210,0,131,86,89,91,12,40,131,127,129,132,9,160,133,159,162,165,0,0,
    8,255,5,0,131,208,211,214,0,131,90,93,95,12,40,131,131,133,136,9,
    160,133,163,166,169,0,0,8,255,5,0,131,212,215,218,0,131,95,97,100,
    12,40,131,135,138,141,9,160,133,168,170,173,0,0,8,255,5,0,131,217,
    219,222,0,131,99,101,104,12,40,131,139,142,145,9,160,133,172,174,177,255,
    255,8,0,5,255,131,221,223,226,0,131,103,105,108,12,40,131,143,146,149,
    9,160,133,176,178,181,255,255,8,0,5,255,131,225,227,230,0,131,107,109,
    112,12,40,131,147,150,153,9,160,133,180,182,185,255,255,8,0,5,255,131,
    229,231,234,0,131,111,114,116,12,40,131,152,154,157,9,160,133,184,187,190,
    255,255,8,0,5,255,131,233,236,239,0,131,115,118,120,12,40,131,156,158,
    161,9,160,133,188,191,194,255,255,8,0,5,255,131,237,240,243,0,131,119,
    122,124,12,40,131,160,162,165,9,160,133,192,195,198,255,255,8,0,5,255,
    131,241,244,247,0,176,123,126,128,131,134,137,139,142,145,147,150,153,156,158,
    161,164,166,169,172,175,177,180,183,185,188,191,194,196,199,202,204,207,210,213,
    215,218,221,223,226,229,232,234,237,240,242,245,248,251,0,176,127,130,132,135,
    138,141,143,146,149,151,154,157,160,162,165,168,170,173,176,179,181,184,187,189,
    192,195,198,200,203,206,208,211,214,217,219,222,225,227,230,233,236,238,241,244,
    246,249,252,255,0,
};

/* The module's own answers through the stand-in kernel: the checksum
 * (POSIX cksum) of the sample's pixels, top row first, and of the files it
 * saves from them at 24 bits. */
#define SAMPLE_PIXELS_CKSUM 131511475u
/* 48 x 32 pixels of 3 bytes each. */
#define SAMPLE_PIXELS_BYTES 4608

static const struct SavedFile {
    int32_t format, viewPerspective;
    uint32_t cksum;
    /* The verbatim files are 5120 bytes: the 512-byte SGI header and the 4608 bytes of the planes.
       Size and checksum are both compared. */
    long bytes;
} savedFiles[4] = {
    {SGI_VERBATIM_FORMAT_ID, ROWS_BOTTOM_UP, 1173066184u, 5120},
    {SGI_VERBATIM_FORMAT_ID, 0, 1173066184u, 5120}, /* the same planes, asked for in the other order */
    {SGI_RLE_FORMAT_ID, ROWS_BOTTOM_UP, 3228011594u, 3989},
    {SGI_RLE_FORMAT_ID, 0, 1180425400u, 3989},      /* the same rows, laid out in the order asked for */
};

/* POSIX cksum (CRC-32, polynomial 0x04C11DB7, the length appended), so that
 * `cksum` over the same bytes gives the same number. */
static uint32_t cksum(const uint8_t *bytes, size_t count) {
    /* The table is rebuilt on each call. That costs little for the few short buffers here and
       keeps the function free of shared state. */
    uint32_t table[256], crc = 0;
    size_t i, length;
    for (i = 0; i < 256; ++i) {
        uint32_t c = (uint32_t)i << 24;
        int k;
        /* Runs the byte, placed in the top eight bits, through eight shift steps, so that the
           loops below can take a whole byte at a time. */
        for (k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    /* The highest bit goes first: the top byte of the sum, combined with the next data byte,
       selects the entry, and the rest moves up by eight bits. */
    for (i = 0; i < count; ++i) crc = (crc << 8) ^ table[(crc >> 24) ^ bytes[i]];
    /* Adds the length, lowest byte first and without leading zero bytes: 4608 is 0x1200 and goes
       in as 0x00 and then 0x12. For an empty input nothing is added, and the result is 4294967295. */
    for (length = count; length > 0; length >>= 8) crc = (crc << 8) ^ table[(crc >> 24) ^ (length & 0xFF)];
    return ~crc;
}

/* openModule fills this once. A reason in unbound makes the module's checks fail as not run;
   checkModuleBind may still set one after a successful load, so it has to run before the others. */
static struct {
    const char *path; /* MODULE, or the one beside this program */
    Library library;
    const char *unbound; /* why the module's checks cannot run, or NULL */
    FltInfoFn info;
    FltLoadFn load;
    FltSaveFn save;
} module;

/* The sample as loaded: 48 x 32 x 3 bytes, top row first; and the row
 * buffer the saves hand over. */
enum { SAMPLE_WIDTH = 48, SAMPLE_HEIGHT = 32, SAMPLE_STRIDE = SAMPLE_WIDTH * 3 };
/* Passes the picture from one check to the next: onRow fills pixels, checkModuleLoad sets loaded
   when their checksum is right, and the save callbacks read them. The saves therefore depend on
   the load having run first. */
static struct {
    uint8_t pixels[SAMPLE_PIXELS_BYTES], row[SAMPLE_STRIDE];
    int32_t rows;
    int loaded;
} sample;

/* The row callback of fltLoad. It refuses a row whose number, width or depth is not the sample's,
   before anything is copied, so the copy stays inside sample.pixels. A return of 1 accepts the
   row. */
static int32_t SGI_CALL onRow(void *userData, BitmapDesc *bitmap, const uint8_t *row, int32_t flags,
                              int32_t rowNumber, int32_t rowCount, void *callbackParam) {
    int32_t fromTop;
    (void)userData, (void)flags, (void)callbackParam;
    if (rowCount != 1 || rowNumber < 0 || rowNumber >= SAMPLE_HEIGHT || bitmap->width != SAMPLE_WIDTH ||
        bitmap->bitsPerPixel != 24)
        return 1001;
    /* Stores the picture top row first, whichever order the rows come in. Bottom up, row 0 goes to
       31, at byte 31 * 144 = 4464; top down, it goes to 0. The checksum would not match in another
       order. */
    fromTop = bitmap->viewPerspective == ROWS_BOTTOM_UP ? SAMPLE_HEIGHT - 1 - rowNumber : rowNumber;
    memcpy(sample.pixels + fromTop * SAMPLE_STRIDE, row, SAMPLE_STRIDE);
    /* Counts the rows accepted, so that checkModuleLoad can tell a load that ended early from one
       with wrong pixels. */
    sample.rows++;
    return 1;
}

/* True when there is a reason not to go on. The check is then recorded as failed, so a module that
   could not be loaded does not end in exit status 0. */
static int notRun(Outcome *o, const char *why) {
    return !require(o, why == NULL, "the check run", text("not run: %s", why));
}

static void checkModuleBind(Outcome *o) {
    const char *expected = "the module loaded, taking its services from KERNEL";
    int same;
    if (notRun(o, module.unbound)) return;
#if defined(_WIN32)
    {
        /* The module imports hostkrnl.dll: a DLL of that name already loaded
         * is the one it gets, wherever it lies. */
        HMODULE bound = GetModuleHandleA(KERNEL_FILE);
        char where[PATH_SIZE] = "nowhere";
        if (bound != NULL) GetModuleFileNameA(bound, where, sizeof where);
        /* The kernel was loaded first, by its full path. Equal handles mean that the import found
           that very DLL; if the file has another name, Windows looks for a hostkrnl.dll of its own
           accord, and the message gives the place where that one was found. */
        same = bound == kernel.library;
        expect(o, same, expected,
               same ? module.path : text("them from %s: your kernel must be named " KERNEL_FILE, where));
    }
#else
    /* The module needs libhostkrnl.so: a library of that soname already
     * loaded is the one it gets. */
    same = librarySymbol(module.library, services[0].name, 189) == librarySymbol(kernel.library, services[0].name, 189);
    /* dlsym on the module's handle also searches the libraries the module depends on, so it finds
       the hostFileOpen the module uses. The same address from both handles shows that this is the
       kernel under test. */
    expect(o, same, expected, same ? module.path : "them from another library: your kernel's soname must be " KERNEL_FILE);
#endif
    /* Stops the load and save checks: their results would be those of the other kernel and would
       say nothing about the one named on the command line. */
    if (!same) module.unbound = "the module takes its services from another kernel";
}

static void checkModuleLoad(Outcome *o) {
    const char *path = scratch("sample.sgi");
    ImageFileInfo info;
    FilterInfoArgs infoArgs;
    FilterLoadArgs loadArgs;
    BitmapDesc desc;
    int32_t h, status;
    uint32_t sum;
    FILE *f;
    if (notRun(o, module.unbound)) return;
    f = fopen(path, "wb");
    /* The file is written with the C library, so a kernel with a faulty write cannot spoil the
       input of the load. The size is checked, and the fclose too, before the module gets to see
       the file. */
    if (f == NULL || fwrite(sampleFile, 1, sizeof sampleFile, f) != sizeof sampleFile || fclose(f) != 0)
        fatal("cannot write the scratch file", path);

    /* fltInfo works on a handle that the caller opens and closes, so this program opens the file
       through the kernel itself. fltLoad below gets the file's name instead. */
    h = openFixture(o, path);
    if (h < 0) return;
    memset(&info, 0, sizeof info);
    memset(&infoArgs, 0, sizeof infoArgs);
    infoArgs.fileHandle = h;
    infoArgs.info = &info;
    status = module.info(&infoArgs);
    kernel.close(h);
    /* Checked before the load, because the bitmap handed to fltLoad is described with these
       numbers. */
    if (!require(o, status == STATUS_OK && info.width == SAMPLE_WIDTH && info.height == SAMPLE_HEIGHT &&
                        info.bitsPerPixel == 24,
                 "fltInfo: status 1, 48 x 32, 24 bits",
                 text("status %ld, %ld x %ld, %ld bits", (long)status, (long)info.width, (long)info.height,
                      (long)info.bitsPerPixel)))
        return;

    /* Fields not set below stay zero or null, here and in loadArgs. onRow reads viewPerspective
       from the bitmap at each row, so it follows the order in force at that time. */
    memset(&desc, 0, sizeof desc);
    desc.width = info.width;
    desc.height = info.height;
    desc.bitsPerPixel = info.bitsPerPixel;
    memset(&loadArgs, 0, sizeof loadArgs);
    loadArgs.fileName = path;
    loadArgs.bitmap = &desc;
    loadArgs.rowCallback = onRow;
    status = module.load(&loadArgs);
    /* Both are needed: a good status with fewer rows would leave part of sample.pixels at zero. */
    if (!require(o, status == STATUS_OK && sample.rows == SAMPLE_HEIGHT, "fltLoad: status 1 after 32 rows",
                 text("status %ld after %ld rows", (long)status, (long)sample.rows)))
        return;
    sum = cksum(sample.pixels, SAMPLE_PIXELS_BYTES);
    /* Set only for the exact pixels. The saved files are compared with checksums that hold for
       these pixels alone, so after a wrong load the saves are reported as not run instead of
       failing for a second reason. */
    sample.loaded = sum == SAMPLE_PIXELS_CKSUM;
    expect(o, sample.loaded, text("status 1, pixels of cksum %lu", (unsigned long)SAMPLE_PIXELS_CKSUM),
           text("status 1, cksum %lu", (unsigned long)sum));
}

static int32_t SGI_CALL savePrepare(BitmapDesc *bitmap, void **saveHandle, int32_t requestedBitsPerPixel,
                                    uint32_t *hostSaveWord, uint8_t **rowData, int32_t one, void *hostSaveValue1,
                                    void *hostSaveValue2, void **saveExtra) {
    (void)bitmap, (void)saveHandle, (void)hostSaveWord, (void)one, (void)hostSaveValue1, (void)hostSaveValue2;
    (void)saveExtra;
    /* Accepts only the depth that checkModuleSave asks for; sample.row has room for just one row
       of 48 pixels at 24 bits. The buffer is static, so the module gets a pointer that needs no
       freeing. */
    if (requestedBitsPerPixel != 24) return 1004;
    *rowData = sample.row;
    return 1;
}

static int32_t SGI_CALL saveGetRows(BitmapDesc *bitmap, void *saveHandle, uint8_t *rowData, int32_t rowNumber,
                                    int32_t rowCount, uint32_t hostSaveWord, void *hostSaveValue1,
                                    void *hostSaveValue2, void *saveExtra) {
    int32_t fromTop;
    (void)saveHandle, (void)hostSaveWord, (void)hostSaveValue1, (void)hostSaveValue2, (void)saveExtra;
    if (rowCount != 1 || rowNumber < 0 || rowNumber >= SAMPLE_HEIGHT) return 1001;
    /* The reverse of onRow: the same formula turns the row number asked for back into a row of the
       top-first picture. The two must agree, or the saved picture would be upside down. */
    fromTop = bitmap->viewPerspective == ROWS_BOTTOM_UP ? SAMPLE_HEIGHT - 1 - rowNumber : rowNumber;
    memcpy(rowData, sample.pixels + fromTop * SAMPLE_STRIDE, SAMPLE_STRIDE);
    return 1;
}

/* Nothing to release, since savePrepare allocated nothing; 1 reports success. */
static int32_t SGI_CALL saveRelease(BitmapDesc *bitmap, void **saveHandle, uint32_t *hostSaveWord, uint8_t **rowData,
                                    void **saveExtra) {
    (void)bitmap, (void)saveHandle, (void)hostSaveWord, (void)rowData, (void)saveExtra;
    return 1;
}

/* Saves the sample as `saved` says, over the file that the save before
 * wrote: the verbatim files come first and are longer than the run-length
 * ones, so that a create that does not truncate shows too. */
static void checkModuleSave(Outcome *o, const struct SavedFile *saved) {
    const char *path = scratch("saved.sgi");
    union {
        FilterSaveArgs record;
        uint32_t alignment; /* hostSaveWord's address must be 4-byte aligned */
    } aligned;
    FilterSaveArgs *const args = &aligned.record;
    BitmapDesc desc;
    /* Large enough for the 5120 bytes of the longest file expected. Static, like other large
       buffers here, to stay off the stack. */
    static uint8_t back[8192];
    int32_t status;
    long size;
    uint32_t sum;
    /* Two conditions with their own reasons: the module must be bound to this kernel, and the
       sample must have come in correctly, since the rows to save are read from it. */
    if (notRun(o, module.unbound) || notRun(o, sample.loaded ? NULL : "the sample did not load")) return;
    memset(&desc, 0, sizeof desc);
    desc.width = SAMPLE_WIDTH;
    desc.height = SAMPLE_HEIGHT;
    desc.bitsPerPixel = 24;
    /* Sets the order in which saveGetRows interprets the row numbers, and is the one thing that
       differs between the two saves of each format. */
    desc.viewPerspective = saved->viewPerspective;
    memset(args, 0, sizeof *args);
    args->fileName = path;
    args->bitmap = &desc;
    args->requestedBitsPerPixel = 24;
    args->format = saved->format;
    args->prepare = savePrepare;
    args->release = saveRelease;
    args->getRows = saveGetRows;
    status = module.save(args);
    if (!require(o, status == STATUS_OK, "fltSave: status 1", text("status %ld", (long)status))) return;
    size = readBack(path, back, sizeof back);
    /* A missing, unreadable or too long file gives 0, because the buffer then does not hold its
       complete content. The size in the message tells which case it was. */
    sum = size >= 0 && size <= (long)sizeof back ? cksum(back, (size_t)size) : 0;
    expect(o, sum == saved->cksum && size == saved->bytes,
           text("status 1, a file of %ld bytes, cksum %lu", saved->bytes, (unsigned long)saved->cksum),
           text("status 1, %s, cksum %lu", sizeText(size), (unsigned long)sum));
}

/* The table's run functions take nothing but the outcome, so each of these four ties one entry of
   savedFiles to a check. The entries' order here is the order in which the files overwrite each
   other. */
static void checkModuleVerbatim(Outcome *o) { checkModuleSave(o, &savedFiles[0]); }
static void checkModuleVerbatimTop(Outcome *o) { checkModuleSave(o, &savedFiles[1]); }
static void checkModuleRle(Outcome *o) { checkModuleSave(o, &savedFiles[2]); }
static void checkModuleRleTop(Outcome *o) { checkModuleSave(o, &savedFiles[3]); }

/* ---- The table ------------------------------------------------------------------- */

#if defined(_WIN32)
#define BINDING "by ordinal"
#else
#define BINDING "by name"
#endif

/* Run from top to bottom. Most entries stand alone, as they make their own files, but module.bind,
   module.load and the saves must stay in this order. The what texts repeat sizes and offsets used
   in the functions and have to be changed along with them. */
static const struct Check {
    const char *id, *service, *what;
    void (*run)(Outcome *o);
} checks[] = {
    {"open.existing", "hostFileOpen", "an existing file, the loader's flags 0x8000 and mode 0x0100", checkOpenExisting},
    {"open.missing", "hostFileOpen", "a file that does not exist, the loader's flags", checkOpenMissing},
    {"open.create", "hostFileOpen", "a new file, the saver's flags 0x8302 and mode 0x0080", checkOpenCreate},
    {"open.truncate", "hostFileOpen", "an existing file of 1000 bytes, the saver's flags", checkOpenTruncate},
    {"open.two", "hostFileOpen", "two files open at once", checkOpenTwo},
    {"close.reuse", "hostFileClose", "more opens, each closed, than handles can be open at once", checkCloseReuse},
    {"read.full", "hostFileRead", "100 bytes at the start of a file of 1000", checkReadFull},
    {"read.short", "hostFileRead", "100 bytes at 950 of 1000", checkReadShort},
    {"read.end", "hostFileRead", "100 bytes at the end of the file", checkReadEnd},
    {"read.unaligned", "hostFileRead", "333 bytes into a buffer at an odd address", checkReadUnaligned},
    {"read.none", "hostFileRead", "0 bytes", checkReadNone},
    {"seek.start", "hostFileSeek", "to 700 from the start (origin 0)", checkSeekStart},
    {"seek.current", "hostFileSeek", "+50 from the current position 700 (origin 1)", checkSeekCurrent},
    {"seek.report", "hostFileSeek", "0 from the current position, after reading 660 bytes", checkSeekReport},
    {"seek.extend", "hostFileSeek", "past the end of a new file, then a write there", checkSeekExtend},
    {"write.full", "hostFileWrite", "1000 bytes to a new file", checkWriteFull},
    {"write.back", "hostFileWrite", "1, 499 and 500 bytes from an odd address, read back", checkWriteBack},
    {"write.none", "hostFileWrite", "0 bytes", checkWriteNone},
    {"mem.blocks", "hostMemAlloc", "1, 2, 3, 15, 16, 17, 255, 4096, 65537 bytes, 1, 16 and 64 MiB", checkMemBlocks},
    {"mem.zero", "hostMemAlloc", "0 bytes, as the module asks for empty pictures", checkMemZero},
    {"mem.free", "hostMemFree", "64 MiB allocated and freed, 64 times", checkMemFree},
    {"mem.impossible", "hostMemAlloc", "4294967295 bytes, more than the process can hold", checkMemImpossible},
    {"palette.call", "hostDefaultPalette", "8", checkPaletteCall},
    {"palette.same", "hostDefaultPalette", "8, twice", checkPaletteSame},
    {"threads", "every service", "opens, writes, seeks, reads, blocks on 8 threads at once", checkThreads},
    {"module.bind", "the module", "MODULE loaded after KERNEL", checkModuleBind},
    {"module.load", "fltLoad", "the sample, 48 x 32 run-length RGB, through KERNEL", checkModuleLoad},
    {"module.verbatim", "fltSave", "the sample at 24 bits verbatim, rows bottom up", checkModuleVerbatim},
    {"module.verbatim.top", "fltSave", "the sample at 24 bits verbatim, rows top down", checkModuleVerbatimTop},
    {"module.rle", "fltSave", "the sample at 24 bits run-length, rows bottom up", checkModuleRle},
    {"module.rle.top", "fltSave", "the sample at 24 bits run-length, rows top down", checkModuleRleTop},
};
/* Taken from the table, so a new entry is run, listed and counted without further changes. */
enum { CHECKS = sizeof checks / sizeof checks[0] };

static const char *const bindWhat = "the eight services of KERNEL, " BINDING " as the module binds them";

/* ---- Main ------------------------------------------------------------------------- */

/* Loads the kernel and binds its eight services; the reason when it cannot. */
static const char *bindKernel(const char *path) {
    /* Static because a pointer to it is returned and main prints it after this function has ended. */
    static char reason[PATH_SIZE + 200];
    AnyFunction bound[8];
    int i;
    kernel.library = openLibrary(path);
    if (kernel.library == NULL) {
        char error[PATH_SIZE];
        /* Fetched first thing after the failed load, before another call can replace the system's
           error. */
        libraryError(error, sizeof error);
        snprintf(reason, sizeof reason, "cannot load it: %s", error);
        return reason;
    }
    for (i = 0; i < 8; ++i) {
        /* Collects the symbols in a local array first; kernel is filled only when none is missing.
           The first one missing ends the search and is named in the reason. */
        bound[i] = librarySymbol(kernel.library, services[i].name, services[i].ordinal);
        if (bound[i] == NULL) {
            snprintf(reason, sizeof reason, "no %s (ordinal %d)", services[i].name, services[i].ordinal);
            return reason;
        }
    }
    /* The indexes follow the order of services[]. The casts give each pointer its type and calling
       convention back; the compiler cannot tell if two are swapped. */
    kernel.open = (FileOpenFn)bound[0];
    kernel.close = (FileCloseFn)bound[1];
    kernel.read = (FileReadFn)bound[2];
    kernel.seek = (FileSeekFn)bound[3];
    kernel.write = (FileWriteFn)bound[4];
    kernel.alloc = (MemAllocFn)bound[5];
    kernel.free = (MemFreeFn)bound[6];
    kernel.palette = (DefaultPaletteFn)bound[7];
    return NULL;
}

/* Loads the module after the kernel, so that it takes its services from it. */
static void openModule(const char *path) {
    /* Static, since module.unbound points to it until the last check has run. */
    static char reason[PATH_SIZE + 100];
    AnyFunction info, load, save;
    module.path = path;
    module.library = openLibrary(path);
    if (module.library == NULL) {
        char error[PATH_SIZE];
        libraryError(error, sizeof error);
        snprintf(reason, sizeof reason, "cannot load %s: %s", path, error);
        module.unbound = reason;
        return;
    }
    /* Looked up like the kernel's services: on Windows by the ordinals 100 to 102, elsewhere by
       name. */
    info = librarySymbol(module.library, "fltInfo", 100);
    load = librarySymbol(module.library, "fltLoad", 101);
    save = librarySymbol(module.library, "fltSave", 102);
    if (info == NULL || load == NULL || save == NULL) {
        snprintf(reason, sizeof reason, "%s lacks fltInfo, fltLoad or fltSave", path);
        module.unbound = reason;
        return;
    }
    module.info = (FltInfoFn)info;
    module.load = (FltLoadFn)load;
    module.save = (FltSaveFn)save;
}

/* A check's line: with its outcome when it has run, alone for --list. */
static void printLine(const char *id, const char *service, const char *what, const Outcome *o) {
    /* For --list there is no outcome, and the line starts with the check's id and ends with what
       is asked. */
    if (o != NULL) printf("%-4s ", o->failed ? "FAIL" : "ok");
    printf("%-19s %-18s %s", id, service, what);
    if (o != NULL) printf(": expected %s, got %s", o->expected, o->got);
    putchar('\n');
    /* Brings the line out at once, even into a pipe or a file. If the kernel then crashes the
       process in the next check, the last line printed shows how far it got. */
    fflush(stdout);
}

static int usage(void) {
    fputs("usage: kernelcheck KERNEL [MODULE]\n       kernelcheck --list\n", stderr);
    return 2;
}

int main(int argc, char **argv) {
    static char kernelPath[PATH_SIZE], modulePath[PATH_SIZE];
    const char *problem;
    Outcome bind;
    int i, failed = 0;

    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        printLine("bind", "every service", bindWhat, NULL);
        for (i = 0; i < CHECKS; ++i) printLine(checks[i].id, checks[i].service, checks[i].what, NULL);
        return 0;
    }
    /* A first argument that starts with a dash is taken for an unknown option, so a kernel file
       with such a name has to be given with a folder, as in ./-name. */
    if (argc < 2 || argc > 3 || argv[1][0] == '-' || !absolutePath(argv[1], kernelPath, sizeof kernelPath))
        return usage();
    if (argc == 3) {
        if (!absolutePath(argv[2], modulePath, sizeof modulePath)) return usage();
    } else if (programFolder(modulePath, sizeof modulePath - sizeof MODULE_FILE)) {
        /* programFolder was given less room by sizeof MODULE_FILE, which counts the ending null,
           so the name fits behind the longest folder it can return. */
        strcat(modulePath, MODULE_FILE);
    } else {
        fputs("kernelcheck: cannot tell the folder this program lies in; name the module\n", stderr);
        return 2;
    }
    /* The 64 bytes held back leave room for what scratch() appends: one separator, a name of up to
       23 characters and the null, 25 bytes in all. */
    if (!makeScratchFolder(scratchFolder, sizeof scratchFolder - 64)) {
        fputs("kernelcheck: cannot make a scratch folder in the temporary folder\n", stderr);
        return 2;
    }
    printf("kernel: %s\nmodule: %s\n", kernelPath, modulePath);

    memset(&bind, 0, sizeof bind);
    /* The kernel has to be loaded before the module, which then finds it already in the process
       and takes its services from it. */
    problem = bindKernel(kernelPath);
    expect(&bind, problem == NULL, "all eight", problem != NULL ? problem : "all eight");
    printLine("bind", "every service", bindWhat, &bind);
    /* Without all eight pointers the checks would call through null, so the run ends here with
       status 1, after the scratch folder is removed. */
    if (bind.failed) {
        printf("kernelcheck: the other checks need the eight services: not run\n");
        removeScratch();
        return 1;
    }
    /* A module that does not load is no reason to stop: the checks of the kernel alone still run,
       and those of the module fail with the reason kept in module.unbound. */
    openModule(modulePath);

    for (i = 0; i < CHECKS; ++i) {
        Outcome o;
        /* Each check starts from an empty outcome; without this the failed flag of one would
           silence the next. */
        memset(&o, 0, sizeof o);
        checks[i].run(&o);
        /* failed is 0 or 1, so the sum is the number of checks that failed. */
        failed += o.failed;
        printLine(checks[i].id, checks[i].service, checks[i].what, &o);
    }
    /* The 1 added is the bind line, printed before the loop. It counts as passed, because a failed
       one has ended the program already. */
    printf("kernelcheck: %d checks, %d passed, %d failed\n", CHECKS + 1, CHECKS + 1 - failed, failed);
    removeScratch();
    return failed == 0 ? 0 : 1;
}
