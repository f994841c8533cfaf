/*
 * sgi_filter.h - the SGI image filter module as its host sees it.
 *
 * The module reads and writes SGI image files (magic 474), verbatim and
 * run-length, at 8, 24 and 32 bits per pixel. A host toolkit loads it at run
 * time and calls three entry points, each with one pointer to an argument
 * record that the host builds and owns:
 *
 *   ordinal   1  DllMain   module notifications (always succeeds)
 *   ordinal 100  fltInfo   probe a file on a host handle   (FilterInfoArgs*)
 *   ordinal 101  fltLoad   read a file row by row           (FilterLoadArgs*)
 *   ordinal 102  fltSave   write a file row by row          (FilterSaveArgs*)
 *
 * Every entry point returns one signed 32-bit status (below); a host
 * callback's own result other than 1 comes back unchanged.
 *
 * The records are exchanged at fixed byte offsets on a 32-bit platform:
 * little-endian 32-bit fields and 32-bit pointers. Bytes that the module
 * does not use are named hostReserved* and belong to the host.
 */
#ifndef SGI_FILTER_H
#define SGI_FILTER_H

#include <stddef.h>
#include <stdint.h>

/* The calling convention of the entry points, the host kernel services and
 * every host callback. */
#if defined(_WIN32)
#define SGI_CALL __cdecl
#else
#define SGI_CALL __attribute__((cdecl))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes --------------------------------------------------- */
enum {
    STATUS_OK = 1,                  /* the call did its job */
    STATUS_NOT_READ = 0,            /* fltInfo: fewer than 512 header bytes */
    STATUS_OUT_OF_MEMORY = -1,      /* a host allocation returned nothing */
    STATUS_WRITE_FAILED = -5,       /* a write stored fewer bytes than asked */
    STATUS_READ_FAILED = -7,        /* a read delivered fewer bytes than asked */
    STATUS_NO_FILE_NAME = -8,       /* fltLoad: the file-name pointer is null */
    STATUS_NOT_THIS_FORMAT = -9,    /* not an acceptable SGI file */
    STATUS_OPEN_FAILED = -10,       /* the file cannot be opened for reading */
    STATUS_CREATE_FAILED = -14,     /* the output file cannot be created */
    STATUS_BAD_STORAGE = -15,       /* internal verdict; never returned */
    STATUS_BAD_BITS_PER_PIXEL = -27 /* bits per pixel not 8, 24 or 32 */
};

/* ---- Format identifiers and descriptor values ------------------------ */
enum {
    SGI_VERBATIM_FORMAT_ID = 142, /* storage byte 0: channel planes */
    SGI_RLE_FORMAT_ID = 143       /* storage byte 1: run-length rows */
};

/* The largest width and height an SGI file holds: its sizes are signed
 * 16-bit fields. fltSave refuses a wider or taller bitmap; a host can check
 * before it asks. */
enum { SGI_MAX_DIMENSION = 32767 };

enum {
    ROWS_BOTTOM_UP = 2, /* viewPerspective: row 0 is the bottom row; any
                           other value means row 0 is the top row */
    COLOR_ORDER_RGB = 0 /* colorOrder: pixel bytes in file channel order */
};

#pragma pack(push, 1)

/* ---- BitmapDesc: the host's bitmap descriptor ------------------------- */
typedef struct BitmapDesc {
    uint8_t hostReserved0[8];
    int32_t width;           /* 0x08 */
    int32_t height;          /* 0x0C */
    int32_t bitsPerPixel;    /* 0x10 */
    uint8_t hostReserved1[0x14];
    void *palette;           /* 0x28 */
    int32_t viewPerspective; /* 0x2C */
    int32_t colorOrder;      /* 0x30 */
    int32_t sizeBytes;       /* 0x34 */
} BitmapDesc;

/* ---- fltInfo ---------------------------------------------------------- */
typedef struct ImageFileInfo {
    int32_t format;          /* 0x00: 142 or 143 */
    uint8_t hostReserved0[0x10];
    int32_t width;           /* 0x14 */
    int32_t height;          /* 0x18 */
    int32_t bitsPerPixel;    /* 0x1C */
    uint8_t hostReserved1[4];
    int32_t sizeBytes;       /* 0x24 */
    char compression[0x14];  /* 0x28: "None" or "Run Length" */
    int32_t viewPerspective; /* 0x3C */
    int32_t colorOrder;      /* 0x40 */
} ImageFileInfo;

typedef struct FilterInfoArgs {
    uint8_t hostReserved0[4];
    int32_t fileHandle;  /* 0x04: the host's open handle; never closed here */
    ImageFileInfo *info; /* 0x08 */
} FilterInfoArgs;

/* ---- fltLoad ---------------------------------------------------------- */

/* Row flags handed to RowCallback. */
enum {
    ROW_FLAGS_ALWAYS = 3, /* bits 0 and 1: set on every row */
    ROW_FLAG_FIRST = 4,   /* the first row delivered (row height - 1) */
    ROW_FLAG_LAST = 8     /* row 0, the last row delivered */
};

/* Receives one interleaved row (width x channels bytes, channel c of pixel x
 * at x * channels + c); row 0 is the bottom row. Return 1 to go on; any
 * other value ends the load and becomes its result. */
typedef int32_t(SGI_CALL *RowCallback)(void *userData, BitmapDesc *bitmap,
                                       const uint8_t *row, int32_t flags,
                                       int32_t rowNumber, int32_t rowCount,
                                       void *callbackParam);

typedef struct FilterLoadArgs {
    const char *fileName;    /* 0x00 */
    BitmapDesc *bitmap;      /* 0x04 */
    RowCallback rowCallback; /* 0x08 */
    void *callbackParam;     /* 0x0C */
    uint8_t hostReserved0[0x4C];
    void *userData;          /* 0x5C */
} FilterLoadArgs;

/* ---- fltSave ---------------------------------------------------------- */

/* Prepares the conversion of the bitmap to requestedBitsPerPixel and points
 * *rowData at a buffer of at least width x channels bytes. */
typedef int32_t(SGI_CALL *SavePrepare)(BitmapDesc *bitmap, void **saveHandle,
                                       int32_t requestedBitsPerPixel,
                                       uint32_t *hostSaveWord,
                                       uint8_t **rowData, int32_t one,
                                       void *hostSaveValue1,
                                       void *hostSaveValue2, void **saveExtra);

/* Fills rowData with bitmap row rowNumber at the requested depth, in file
 * channel order (red, green, blue, alpha). */
typedef int32_t(SGI_CALL *SaveGetRows)(BitmapDesc *bitmap, void *saveHandle,
                                       uint8_t *rowData, int32_t rowNumber,
                                       int32_t rowCount, uint32_t hostSaveWord,
                                       void *hostSaveValue1,
                                       void *hostSaveValue2, void *saveExtra);

/* Ends the conversion; called once on every exit after SavePrepare was
 * attempted. Its result is not looked at. */
typedef int32_t(SGI_CALL *SaveRelease)(BitmapDesc *bitmap, void **saveHandle,
                                       uint32_t *hostSaveWord,
                                       uint8_t **rowData, void **saveExtra);

/* The record is packed, so a compiler need not align it; the host keeps it
 * at a 4-byte boundary all the same, because SavePrepare and SaveRelease
 * get hostSaveWord by address, as a uint32_t pointer. */
typedef struct FilterSaveArgs {
    const char *fileName;          /* 0x00 */
    BitmapDesc *bitmap;            /* 0x04 */
    int32_t requestedBitsPerPixel; /* 0x08: 8, 24 or 32 */
    int32_t format;                /* 0x0C: 142 or 143 */
    uint32_t hostSaveWord;         /* 0x10 */
    void *hostSaveValue1;          /* 0x14 */
    void *hostSaveValue2;          /* 0x18 */
    uint8_t hostReserved0[0x69E - 0x1C];
    SavePrepare prepare;           /* 0x69E */
    SaveRelease release;           /* 0x6A2 */
    SaveGetRows getRows;           /* 0x6A6 */
} FilterSaveArgs;

#pragma pack(pop)

/* ---- Entry points ----------------------------------------------------- */
int32_t SGI_CALL fltInfo(FilterInfoArgs *args);
int32_t SGI_CALL fltLoad(FilterLoadArgs *args);
int32_t SGI_CALL fltSave(FilterSaveArgs *args);

typedef int32_t(SGI_CALL *FltInfoFn)(FilterInfoArgs *args);
typedef int32_t(SGI_CALL *FltLoadFn)(FilterLoadArgs *args);
typedef int32_t(SGI_CALL *FltSaveFn)(FilterSaveArgs *args);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- The layout, pinned ---------------------------------------------- */
/* Each offset is checked when the header is compiled: static_assert in C++
 * and C11, and in C99 an array type whose size is negative when the check
 * fails (the compiler names the line). */
#if defined(__cplusplus)
#define SGI_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SGI_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
#define SGI_STATIC_ASSERT(c, m) SGI_STATIC_ASSERT_LINE(c, __LINE__)
#define SGI_STATIC_ASSERT_LINE(c, line) SGI_STATIC_ASSERT_NAME(c, line)
#define SGI_STATIC_ASSERT_NAME(c, line) \
    typedef char sgi_layout_check_##line[(c) ? 1 : -1]
#endif
#define SGI_AT(type, field, offset)                                       \
    SGI_STATIC_ASSERT(offsetof(type, field) == (offset),                  \
                      #type "." #field " is not at " #offset)

SGI_STATIC_ASSERT(sizeof(void *) == 4, "host records carry 32-bit pointers");

SGI_AT(BitmapDesc, width, 0x08);
SGI_AT(BitmapDesc, height, 0x0C);
SGI_AT(BitmapDesc, bitsPerPixel, 0x10);
SGI_AT(BitmapDesc, palette, 0x28);
SGI_AT(BitmapDesc, viewPerspective, 0x2C);
SGI_AT(BitmapDesc, colorOrder, 0x30);
SGI_AT(BitmapDesc, sizeBytes, 0x34);

SGI_AT(FilterInfoArgs, fileHandle, 0x04);
SGI_AT(FilterInfoArgs, info, 0x08);

SGI_AT(ImageFileInfo, format, 0x00);
SGI_AT(ImageFileInfo, width, 0x14);
SGI_AT(ImageFileInfo, height, 0x18);
SGI_AT(ImageFileInfo, bitsPerPixel, 0x1C);
SGI_AT(ImageFileInfo, sizeBytes, 0x24);
SGI_AT(ImageFileInfo, compression, 0x28);
SGI_AT(ImageFileInfo, viewPerspective, 0x3C);
SGI_AT(ImageFileInfo, colorOrder, 0x40);

SGI_AT(FilterLoadArgs, fileName, 0x00);
SGI_AT(FilterLoadArgs, bitmap, 0x04);
SGI_AT(FilterLoadArgs, rowCallback, 0x08);
SGI_AT(FilterLoadArgs, callbackParam, 0x0C);
SGI_AT(FilterLoadArgs, userData, 0x5C);

SGI_AT(FilterSaveArgs, fileName, 0x00);
SGI_AT(FilterSaveArgs, bitmap, 0x04);
SGI_AT(FilterSaveArgs, requestedBitsPerPixel, 0x08);
SGI_AT(FilterSaveArgs, format, 0x0C);
SGI_AT(FilterSaveArgs, hostSaveWord, 0x10);
SGI_AT(FilterSaveArgs, hostSaveValue1, 0x14);
SGI_AT(FilterSaveArgs, hostSaveValue2, 0x18);
SGI_AT(FilterSaveArgs, prepare, 0x69E);
SGI_AT(FilterSaveArgs, release, 0x6A2);
SGI_AT(FilterSaveArgs, getRows, 0x6A6);

#undef SGI_AT
#undef SGI_STATIC_ASSERT
#undef SGI_STATIC_ASSERT_LINE
#undef SGI_STATIC_ASSERT_NAME

#endif /* SGI_FILTER_H */
