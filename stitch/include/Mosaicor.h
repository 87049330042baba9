/*
 * Mosaicor: joins two plate images, exposed together with alignment markers
 * near their common edge, into one long image.
 *
 * Calling order: MosaicorOpen, MosaicorInit, MosaicorGetImage for each pair,
 * MosaicorClose. Everything runs on the calling thread; no pointer to the
 * caller's buffers is kept after a call returns. Images are unsigned 16-bit
 * samples, row-major. Status results: 0 success, -1 failure.
 */
#ifndef MOSAICOR_H
#define MOSAICOR_H

#include <stdint.h>

#if defined(__GNUC__)
#define MOSAICOR_API __attribute__((visibility("default")))
#else
#define MOSAICOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of one stitching session. */
typedef struct MosaicorHandleRecord* MosaicorHandle;

/*
 * Creates a session in *handle. logFileName may be null: then no file is
 * opened. A relative name is placed beside this library, never in the
 * process's current folder; the library writes nothing to it. A log file that
 * cannot be opened is not an error.
 * Returns -1 (and leaves *handle alone) when handle is null or memory runs out.
 */
MOSAICOR_API int32_t MosaicorOpen(MosaicorHandle* handle, const char* logFileName);

/*
 * Sets the plate geometry: height and width of each plate in samples, pixel
 * pitch in pixels per mm (6 or 12 from the controller; 9 also works) and the
 * band flag (1: markers searched within 20 mm of the plate's ends, 0: 44 mm).
 * Returns -1 when handle is null, a size is not positive, the plates are too
 * small for the marker bands and the seam, or memory runs out.
 */
MOSAICOR_API int32_t MosaicorInit(MosaicorHandle handle, int32_t height, int32_t width,
                                  int32_t pixelsPerMm, uint8_t bandFlag);

/*
 * Joins imageA and imageB (each width x height, not modified) into output,
 * which must hold 2 x width x height samples, and stores the joined row count
 * in *outputRows. Returns -1, with *outputRows untouched, when a pointer is
 * null, MosaicorInit has not succeeded, the four markers cannot be found, a
 * correlation window would leave an image, or the measured shift does not fit
 * the output.
 */
MOSAICOR_API int32_t MosaicorGetImage(MosaicorHandle handle, const uint16_t* imageA,
                                      const uint16_t* imageB, uint16_t* output,
                                      int32_t* outputRows);

/*
 * Ends the session in *handle and sets *handle to null. Returns 0, also when
 * *handle is already null; -1 when handle is null.
 */
MOSAICOR_API int32_t MosaicorClose(MosaicorHandle* handle);

#ifdef __cplusplus
}
#endif

#endif /* MOSAICOR_H */
