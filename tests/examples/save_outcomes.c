/* save_outcomes.c: what fltSave leaves of an existing file of the name it
 * is given, for each way a save can fail, measured with the stand-in
 * kernel's fault injection: a 64 x 16 picture saved run-length at 24 bits
 * and verbatim at 24 and 32, over a file of 1000 bytes, each allocation, write and seek
 * of a clean save failed in turn, and each of the host's ways to refuse.
 * Prints the table of docs/host-guide.md ("Status codes"), one row a way,
 * from what it found (a way whose runs disagree prints them apart), then
 * the allocations a save makes.
 *
 *   save_outcomes MODULE         (linked against the stand-in kernel) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include "sgi_filter.h"
#include "sgi_host_kernel.h"
#include "sgi_host_test.h"

/* Loads the module named on the command line, runs its save function over and over against the
   same small file, and sorts what is left of that file into a few labels. For each case `main`
   makes a clean save first, because the later runs are compared with its bytes and sorted by the
   seek and write numbers the recorder noted in it. After that it sets `way` or arms one fault,
   calls `saveOver`, and hands the status to `note`, which folds it into a Row together with the
   label in `left`. The callbacks and helpers share file-level state, so runs go strictly one after
   another. The exit code is 2 when the module or its save function cannot be had, and 1 when a
   check fails or runs disagree. */
enum { WIDTH = 64, HEIGHT = 16, OLD_SIZE = 1000 };
static FltSaveFn saveFn;
static const char *const path = "outcome.sgi";
/* The saves: run-length at 24 bits, verbatim at 24 and 32. */
static const struct {
    int32_t format, bits;
} cases[3] = {{SGI_RLE_FORMAT_ID, 24}, {SGI_VERBATIM_FORMAT_ID, 24}, {SGI_VERBATIM_FORMAT_ID, 32}};

/* How the host's own functions behave in a run. */
typedef enum Way { CLEAN, PREPARE_REFUSES, PREPARE_NO_ROW, PREPARE_WIDENS, PREPARE_HEIGHTENS, GETROWS_REFUSES } Way;
/* Set by `main` before a save and read by the callbacks during it. It keeps its value between
   runs, so it must go back to CLEAN before faults are injected. */
static Way way;
/* Wide enough for a row at 32 bits; a 24-bit row needs only 192 of the 256 bytes. */
static uint8_t row[WIDTH * 4];
static int rowsAsked;

/* Answers 1 to let the save go on. Changes to the bitmap do not leak into the next run, since
   `saveOver` builds a fresh description each time. */
static int32_t SGI_CALL prepare(BitmapDesc *bitmap, void **saveHandle, int32_t bits, uint32_t *word, uint8_t **rowData,
                                int32_t one, void *value1, void *value2, void **saveExtra) {
    (void)saveHandle, (void)bits, (void)word, (void)one, (void)value1, (void)value2, (void)saveExtra;
    if (way == PREPARE_REFUSES) return 1003;
    if (way == PREPARE_WIDENS) bitmap->width += 1;
    if (way == PREPARE_HEIGHTENS) bitmap->height -= 1;
    if (way != PREPARE_NO_ROW) *rowData = row;
    return 1;
}

static int32_t SGI_CALL getRows(BitmapDesc *bitmap, void *saveHandle, uint8_t *rowData, int32_t y, int32_t count,
                                uint32_t word, void *value1, void *value2, void *saveExtra) {
    int x;
    (void)bitmap, (void)saveHandle, (void)count, (void)word, (void)value1, (void)value2, (void)saveExtra;
    /* Rows are counted only in this way, because && stops before the increment in the others. The
       fifth call is refused, so four have succeeded by then. */
    if (way == GETROWS_REFUSES && ++rowsAsked == 5) return 1002;
    /* The bytes depend on x and y alone, so a repeated save gets the same picture and can be
       compared with the clean one. Each value lasts seven bytes: at y = 2, x = 14 to 20 all give 2
       + 6 = 8. */
    for (x = 0; x < WIDTH * 4; ++x) rowData[x] = (uint8_t)(x / 7 + y * 3);
    return 1;
}

static int32_t SGI_CALL release(BitmapDesc *bitmap, void **saveHandle, uint32_t *word, uint8_t **rowData,
                                void **saveExtra) {
    (void)bitmap, (void)saveHandle, (void)word, (void)rowData, (void)saveExtra;
    return 1;
}

/* Gives the number of bytes read, at most `capacity`, or -1 when the file cannot be opened; an
   empty file gives 0. */
static long readFile(uint8_t *bytes, long capacity) {
    FILE *f = fopen(path, "rb");
    long n;
    if (f == NULL) return -1;
    n = (long)fread(bytes, 1, (size_t)capacity, f);
    fclose(f);
    return n;
}

/* The file each case's clean save wrote, the reference for the label "whole". */
static uint8_t clean[3][8192];
static long cleanSize[3];

/* A save over the old file; its status, and what became of the file. */
static int32_t saveOver(int format, int32_t bits, int32_t requestedFormat, const char **left) {
    /* The union gives the record at least the alignment of a uint32_t. */
    union {
        FilterSaveArgs record;
        uint32_t alignment;
    } args;
    BitmapDesc desc;
    static uint8_t back[8192];
    FILE *f = fopen(path, "wb");
    int32_t status;
    long size, i;
    for (i = 0; i < OLD_SIZE; ++i) putc('X', f);
    fclose(f);
    memset(&args, 0, sizeof args);
    memset(&desc, 0, sizeof desc);
    desc.width = WIDTH;
    desc.height = HEIGHT;
    /* `format` is an index into `cases`, not a format number. The bitmap keeps the case's own
       depth even when `bits` or `requestedFormat` is wrong on purpose, so the request is the only
       thing amiss. */
    desc.bitsPerPixel = cases[format].bits;
    desc.viewPerspective = ROWS_BOTTOM_UP;
    args.record.fileName = path;
    args.record.bitmap = &desc;
    args.record.requestedBitsPerPixel = bits;
    args.record.format = requestedFormat;
    args.record.prepare = prepare;
    args.record.release = release;
    args.record.getRows = getRows;
    rowsAsked = 0;
    status = saveFn(&args.record);
    /* Checked after every save, failed or not: a block or handle still held ends the program at
       once, before any table is printed. */
    if (hostTestLiveBlocks() != 0 || hostTestOpenHandles() != 0) {
        printf("a save left %ld blocks and %ld files\n", (long)hostTestLiveBlocks(), (long)hostTestOpenHandles());
        exit(1);
    }
    size = readFile(back, sizeof back);
    for (i = 0; i < size && back[i] == 'X'; ++i) {
    }
    /* Size alone does not prove the old file survived, so all 1000 bytes must still be X. The two
       header labels go by size only. */
    if (size == OLD_SIZE && i == OLD_SIZE) *left = "untouched";
    else if (size == cleanSize[format] && memcmp(back, clean[format], (size_t)size) == 0) *left = "whole";
    else if (size == 512) *left = "cut to the 512 bytes of the header";
    else if (size >= 0 && size < 512) *left = "cut to less than the header";
    else *left = "partial: what was written before the fault";
    return status;
}

/* One row of the table: every run of the way gave this status and file. */
typedef struct Row {
    const char *what;
    int runs;
    int32_t status;
    const char *left;
    /* Set once any run differs from the first; it is never cleared, and it makes the program exit
       with 1. */
    int mixed;
} Row;

/* Notes the outcome of the run just made (the status it gave, and the file
 * in `left`). */
static const char *left;
/* The first run fixes the row's status and label, and later runs are compared with that one, not
   with each other. A disagreement is printed straight away, so it appears above the table. */
static void note(Row *r, int32_t status) {
    if (r->runs++ == 0) {
        r->status = status;
        r->left = left;
    } else if (r->status != status || strcmp(r->left, left) != 0) {
        r->mixed = 1;
        printf("| %s | %ld | %s | (disagrees)\n", r->what, (long)status, left);
    }
}

/* `status` replaces the number when given, as for the rows that show "r". The longest 32-bit
   number takes 11 characters, so 16 bytes are enough. */
static void print(const Row *r, const char *status) {
    char own[16];
    if (status == NULL) {
        snprintf(own, sizeof own, "%ld", (long)r->status);
        status = own;
    }
    if (r->runs == 0) printf("| %s | never seen | |\n", r->what);
    else printf("| %s | %s | %s |\n", r->what, status, r->left);
}

/* The reservation of a verbatim save: the seek and the write that follow
 * the header in a clean run, told by the recorder. */
static int reserveSeek[3], reserveWrite[3], seeks, writes;
/* Looks for a seek forward to the last reserved byte, followed by a one-byte write that stretches
   the file to full size. Run-length reserves two tables of 4-byte entries, 2 * 4 * 16 * 3 = 384
   bytes, so the seek is 383; verbatim reserves the pixels, 3072 or 4096 bytes, so it is 3071 or
   4095. */
static void SGI_CALL recorder(void *context, HostEvent event, int32_t arg1, int32_t arg2, int32_t result) {
    const int k = *(const int *)context;
    const int32_t channels = cases[k].bits / 8;
    const int32_t reserved = k == 0 ? 2 * 4 * HEIGHT * channels : WIDTH * HEIGHT * channels;
    (void)result;
    if (event == HOST_EVENT_SEEK && ++seeks == 1 && arg2 == HOST_SEEK_CUR && arg1 == reserved - 1)
        reserveSeek[k] = seeks;
    /* The header is write 1, so the filler must be write 2. An entry left at 0 matches no run, as
       faults are numbered from 1. */
    if (event == HOST_EVENT_WRITE && ++writes == 2 && reserveSeek[k] == 1 && arg1 == 1) reserveWrite[k] = writes;
}

int main(int argc, char **argv) {
    Row bits = {"`requestedBitsPerPixel` other than 8, 24 and 32", 0, 0, 0, 0};
    Row format = {"a `format` other than 142 and 143", 0, 0, 0, 0};
    Row refuses = {"`prepare` returns r other than 1", 0, 0, 0, 0};
    Row noRow = {"`prepare` leaves `rowData` null", 0, 0, 0, 0};
    Row widens = {"`prepare` changes the width or height", 0, 0, 0, 0};
    Row create = {"the create fails (`hostFileOpen` answers < 0)", 0, 0, 0, 0};
    Row firstAlloc = {"the first allocation fails (the plane row, after the header is written)", 0, 0, 0, 0};
    Row laterAlloc = {"a later allocation fails (run-length: the tables, the encoded row, a row's literals)", 0, 0, 0, 0};
    Row header = {"the header's write fails", 0, 0, 0, 0};
    Row rleReserve = {"the run-length reservation fails (its seek, or its filler byte)", 0, 0, 0, 0};
    Row reserve = {"the verbatim reservation fails (24 and 32 bits: its seek, or its filler byte)", 0, 0, 0, 0};
    Row later = {"a later write or seek fails (a row's, the tables')", 0, 0, 0, 0};
    Row rows = {"`getRows` returns r other than 1", 0, 0, 0, 0};
    int32_t allocations[3];
    int k;
#if defined(_WIN32)
    HMODULE module = argc == 2 ? LoadLibraryA(argv[1]) : NULL;
    if (module == NULL) return 2;
    /* Taken by ordinal 102, not by name. */
    saveFn = (FltSaveFn)(void (*)(void))GetProcAddress(module, MAKEINTRESOURCEA(102));
#else
    void *module = argc == 2 ? dlopen(argv[1], RTLD_NOW) : NULL, *symbol;
    if (module == NULL) return 2;
    symbol = dlsym(module, "fltSave");
    /* ISO C defines no conversion from an object pointer to a function pointer, so the bits are
       copied instead. */
    memcpy(&saveFn, &symbol, sizeof saveFn);
#endif
    if (saveFn == NULL) return 2;

    for (k = 0; k < 3; ++k) {
        FILE *f;
        int32_t status, n;
        HostCall kind;
        way = CLEAN;
        remove(path);
        hostTestReset();
        seeks = writes = 0;
        hostTestRecord(recorder, &k);
        status = saveOver(k, cases[k].bits, cases[k].format, &left);
        /* Unhooked here so that the faulted runs cannot disturb the numbers noted in the clean
           one. */
        hostTestRecord(NULL, NULL);
        allocations[k] = hostTestCalls(HOST_CALL_ALLOC);
        cleanSize[k] = readFile(clean[k], sizeof clean[k]);
        if (status != STATUS_OK || (f = fopen(path, "rb")) == NULL) return 1;
        fclose(f);

        hostTestReset();
        status = saveOver(k, 16, cases[k].format, &left);
        note(&bits, status);
        status = saveOver(k, 24, 150, &left);
        note(&format, status);
        way = PREPARE_REFUSES;
        /* The callback's own code is expected back unchanged; 0 stands for that and -1 for
           anything else, which `main` later prints as "r" or "other". */
        status = saveOver(k, cases[k].bits, cases[k].format, &left) == 1003 ? 0 : -1;
        note(&refuses, status);
        way = PREPARE_NO_ROW;
        status = saveOver(k, cases[k].bits, cases[k].format, &left);
        note(&noRow, status);
        way = PREPARE_WIDENS;
        status = saveOver(k, cases[k].bits, cases[k].format, &left);
        note(&widens, status);
        way = PREPARE_HEIGHTENS;
        status = saveOver(k, cases[k].bits, cases[k].format, &left);
        note(&widens, status);
        way = GETROWS_REFUSES;
        status = saveOver(k, cases[k].bits, cases[k].format, &left) == 1002 ? 0 : -1;
        note(&rows, status);
        way = CLEAN;
        hostTestReset();
        hostTestFailNth(HOST_CALL_OPEN, 1);
        status = saveOver(k, cases[k].bits, cases[k].format, &left);
        note(&create, status);

        for (kind = HOST_CALL_ALLOC; kind <= HOST_CALL_SEEK; kind = (HostCall)(kind + 1)) {
            if (kind == HOST_CALL_OPEN || kind == HOST_CALL_READ) continue;
            /* The loop finds the number of calls by itself: with three allocations, n = 1 to 3
               each hit a fault, while at n = 4 only three calls are counted, so that run is
               dropped without a note. */
            for (n = 1;; ++n) {
                hostTestReset();
                hostTestFailNth(kind, n);
                status = saveOver(k, cases[k].bits, cases[k].format, &left);
                if (hostTestCalls(kind) < n) break;
                /* The reservation is tested before the general cases, or its runs would fall into
                   the "later" row. */
                if (kind == HOST_CALL_ALLOC) note(n == 1 ? &firstAlloc : &laterAlloc, status);
                else if (kind == HOST_CALL_SEEK && n == reserveSeek[k]) note(k == 0 ? &rleReserve : &reserve, status);
                else if (kind == HOST_CALL_WRITE && n == reserveWrite[k]) note(k == 0 ? &rleReserve : &reserve, status);
                else if (kind == HOST_CALL_WRITE && n == 1) note(&header, status);
                else note(&later, status);
            }
        }
    }
    remove(path);

    printf("| What fails | Status | An existing file of the name |\n|---|---|---|\n");
    print(&bits, NULL);
    print(&format, NULL);
    print(&refuses, refuses.status == 0 ? "r" : "other");
    print(&noRow, NULL);
    print(&widens, NULL);
    print(&create, NULL);
    print(&firstAlloc, NULL);
    print(&laterAlloc, NULL);
    print(&header, NULL);
    print(&rleReserve, NULL);
    print(&later, NULL);
    print(&rows, rows.status == 0 ? "r" : "other");
    print(&reserve, NULL);
    printf("\nallocations of a 64 x 16 save: %ld run-length at 24 bits, %ld verbatim at 24, %ld at 32\n",
           (long)allocations[0], (long)allocations[1], (long)allocations[2]);
    /* Two verbatim cases with one seek and one write each make 4. Fewer means the recorder did not
       recognise a reservation. */
    if (reserve.runs != 4) {
        printf("the verbatim reservation was met %d times, not 4\n", reserve.runs);
        return 1;
    }
    return bits.mixed || format.mixed || refuses.mixed || noRow.mixed || widens.mixed || create.mixed ||
                   firstAlloc.mixed || laterAlloc.mixed || header.mixed || rleReserve.mixed || later.mixed ||
                   reserve.mixed || rows.mixed
               ? 1
               : 0;
}
