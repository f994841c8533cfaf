/*
 * host.c - a whole host of the SGI filter module, in plain C99.
 *
 *   host IN.sgi [OUT.sgi [8|24|32] [rle|verbatim]]
 *
 * Probes IN and prints what the module reports, loads it into a bitmap of
 * the host's own, and, given OUT, saves that bitmap again at the depth and
 * storage kind asked for (by default IN's own). The exit status is 0 when
 * everything asked for succeeded, 1 when something failed, 2 for a wrong
 * command line.
 *
 * The order of calls, as in main() below:
 *   1. Load the module from this program's folder: LoadLibraryA and
 *      GetProcAddress by ordinal (100, 101, 102) on Windows, dlopen and
 *      dlsym by name elsewhere. The module imports the kernel services
 *      (sgi_host_kernel.h) from the kernel this program is linked with.
 *   2. Probe: hostFileOpen, fltInfo on that handle, hostFileClose.
 *   3. Load: a bitmap of the probed size and depth; fltLoad with the
 *      descriptor set from the probe, and onRow copying every row.
 *   4. Save: fltSave with savePrepare, saveGetRows and saveRelease, which
 *      convert the bitmap's rows to the depth asked for.
 *   5. Free the bitmap and unload the module, whatever happened before.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L /* readlink, dlopen */
#endif

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "sgi_filter.h"
#include "sgi_host_kernel.h"

#if defined(_WIN32)
#define MODULE_FILE "sgifilter.dll"
#else
#define MODULE_FILE "sgifilter.so"
#endif

/* The host's own results from its callbacks. Any value other than 1 stops
 * the module, which hands it back unchanged, so these stay clear of the
 * module's status codes. */
enum {
    HOST_WRONG_ROW = 1001,          /* a row outside the bitmap, or out of order */
    HOST_DESCRIPTOR_CHANGED = 1002, /* the file no longer matches its probe */
    HOST_NO_MEMORY = 1003,          /* the host's own allocation failed */
    HOST_BAD_DEPTH = 1004           /* a depth the host cannot convert to */
};

static const char *statusText(int32_t status) {
    switch (status) {
    case STATUS_OK: return "done";
    case STATUS_NOT_READ: return "too short for an SGI header";
    case STATUS_OUT_OF_MEMORY: return "the kernel is out of memory";
    case STATUS_WRITE_FAILED: return "cannot write the file";
    case STATUS_READ_FAILED: return "the file ends early";
    case STATUS_NO_FILE_NAME: return "no file name";
    case STATUS_NOT_THIS_FORMAT: return "not an SGI file the module reads";
    case STATUS_OPEN_FAILED: return "cannot open the file";
    case STATUS_CREATE_FAILED: return "cannot create the file";
    case STATUS_BAD_STORAGE: return "unknown storage kind";
    case STATUS_BAD_BITS_PER_PIXEL: return "bits per pixel not 8, 24 or 32";
    case HOST_WRONG_ROW: return "the module delivered a row the bitmap does not have";
    case HOST_DESCRIPTOR_CHANGED: return "the file changed since it was probed";
    case HOST_NO_MEMORY: return "out of memory";
    case HOST_BAD_DEPTH: return "cannot convert to that depth";
    default: return "stopped with an unknown status";
    }
}

static int failed(const char *name, int32_t status) {
    fprintf(stderr, "host: %s: %s (status %ld)\n", name, statusText(status), (long)status);
    return 1;
}

/* ---- The module ------------------------------------------------------------ */

typedef struct Module {
#if defined(_WIN32)
    HMODULE handle;
#else
    void *handle;
#endif
    FltInfoFn info;
    FltLoadFn load;
    FltSaveFn save;
} Module;

#if !defined(_WIN32)
/* Windows calls the module's DllMain (ordinal 1) when it loads and unloads
 * it; a shared object has the same entry point so that a host on Linux can
 * make the same two calls itself. */
typedef int (*DllMainFn)(void *instance, unsigned long reason, void *reserved);
enum { PROCESS_DETACH = 0, PROCESS_ATTACH = 1 };

/* ISO C has no conversion from void * to a function pointer; POSIX
 * guarantees that dlsym's result is one, so copy its bytes. */
static int bindByName(void *handle, const char *name, void *function, size_t size) {
    void *symbol = dlsym(handle, name);
    if (symbol == NULL || size != sizeof symbol) return 0;
    memcpy(function, &symbol, size);
    return 1;
}
#endif

/* MODULE_FILE in the folder of this program; 0 when the name does not fit. */
static int modulePath(char *path, size_t size) {
    size_t n;
#if defined(_WIN32)
    DWORD got = GetModuleFileNameA(NULL, path, (DWORD)size);
    if (got == 0 || got >= size) return 0;
    n = got;
#else
    ssize_t got = readlink("/proc/self/exe", path, size);
    if (got <= 0 || (size_t)got >= size) return 0;
    n = (size_t)got;
#endif
    while (n > 0 && path[n - 1] != '/' && path[n - 1] != '\\') --n;
    if (size - n < sizeof MODULE_FILE) return 0;
    memcpy(path + n, MODULE_FILE, sizeof MODULE_FILE);
    return 1;
}

static int openModule(Module *module, const char *path) {
    memset(module, 0, sizeof *module);
#if defined(_WIN32)
    module->handle = LoadLibraryA(path);
    if (module->handle == NULL) {
        fprintf(stderr, "host: cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
        return 0;
    }
    /* A FARPROC converts to any function pointer type by way of
     * void (*)(void). */
    module->info = (FltInfoFn)(void (*)(void))GetProcAddress(module->handle, MAKEINTRESOURCEA(100));
    module->load = (FltLoadFn)(void (*)(void))GetProcAddress(module->handle, MAKEINTRESOURCEA(101));
    module->save = (FltSaveFn)(void (*)(void))GetProcAddress(module->handle, MAKEINTRESOURCEA(102));
    if (module->info == NULL || module->load == NULL || module->save == NULL) {
        fprintf(stderr, "host: %s lacks ordinal 100, 101 or 102\n", path);
        FreeLibrary(module->handle);
        return 0;
    }
#else
    DllMainFn dllMain;
    module->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module->handle == NULL) {
        fprintf(stderr, "host: cannot load %s: %s\n", path, dlerror());
        return 0;
    }
    if (!bindByName(module->handle, "DllMain", &dllMain, sizeof dllMain) ||
        !bindByName(module->handle, "fltInfo", &module->info, sizeof module->info) ||
        !bindByName(module->handle, "fltLoad", &module->load, sizeof module->load) ||
        !bindByName(module->handle, "fltSave", &module->save, sizeof module->save)) {
        fprintf(stderr, "host: %s lacks DllMain, fltInfo, fltLoad or fltSave\n", path);
        dlclose(module->handle);
        return 0;
    }
    if (!dllMain(module->handle, PROCESS_ATTACH, NULL)) {
        fprintf(stderr, "host: %s refused to start\n", path);
        dlclose(module->handle);
        return 0;
    }
#endif
    return 1;
}

static void closeModule(Module *module) {
#if defined(_WIN32)
    FreeLibrary(module->handle);
#else
    DllMainFn dllMain;
    if (bindByName(module->handle, "DllMain", &dllMain, sizeof dllMain))
        dllMain(module->handle, PROCESS_DETACH, NULL);
    dlclose(module->handle);
#endif
}

/* ---- The host's bitmap ------------------------------------------------------ */

/* The descriptor the module sees and the pixels: channels bytes a pixel in
 * file channel order, rows packed top row first. width, height and channels
 * are what the pixels were allocated for; the module may rewrite desc. */
typedef struct Picture {
    BitmapDesc desc;
    int32_t width, height;
    int channels;
    size_t stride;
    uint8_t *pixels;
} Picture;

static int32_t allocatePicture(Picture *picture, const ImageFileInfo *info) {
    const int channels = info->bitsPerPixel / 8;
    size_t bytes;
    if (info->bitsPerPixel != 8 && info->bitsPerPixel != 24 && info->bitsPerPixel != 32)
        return STATUS_BAD_BITS_PER_PIXEL;
    if (info->width < 0 || info->width > SGI_MAX_DIMENSION || info->height < 0 ||
        info->height > SGI_MAX_DIMENSION)
        return STATUS_NOT_THIS_FORMAT;
    /* A row of at most SGI_MAX_DIMENSION pixels fits; the whole may not. */
    picture->stride = (size_t)info->width * (size_t)channels;
    if (picture->stride != 0 && (size_t)info->height > (size_t)-1 / picture->stride) return HOST_NO_MEMORY;
    bytes = picture->stride * (size_t)info->height;
    picture->pixels = malloc(bytes > 0 ? bytes : 1);
    if (picture->pixels == NULL) return HOST_NO_MEMORY;
    picture->width = info->width;
    picture->height = info->height;
    picture->channels = channels;
    return STATUS_OK;
}

/* The checksum of POSIX cksum (CRC-32, polynomial 0x04C11DB7, the length
 * appended), so that `cksum` over the same bytes gives the same number. */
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

/* ---- Probe -------------------------------------------------------------------- */

static int32_t probe(const Module *module, const char *name, ImageFileInfo *info) {
    FilterInfoArgs args;
    int32_t status;
    const int32_t handle = hostFileOpen(name, HOST_O_BINARY, HOST_S_IREAD);
    if (handle < 0) return STATUS_OPEN_FAILED;
    memset(&args, 0, sizeof args);
    args.fileHandle = handle;
    args.info = info;
    status = module->info(&args);
    hostFileClose(handle); /* the handle stays the host's: fltInfo never closes it */
    return status;
}

static void printInfo(const char *name, const ImageFileInfo *info) {
    /* The module writes a NUL-terminated text, but the field is the host's:
     * never read past it. */
    const char *nul = memchr(info->compression, '\0', sizeof info->compression);
    const int length = nul != NULL ? (int)(nul - info->compression) : (int)sizeof info->compression;
    printf("file: %s\nformat: %ld\nwidth: %ld\nheight: %ld\nbits per pixel: %ld\nsize: %ld\n"
           "compression: %.*s\nview perspective: %ld\ncolor order: %ld\n",
           name, (long)info->format, (long)info->width, (long)info->height, (long)info->bitsPerPixel,
           (long)info->sizeBytes, length, info->compression, (long)info->viewPerspective,
           (long)info->colorOrder);
}

/* ---- Load --------------------------------------------------------------------- */

/* How far the load has come (the load's callbackParam). */
typedef struct LoadProgress {
    int32_t rows;  /* rows copied so far */
    int sawLast;   /* the row that carried ROW_FLAG_LAST has arrived */
} LoadProgress;

/* userData is the Picture. The module reuses its row buffer once this
 * returns, so the row is copied. Returning 1 goes on; anything else stops
 * the load and comes back from fltLoad as it is. */
static int32_t SGI_CALL onRow(void *userData, BitmapDesc *bitmap, const uint8_t *row, int32_t flags,
                              int32_t rowNumber, int32_t rowCount, void *callbackParam) {
    Picture *picture = userData;
    LoadProgress *progress = callbackParam;
    int32_t fromTop;
    /* Before the first row the module has rewritten the descriptor from the
     * file's header: if that no longer fits the probe, neither does the row. */
    if (bitmap->width != picture->width || bitmap->height != picture->height ||
        bitmap->bitsPerPixel != picture->channels * 8 || bitmap->colorOrder != COLOR_ORDER_RGB)
        return HOST_DESCRIPTOR_CHANGED;
    if (rowCount != 1 || rowNumber < 0 || rowNumber >= picture->height) return HOST_WRONG_ROW;
    /* Rows arrive from the top down, ROW_FLAG_LAST on the last. Only the
     * first may carry ROW_FLAG_FIRST; the count of rows, not the flag, says
     * where the picture starts. */
    if ((flags & ROW_FLAGS_ALWAYS) != ROW_FLAGS_ALWAYS || progress->sawLast ||
        ((flags & ROW_FLAG_FIRST) != 0 && progress->rows != 0))
        return HOST_WRONG_ROW;
    if (flags & ROW_FLAG_LAST) progress->sawLast = 1;
    /* Row numbers count from the bottom when the module says so. Each
     * picture row comes once, top row first: any other order would leave a
     * row of the bitmap unwritten. */
    fromTop = bitmap->viewPerspective == ROWS_BOTTOM_UP ? picture->height - 1 - rowNumber : rowNumber;
    if (fromTop != progress->rows) return HOST_WRONG_ROW;
    memcpy(picture->pixels + (size_t)fromTop * picture->stride, row, picture->stride);
    progress->rows++;
    return 1;
}

static int32_t load(const Module *module, const char *name, const ImageFileInfo *info, Picture *picture) {
    FilterLoadArgs args;
    LoadProgress progress = {0, 0};
    int32_t status;
    /* The descriptor as the probe describes the file: the module takes the
     * channel count and the verbatim plane size from what arrives here. */
    memset(&picture->desc, 0, sizeof picture->desc);
    picture->desc.width = info->width;
    picture->desc.height = info->height;
    picture->desc.bitsPerPixel = info->bitsPerPixel;
    memset(&args, 0, sizeof args);
    args.fileName = name;
    args.bitmap = &picture->desc;
    args.rowCallback = onRow;
    args.callbackParam = &progress;
    args.userData = picture;
    status = module->load(&args);
    if (status != STATUS_OK) return status;
    /* A file whose header changed to no rows at all calls no callback. */
    if (picture->desc.width != picture->width || picture->desc.height != picture->height ||
        picture->desc.bitsPerPixel != info->bitsPerPixel)
        return HOST_DESCRIPTOR_CHANGED;
    if (progress.rows != picture->height || (picture->height > 0 && !progress.sawLast)) return HOST_WRONG_ROW;
    return STATUS_OK;
}

/* ---- Save --------------------------------------------------------------------- */

/* How far a save has come (the save's hostSaveValue2). */
typedef struct SaveProgress {
    int prepared;          /* savePrepare succeeded: the module goes on to create the file */
    int32_t rowsConverted; /* rows handed over, once per row and channel */
} SaveProgress;

/* One save's conversion, made by savePrepare and handed to the module as
 * the save handle. The converted row is saveExtra, which rowData points at. */
typedef struct Conversion {
    const Picture *source;
    int32_t bitsPerPixel; /* the descriptor's own depth, put back at the end */
} Conversion;

/* Brings width pixels from one depth to another: colour to grey by luma,
 * grey to colour by copying, 24 to 32 with opaque alpha, 32 to 24 without. */
static void convertRow(const uint8_t *from, int fromChannels, uint8_t *to, int toChannels, int32_t width) {
    int32_t x;
    if (fromChannels == toChannels) {
        memcpy(to, from, (size_t)width * (size_t)toChannels);
        return;
    }
    for (x = 0; x < width; ++x, from += fromChannels, to += toChannels) {
        if (toChannels == 1) {
            to[0] = (uint8_t)((77 * from[0] + 150 * from[1] + 29 * from[2] + 128) >> 8);
            continue;
        }
        if (fromChannels == 1) {
            to[0] = to[1] = to[2] = from[0];
        } else {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
        if (toChannels == 4) to[3] = fromChannels == 4 ? from[3] : 255;
    }
}

/* hostSaveValue1 is the Picture, hostSaveValue2 the SaveProgress.
 * The module calls saveRelease after this whatever it returns, so each
 * block is stored where saveRelease finds it as soon as it exists. */
static int32_t SGI_CALL savePrepare(BitmapDesc *bitmap, void **saveHandle, int32_t requestedBitsPerPixel,
                                    uint32_t *hostSaveWord, uint8_t **rowData, int32_t one,
                                    void *hostSaveValue1, void *hostSaveValue2, void **saveExtra) {
    const Picture *source = hostSaveValue1;
    Conversion *conversion;
    const int channels = requestedBitsPerPixel / 8;
    SaveProgress *progress = hostSaveValue2;
    (void)one; /* always 1 */
    if (requestedBitsPerPixel % 8 != 0 || (channels != 1 && channels != 3 && channels != 4))
        return HOST_BAD_DEPTH;
    conversion = malloc(sizeof *conversion);
    if (conversion == NULL) return HOST_NO_MEMORY;
    conversion->source = source;
    conversion->bitsPerPixel = bitmap->bitsPerPixel;
    *saveHandle = conversion;
    /* One byte more than a row, so that an empty row has a buffer too. */
    *saveExtra = malloc((size_t)source->width * (size_t)channels + 1);
    if (*saveExtra == NULL) return HOST_NO_MEMORY;
    *rowData = *saveExtra;
    *hostSaveWord = (uint32_t)channels; /* saveGetRows gets the value */
    /* The rows handed over are at the requested depth: the descriptor says
     * so too while the save runs, so the file's header agrees with them. */
    bitmap->bitsPerPixel = requestedBitsPerPixel;
    progress->prepared = 1;
    return 1;
}

/* Bitmap row rowNumber, numbered as the descriptor's viewPerspective says,
 * into rowData at the requested depth; called once per row and channel. */
static int32_t SGI_CALL saveGetRows(BitmapDesc *bitmap, void *saveHandle, uint8_t *rowData, int32_t rowNumber,
                                    int32_t rowCount, uint32_t hostSaveWord, void *hostSaveValue1,
                                    void *hostSaveValue2, void *saveExtra) {
    const Conversion *conversion = saveHandle;
    const Picture *source = conversion->source;
    SaveProgress *progress = hostSaveValue2;
    int32_t fromTop;
    (void)hostSaveValue1; /* the same Picture as conversion->source */
    if (rowData != saveExtra || rowCount != 1 || rowNumber < 0 || rowNumber >= source->height)
        return HOST_WRONG_ROW;
    fromTop = bitmap->viewPerspective == ROWS_BOTTOM_UP ? source->height - 1 - rowNumber : rowNumber;
    convertRow(source->pixels + (size_t)fromTop * source->stride, source->channels, rowData,
               (int)hostSaveWord, source->width);
    progress->rowsConverted++;
    return 1;
}

/* Undoes whatever savePrepare did, all of it or part of it. */
static int32_t SGI_CALL saveRelease(BitmapDesc *bitmap, void **saveHandle, uint32_t *hostSaveWord,
                                    uint8_t **rowData, void **saveExtra) {
    Conversion *conversion = *saveHandle;
    if (conversion != NULL) bitmap->bitsPerPixel = conversion->bitsPerPixel;
    free(conversion);
    free(*saveExtra);
    *saveHandle = NULL;
    *saveExtra = NULL;
    *rowData = NULL;
    *hostSaveWord = 0;
    return 1;
}

static int32_t save(const Module *module, const char *name, Picture *picture, int32_t bitsPerPixel,
                    int32_t format, SaveProgress *progress) {
    /* The record is packed; a union with a 32-bit word keeps it on the
     * 4-byte boundary that hostSaveWord's address needs (sgi_filter.h). */
    union {
        FilterSaveArgs record;
        uint32_t alignment;
    } aligned;
    FilterSaveArgs *const args = &aligned.record;
    int32_t status;
    /* The descriptor says how saveGetRows numbers the rows. From the bottom,
     * as the file stores them: the module then writes each channel's rows
     * in file order, and saveGetRows finds each in the top-first pixels.
     * (With any other value row 0 would be the top row, and the packets of
     * a run-length file would lie in the other order.) */
    picture->desc.viewPerspective = ROWS_BOTTOM_UP;
    memset(args, 0, sizeof *args);
    args->fileName = name;
    args->bitmap = &picture->desc;
    args->requestedBitsPerPixel = bitsPerPixel;
    args->format = format;
    args->hostSaveWord = 0;
    args->hostSaveValue1 = picture;
    args->hostSaveValue2 = progress;
    args->prepare = savePrepare;
    args->release = saveRelease;
    args->getRows = saveGetRows;
    memset(progress, 0, sizeof *progress);
    status = module->save(args);
    /* The module creates the file once savePrepare has succeeded, and leaves
     * what it wrote when a later step fails: remove that. A file that could
     * not be created, or a refusal before that, leaves any earlier file as
     * it was. */
    if (status != STATUS_OK && progress->prepared && status != STATUS_CREATE_FAILED) remove(name);
    return status;
}

/* ---- The command line ----------------------------------------------------------- */

typedef struct Options {
    const char *in, *out;
    int32_t bitsPerPixel; /* 0: the input's */
    int32_t format;       /* 0: the input's */
} Options;

static int parseOptions(int argc, char **argv, Options *options) {
    int i;
    memset(options, 0, sizeof *options);
    if (argc < 2 || argc > 5) return 0;
    options->in = argv[1];
    options->out = argc > 2 ? argv[2] : NULL;
    for (i = 3; i < argc; ++i) {
        const char *a = argv[i];
        if (options->bitsPerPixel == 0 && options->format == 0 &&
            (!strcmp(a, "8") || !strcmp(a, "24") || !strcmp(a, "32")))
            options->bitsPerPixel = atoi(a);
        else if (options->format == 0 && !strcmp(a, "rle"))
            options->format = SGI_RLE_FORMAT_ID;
        else if (options->format == 0 && !strcmp(a, "verbatim"))
            options->format = SGI_VERBATIM_FORMAT_ID;
        else
            return 0;
    }
    return 1;
}

static int run(const Module *module, const Options *options, Picture *picture) {
    ImageFileInfo info;
    SaveProgress progress;
    int32_t status, bitsPerPixel, format;

    memset(&info, 0, sizeof info);
    status = probe(module, options->in, &info);
    if (status != STATUS_OK) return failed(options->in, status);
    printInfo(options->in, &info);

    status = allocatePicture(picture, &info);
    if (status == STATUS_OK) status = load(module, options->in, &info, picture);
    if (status != STATUS_OK) return failed(options->in, status);
    printf("loaded: %ld x %ld, %d bytes a pixel, descriptor size %ld%s\n", (long)picture->width,
           (long)picture->height, picture->channels, (long)picture->desc.sizeBytes,
           picture->channels == 1 && picture->desc.palette == hostDefaultPalette(8) ? ", the kernel's grey palette" : "");
    printf("pixels: cksum %lu %lu\n", (unsigned long)cksum(picture->pixels, picture->stride * (size_t)picture->height),
           (unsigned long)(picture->stride * (size_t)picture->height));
    if (options->out == NULL) return 0;

    bitsPerPixel = options->bitsPerPixel != 0 ? options->bitsPerPixel : info.bitsPerPixel;
    format = options->format != 0 ? options->format : info.format;
    status = save(module, options->out, picture, bitsPerPixel, format, &progress);
    if (status != STATUS_OK) return failed(options->out, status);
    printf("saved: %s, %ld bits per pixel, %s, %ld rows converted\n", options->out, (long)bitsPerPixel,
           format == SGI_RLE_FORMAT_ID ? "run-length" : "verbatim", (long)progress.rowsConverted);
    return 0;
}

int main(int argc, char **argv) {
    Options options;
    Module module;
    Picture picture;
    char path[4096];
    int result;

    if (!parseOptions(argc, argv, &options)) {
        fputs("usage: host IN.sgi [OUT.sgi [8|24|32] [rle|verbatim]]\n", stderr);
        return 2;
    }
    if (!modulePath(path, sizeof path)) {
        fputs("host: cannot tell the folder this program lies in\n", stderr);
        return 1;
    }
    if (!openModule(&module, path)) return 1;
    memset(&picture, 0, sizeof picture);
    result = run(&module, &options, &picture);
    if (fflush(stdout) != 0) {
        fputs("host: cannot write to standard output\n", stderr);
        result = 1;
    }
    free(picture.pixels);
    closeModule(&module);
    return result;
}
