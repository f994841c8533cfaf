/*
 * odd_blocks_kernel.c - the example kernel (examples/kernel.c), but every
 * block hostMemAlloc gives lies at an odd address (one byte past what
 * malloc gave, so off every alignment above 1) and comes filled with 0xA5:
 * the module must load and save through it exactly as through the example.
 */
#define hostMemAlloc exampleMemAlloc
#define hostMemFree exampleMemFree
#include "kernel.c"
#undef hostMemAlloc
#undef hostMemFree

#include <string.h>

void *SGI_CALL hostMemAlloc(uint32_t size);
void SGI_CALL hostMemFree(void *block);

void *SGI_CALL hostMemAlloc(uint32_t size) {
    uint8_t *block;
    if (size > UINT32_MAX - 16) return NULL;
    block = exampleMemAlloc(size + 16);
    if (block == NULL) return NULL;
    memset(block, 0xA5, (size_t)size + 16);
    return block + 1;
}

void SGI_CALL hostMemFree(void *block) {
    if (block != NULL) exampleMemFree((uint8_t *)block - 1);
}
