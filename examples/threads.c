/*
 * threads.c - a host that converts a folder of SGI files on a small pool of
 * threads through one module, as an application would, in plain C99.
 *
 *   threads IN_FOLDER OUT_FOLDER [THREADS]
 *
 * Every file of IN_FOLDER whose name ends in .sgi is probed, loaded into a
 * bitmap and saved again, at its own depth and storage kind, under the
 * same name in OUT_FOLDER; THREADS threads (4 by default, 1 to 64) take
 * the files one at a time from a shared list. The module is loaded once,
 * and every thread calls it at the same time as the others: the module
 * keeps nothing between calls, and each call has records, a bitmap and
 * callbacks' data of its own. The only thing the threads share is the list
 * of files and the index of the next one, under a lock. At the end one line
 * a file, in the order of the names: its size, depth, kind and the cksum of
 * its pixels (top row first, as host.c prints it), or why it failed. The
 * exit status is 0 when every file was saved, 1 when one failed, 2 for a
 * wrong command line.
 *
 * On Windows: Win32 threads and a critical section; elsewhere: pthreads and
 * a mutex. Build lines: examples/README.md.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L /* readlink, dlopen, pthreads */
#endif

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <process.h>
#define MODULE_FILE "sgifilter.dll"
#define SEPARATOR "\\"
#else
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>
#define MODULE_FILE "sgifilter.so"
#define SEPARATOR "/"
#endif

#include "sgi_filter.h"
#include "sgi_host_kernel.h"

enum { MAX_THREADS = 64, NAME_SIZE = 1024 };
enum { HOST_WRONG_ROW = 1001, HOST_NO_MEMORY = 1003 }; /* the host's own results, as in host.c */

/* ---- The module, loaded once for every thread --------------------------------- */

static FltInfoFn moduleInfo;
static FltLoadFn moduleLoad;
static FltSaveFn moduleSave;

#if defined(_WIN32)
static HMODULE moduleHandle;
#else
static void *moduleHandle;
typedef int (*DllMainFn)(void *instance, unsigned long reason, void *reserved);

static int bindByName(const char *name, void *function, size_t size) {
    void *symbol = dlsym(moduleHandle, name);
    if (symbol == NULL || size != sizeof symbol) return 0;
    memcpy(function, &symbol, size); /* POSIX: dlsym's result is a function's address */
    return 1;
}
#endif

/* The module beside this program, as host.c loads it; DllMain on Linux is
 * called by hand, as Windows calls it. */
static int openModule(void) {
    char path[NAME_SIZE];
    size_t n;
#if defined(_WIN32)
    DWORD got = GetModuleFileNameA(NULL, path, sizeof path);
    if (got == 0 || got >= sizeof path) return 0;
    n = got;
#else
    DllMainFn dllMain;
    ssize_t got = readlink("/proc/self/exe", path, sizeof path);
    if (got <= 0 || (size_t)got >= sizeof path) return 0;
    n = (size_t)got;
#endif
    while (n > 0 && path[n - 1] != '/' && path[n - 1] != '\\') --n;
    if (sizeof path - n < sizeof MODULE_FILE) return 0;
    memcpy(path + n, MODULE_FILE, sizeof MODULE_FILE);
#if defined(_WIN32)
    moduleHandle = LoadLibraryA(path);
    if (moduleHandle == NULL) return 0;
    moduleInfo = (FltInfoFn)(void (*)(void))GetProcAddress(moduleHandle, MAKEINTRESOURCEA(100));
    moduleLoad = (FltLoadFn)(void (*)(void))GetProcAddress(moduleHandle, MAKEINTRESOURCEA(101));
    moduleSave = (FltSaveFn)(void (*)(void))GetProcAddress(moduleHandle, MAKEINTRESOURCEA(102));
    return moduleInfo != NULL && moduleLoad != NULL && moduleSave != NULL;
#else
    moduleHandle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (moduleHandle == NULL) return 0;
    return bindByName("DllMain", &dllMain, sizeof dllMain) && bindByName("fltInfo", &moduleInfo, sizeof moduleInfo) &&
           bindByName("fltLoad", &moduleLoad, sizeof moduleLoad) && bindByName("fltSave", &moduleSave, sizeof moduleSave) &&
           dllMain(moduleHandle, 1, NULL);
#endif
    return 0;
}

static void closeModule(void) {
#if defined(_WIN32)
    FreeLibrary(moduleHandle);
#else
    DllMainFn dllMain;
    if (bindByName("DllMain", &dllMain, sizeof dllMain)) dllMain(moduleHandle, 0, NULL);
    dlclose(moduleHandle);
#endif
}

/* ---- One file: probe, load, save ------------------------------------------------ */

/* What became of one file; written by the one thread that took it. */
typedef struct Job {
    char name[NAME_SIZE];
    ImageFileInfo info;
    int32_t status;
    const char *step; /* "probe", "load" or "save", where it failed */
    uint32_t cksum;
} Job;

/* A file's bitmap: its descriptor and its pixels, top row first. */
typedef struct Picture {
    BitmapDesc desc;
    int32_t width, height;
    size_t stride;
    uint8_t *pixels;
} Picture;

static uint32_t cksum(const uint8_t *bytes, size_t count) {
    uint32_t table[256], crc = 0;
    size_t i, length;
    for (i = 0; i < 256; ++i) {
        uint32_t c = (uint32_t)i << 24;
        int k;
        for (k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    for (i = 0; i < count; ++i) crc = (crc << 8) ^ table[(crc >> 24) ^ bytes[i]];
    for (length = count; length > 0; length >>= 8) crc = (crc << 8) ^ table[(crc >> 24) ^ (length & 0xFF)];
    return ~crc;
}

/* Rows arrive bottom row first with their numbers counted from the bottom
 * (viewPerspective 2); each is copied at once, the buffer being reused. */
static int32_t SGI_CALL onRow(void *userData, BitmapDesc *bitmap, const uint8_t *row, int32_t flags,
                              int32_t rowNumber, int32_t rowCount, void *callbackParam) {
    Picture *picture = userData;
    int32_t fromTop;
    (void)flags, (void)callbackParam;
    if (rowCount != 1 || rowNumber < 0 || rowNumber >= picture->height || bitmap->width != picture->width)
        return HOST_WRONG_ROW;
    fromTop = bitmap->viewPerspective == ROWS_BOTTOM_UP ? picture->height - 1 - rowNumber : rowNumber;
    memcpy(picture->pixels + (size_t)fromTop * picture->stride, row, picture->stride);
    return 1;
}

/* The save hands the bitmap's own rows over: no conversion, so prepare only
 * points rowData at a row buffer of the host's (saveExtra) and release
 * frees it. */
static int32_t SGI_CALL savePrepare(BitmapDesc *bitmap, void **saveHandle, int32_t bitsPerPixel,
                                    uint32_t *hostSaveWord, uint8_t **rowData, int32_t one, void *hostSaveValue1,
                                    void *hostSaveValue2, void **saveExtra) {
    const Picture *picture = hostSaveValue1;
    (void)bitmap, (void)saveHandle, (void)bitsPerPixel, (void)hostSaveWord, (void)one, (void)hostSaveValue2;
    *saveExtra = malloc(picture->stride + 1);
    if (*saveExtra == NULL) return HOST_NO_MEMORY;
    *rowData = *saveExtra;
    return 1;
}

static int32_t SGI_CALL saveGetRows(BitmapDesc *bitmap, void *saveHandle, uint8_t *rowData, int32_t rowNumber,
                                    int32_t rowCount, uint32_t hostSaveWord, void *hostSaveValue1,
                                    void *hostSaveValue2, void *saveExtra) {
    const Picture *picture = hostSaveValue1;
    int32_t fromTop;
    (void)saveHandle, (void)hostSaveWord, (void)hostSaveValue2, (void)saveExtra;
    if (rowCount != 1 || rowNumber < 0 || rowNumber >= picture->height) return HOST_WRONG_ROW;
    fromTop = bitmap->viewPerspective == ROWS_BOTTOM_UP ? picture->height - 1 - rowNumber : rowNumber;
    memcpy(rowData, picture->pixels + (size_t)fromTop * picture->stride, picture->stride);
    return 1;
}

static int32_t SGI_CALL saveRelease(BitmapDesc *bitmap, void **saveHandle, uint32_t *hostSaveWord,
                                    uint8_t **rowData, void **saveExtra) {
    (void)bitmap, (void)saveHandle, (void)hostSaveWord;
    free(*saveExtra);
    *saveExtra = NULL;
    *rowData = NULL;
    return 1;
}

static void convert(Job *job, const char *in, const char *out) {
    char from[2 * NAME_SIZE], to[2 * NAME_SIZE];
    FilterInfoArgs infoArgs;
    FilterLoadArgs loadArgs;
    union {
        FilterSaveArgs record;
        uint32_t alignment; /* hostSaveWord's address must be 4-byte aligned */
    } saveArgs;
    Picture picture;
    int32_t handle;
    snprintf(from, sizeof from, "%s" SEPARATOR "%s", in, job->name);
    snprintf(to, sizeof to, "%s" SEPARATOR "%s", out, job->name);

    job->step = "probe";
    handle = hostFileOpen(from, HOST_O_BINARY, HOST_S_IREAD);
    if (handle < 0) {
        job->status = STATUS_OPEN_FAILED;
        return;
    }
    memset(&infoArgs, 0, sizeof infoArgs);
    infoArgs.fileHandle = handle;
    infoArgs.info = &job->info;
    job->status = moduleInfo(&infoArgs);
    hostFileClose(handle);
    if (job->status != STATUS_OK) return;
    if (job->info.bitsPerPixel != 8 && job->info.bitsPerPixel != 24 && job->info.bitsPerPixel != 32) {
        job->status = STATUS_BAD_BITS_PER_PIXEL;
        return;
    }

    job->step = "load";
    memset(&picture, 0, sizeof picture);
    picture.width = job->info.width;
    picture.height = job->info.height;
    picture.stride = (size_t)job->info.width * (size_t)(job->info.bitsPerPixel / 8);
    picture.pixels = malloc(picture.stride * (size_t)picture.height + 1);
    if (picture.pixels == NULL) {
        job->status = HOST_NO_MEMORY;
        return;
    }
    picture.desc.width = job->info.width;
    picture.desc.height = job->info.height;
    picture.desc.bitsPerPixel = job->info.bitsPerPixel;
    memset(&loadArgs, 0, sizeof loadArgs);
    loadArgs.fileName = from;
    loadArgs.bitmap = &picture.desc;
    loadArgs.rowCallback = onRow;
    loadArgs.userData = &picture;
    job->status = moduleLoad(&loadArgs);
    if (job->status == STATUS_OK) {
        job->cksum = cksum(picture.pixels, picture.stride * (size_t)picture.height);
        job->step = "save";
        memset(&saveArgs, 0, sizeof saveArgs);
        saveArgs.record.fileName = to;
        saveArgs.record.bitmap = &picture.desc;
        saveArgs.record.requestedBitsPerPixel = job->info.bitsPerPixel;
        saveArgs.record.format = job->info.format;
        saveArgs.record.hostSaveValue1 = &picture;
        saveArgs.record.prepare = savePrepare;
        saveArgs.record.release = saveRelease;
        saveArgs.record.getRows = saveGetRows;
        picture.desc.viewPerspective = ROWS_BOTTOM_UP;
        job->status = moduleSave(&saveArgs.record);
        if (job->status != STATUS_OK) remove(to); /* a failed save leaves a partial file */
    }
    free(picture.pixels);
}

/* ---- The pool -------------------------------------------------------------------- */

static Job *jobs;
static int jobCount, nextJob;
static const char *inFolder, *outFolder;

#if defined(_WIN32)
static CRITICAL_SECTION listLock;
#define LOCK() EnterCriticalSection(&listLock)
#define UNLOCK() LeaveCriticalSection(&listLock)
#else
static pthread_mutex_t listLock = PTHREAD_MUTEX_INITIALIZER;
#define LOCK() pthread_mutex_lock(&listLock)
#define UNLOCK() pthread_mutex_unlock(&listLock)
#endif

/* Each thread takes the next file until none is left. */
static void work(void) {
    for (;;) {
        int mine;
        LOCK();
        mine = nextJob < jobCount ? nextJob++ : -1;
        UNLOCK();
        if (mine < 0) return;
        convert(&jobs[mine], inFolder, outFolder);
    }
}

#if defined(_WIN32)
static unsigned __stdcall threadMain(void *unused) {
    (void)unused;
    work();
    return 0;
}
#else
static void *threadMain(void *unused) {
    (void)unused;
    work();
    return NULL;
}
#endif

static int byName(const void *a, const void *b) { return strcmp(((const Job *)a)->name, ((const Job *)b)->name); }

/* Adds a name ending in .sgi to the list. */
static int addFile(const char *name, int *capacity) {
    const size_t n = strlen(name);
    if (n < 5 || strcmp(name + n - 4, ".sgi") != 0 || n >= NAME_SIZE) return 1;
    if (jobCount == *capacity) {
        Job *more = realloc(jobs, sizeof *jobs * (size_t)(*capacity = *capacity * 2 + 16));
        if (more == NULL) return 0;
        jobs = more;
    }
    memset(&jobs[jobCount], 0, sizeof jobs[jobCount]);
    memcpy(jobs[jobCount++].name, name, n + 1);
    return 1;
}

static int listFolder(const char *folder) {
    int capacity = 0, fine = 1;
#if defined(_WIN32)
    char pattern[NAME_SIZE + 8];
    WIN32_FIND_DATAA found;
    HANDLE search;
    snprintf(pattern, sizeof pattern, "%s\\*.sgi", folder);
    search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) fine = fine && addFile(found.cFileName, &capacity);
    while (FindNextFileA(search, &found));
    FindClose(search);
#else
    DIR *dir = opendir(folder);
    struct dirent *entry;
    if (dir == NULL) return 0;
    while ((entry = readdir(dir)) != NULL) fine = fine && addFile(entry->d_name, &capacity);
    closedir(dir);
#endif
    if (jobCount > 1) qsort(jobs, (size_t)jobCount, sizeof *jobs, byName);
    return fine;
}

int main(int argc, char **argv) {
    int threads = 4, started = 0, failures = 0, i;
#if defined(_WIN32)
    HANDLE pool[MAX_THREADS];
#else
    pthread_t pool[MAX_THREADS];
#endif
    if (argc < 3 || argc > 4 || (argc == 4 && ((threads = atoi(argv[3])) < 1 || threads > MAX_THREADS))) {
        fputs("usage: threads IN_FOLDER OUT_FOLDER [THREADS]\n", stderr);
        return 2;
    }
    inFolder = argv[1];
    outFolder = argv[2];
    if (!listFolder(inFolder)) {
        fprintf(stderr, "threads: cannot list %s\n", inFolder);
        return 1;
    }
    if (!openModule()) {
        fprintf(stderr, "threads: cannot load the module %s beside this program\n", MODULE_FILE);
        return 1;
    }
#if defined(_WIN32)
    InitializeCriticalSection(&listLock);
    for (i = 0; i < threads; ++i) {
        pool[i] = (HANDLE)_beginthreadex(NULL, 0, threadMain, NULL, 0, NULL);
        if (pool[i] == 0) break;
        ++started;
    }
    for (i = 0; i < started; ++i) {
        WaitForSingleObject(pool[i], INFINITE);
        CloseHandle(pool[i]);
    }
    DeleteCriticalSection(&listLock);
#else
    for (i = 0; i < threads && pthread_create(&pool[i], NULL, threadMain, NULL) == 0; ++i) ++started;
    for (i = 0; i < started; ++i) pthread_join(pool[i], NULL);
#endif
    if (started == 0) work(); /* no thread could start: this one does it all */
    closeModule();

    for (i = 0; i < jobCount; ++i) {
        const Job *job = &jobs[i];
        if (job->status == STATUS_OK) {
            printf("%s: %ld x %ld, %ld bits, %s, pixels cksum %lu, saved\n", job->name, (long)job->info.width,
                   (long)job->info.height, (long)job->info.bitsPerPixel,
                   job->info.format == SGI_RLE_FORMAT_ID ? "run-length" : "verbatim", (unsigned long)job->cksum);
        } else {
            printf("%s: the %s failed with status %ld\n", job->name, job->step, (long)job->status);
            ++failures;
        }
    }
    printf("%d files on %d threads: %d saved, %d failed\n", jobCount, started > 0 ? started : 1,
           jobCount - failures, failures);
    free(jobs);
    return failures == 0 ? 0 : 1;
}
