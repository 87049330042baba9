/*
 * Maskwell: exposed field, mean exposure count and exposure index value (EIV)
 * of a raw computed-radiography plate image.
 *
 * All functions run on the calling thread, keep no state between calls and
 * keep no pointer to the caller's buffers after they return. Images are
 * width x height unsigned 16-bit samples, row-major. Results are one-byte
 * booleans: 1 on success, 0 on failure.
 *
 * pixelsPerMm is the pixel pitch (6, 9, 12 or 24 are known; other values use
 * the sizes of 24). flag set means the controller's whole-plate mode: known
 * whole-image sizes give a mask of all ones and the near-border exclusion of
 * the edge fit is off.
 */
#ifndef MASKWELL_H
#define MASKWELL_H

#include <stdint.h>

#if defined(__GNUC__)
#define MASKWELL_API __attribute__((visibility("default")))
#else
#define MASKWELL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Fills mask (width x height values) with 1 inside the exposed field and 0
 * outside. Returns 0, with the mask untouched, when image or mask is null,
 * width or height is not positive, or working memory runs out.
 */
MASKWELL_API uint8_t MaskwellGetMask(const uint16_t* image, uint16_t* mask, int32_t width, int32_t height,
                        int32_t pixelsPerMm, uint8_t flag);

/*
 * Stores in *mean the mean of the image samples inside the exposed field.
 * Returns 0 and stores 0.0 when the mask fails (as MaskwellGetMask) or when
 * the exposed field is empty; returns 0 without storing when mean is null.
 */
MASKWELL_API uint8_t MaskwellGetMeanExposureCount(const uint16_t* image, int32_t width, int32_t height,
                                     int32_t pixelsPerMm, uint8_t flag, double* mean);

/*
 * Stores in *eiv the exposure index value
 *   trunc(2000 + 300 x log2(mean x c / 3165.56) + 0.5)
 * with c the factor of the pixel pitch. Returns 0 and stores 0 when the mean
 * fails (see above), when the mean is 0, or when no factor is known for
 * pixelsPerMm; returns 0 without storing when eiv is null.
 */
MASKWELL_API uint8_t MaskwellGetEIV(const uint16_t* image, int32_t width, int32_t height, int32_t pixelsPerMm,
                       uint8_t flag, int32_t* eiv);

#ifdef __cplusplus
}
#endif

#endif /* MASKWELL_H */
