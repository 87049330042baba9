#ifndef QUILLON_H
#define QUILLON_H
/*
 * Quillon: multi-scale enhancement of raw 16-bit computed-radiography plate
 * images, automatic window and level, and a VOI lookup table.
 *
 * Calling order: QuillonCreate, QuillonInit, QuillonSetParams, then any number
 * of QuillonGetImage (each optionally followed by QuillonGetWindowAndLevel and
 * QuillonGetVOILUT), and QuillonClose; QuillonSetThreadCount at any time
 * between QuillonCreate and QuillonClose. QuillonSetParams must be called again
 * after a QuillonInit with other dimensions. One instance serves one calling
 * thread at a time; distinct instances are independent. The library never
 * keeps a pointer of the caller's after a call.
 *
 * Every function returns 0 on success and a non-zero status otherwise.
 */
#include <math.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuillonInstance* QuillonHandle;

/* Status codes. */
#define QUILLON_OK 0
#define QUILLON_ERR_DOSE 1            /* dose mode is not 1 to 3 */
#define QUILLON_ERR_DOSE_NAME 0x301   /* dose mode name not recognised */
#define QUILLON_ERR_LUT_MODE 0x302    /* LUT mode outside 0 to 3 */
#define QUILLON_ERR_ARGUMENT 0x303    /* null handle or buffer, bad size or bit depth */
#define QUILLON_ERR_PARAMS 0x304      /* parameters that cannot give a finite image; no finite window */
#define QUILLON_ERR_PLATE_SIZE 0x40d  /* overscan masking: size not in the plate table */
#define QUILLON_ERR_MEMORY 0x600      /* memory could not be allocated */

/* Output modes of QuillonGetImage. */
#define QUILLON_OUTPUT_PREVIEW 1  /* square-root preview only, 0..4095 */
#define QUILLON_OUTPUT_DISPLAY 2  /* enhanced, windowed, tone-mapped, 0..4095 */
#define QUILLON_OUTPUT_LOG 3      /* any other value: log exposure, 1250 per decade */

/* Processing parameters as an exam carries them. */
typedef struct QuillonParams {
    float con;     /* contrast: 0 = off, 20 or more = strongest */
    float edg;     /* edge enhancement on the three finest layers */
    float lat;     /* latitude reduction on the five coarsest layers */
    float lex;     /* lower window extension, decades */
    float uex;     /* upper window extension, decades; above 3.99 = to the top */
    float nsr;     /* fraction of flat samples smoothed on the finest layers */
    int32_t lutMode; /* 0 Linear, 1 High contrast, 2 Latitude, 3 Contrast */
} QuillonParams;

/* Creates an instance. logName may be NULL; with a name, that file is
 * created (or emptied) and kept open until QuillonClose. Returns
 * QUILLON_ERR_MEMORY when the instance or its heap cannot be made (the handle
 * is then NULL), QUILLON_ERR_ARGUMENT for a NULL handle pointer. */
int32_t QuillonCreate(QuillonHandle* handle, const char* logName);

/* Stores the image geometry and input options. noDumps = 0 writes diagnostic
 * files into the current folder; overscanMode = 1 masks the plate's unread
 * edges. Returns 0 (QUILLON_ERR_ARGUMENT for a NULL handle). */
int32_t QuillonInit(QuillonHandle handle, int32_t width, int32_t height, int32_t bitsStored,
                    int32_t polarity, int32_t byteOrder, int32_t noDumps, int32_t overscanMode);

/* Whether a parameter block can give a finite image. Every finite value has
 * a meaning: con of any size becomes the exponent max(1 - con/20, 0.1); nsr
 * of 0 or below skips the smoothing of flat areas and above 1 smooths
 * nothing; lex and uex move the window ends, which are then limited to the
 * useful range (uex above 3.99: to its top), and a window whose ends cross
 * shows the whole range. Refused are a value that is not finite and the
 * gains that give no finite image: an edge gain 1 + edg/10 below 0 (its
 * logarithm makes the three finest layers NaN), a latitude gain 1 + lat/10
 * of 0 or below (infinite or NaN on the five coarsest layers), and an edge
 * gain so large that the finest layer's gain, 4095 times it in float32,
 * overflows (every sample of that layer infinite or NaN on a plate of more
 * than five layers, 33 pixels a side and up). The exam tools, the exam
 * loader and QuillonSetParams apply this one rule. */
static inline int QuillonParamsUsable(const QuillonParams* p) {
    if (p == 0) return 0;
    if (!isfinite(p->con) || !isfinite(p->edg) || !isfinite(p->lat) || !isfinite(p->lex) || !isfinite(p->uex) ||
        !isfinite(p->nsr))
        return 0;
    const float edgeGain = (float)(1.0 + (double)p->edg / 10.0);
    const float latitudeGain = (float)(1.0 + (double)p->lat / 10.0);
    if (!(edgeGain >= 0.0f) || !(latitudeGain > 0.0f)) return 0;
    /* The finest layer's factor as the enhancement takes it. */
    const float finest = edgeGain == 1.0f ? 1.0f : (float)exp(log((double)edgeGain));
    return isfinite(4095.0f * finest);
}

/* Sets the processing parameters and switches automatic window/level on.
 * Returns QUILLON_ERR_PARAMS for a block QuillonParamsUsable refuses (the
 * instance then has no parameters: QuillonGetImage fails until a usable
 * block is set), QUILLON_ERR_MEMORY when the per-layer table cannot be
 * allocated. */
int32_t QuillonSetParams(QuillonHandle handle, const QuillonParams* params);

/* Kept for callers that pass a region of interest; it has no effect. Returns 0. */
int32_t QuillonSetROI(QuillonHandle handle, ...);

/* Fixes window and level (decades of exposure) until the next
 * QuillonSetParams; switches automatic window/level off. Returns 0, or
 * QUILLON_ERR_ARGUMENT (nothing changed) for a value that is not finite. */
int32_t QuillonSetWindowAndLevel(QuillonHandle handle, float window, float level);

/* Runs the pipeline on width × height input samples into width × height
 * output samples. input and output may be the same buffer. On failure the
 * output holds the square-root preview and the instance stays usable; a
 * window that is not finite is such a failure (QUILLON_ERR_PARAMS). */
int32_t QuillonGetImage(QuillonHandle handle, const uint16_t* input, uint16_t* output,
                        int32_t outputMode);

/* Fills 4096 entries from the stored window, level and LUT mode. Returns 0,
 * or QUILLON_ERR_ARGUMENT when no finite window is stored. */
int32_t QuillonGetVOILUT(QuillonHandle handle, int16_t* lut);

/* Copies the stored window and level (decades). Returns 0. */
int32_t QuillonGetWindowAndLevel(QuillonHandle handle, float* window, float* level);

/* Sets the number of threads each QuillonGetImage of the instance uses: 0
 * for the default, the processors the process may use; any other count is
 * limited to those processors (more threads than processors only wait for
 * each other). The output does not depend on it. Returns 0, or
 * QUILLON_ERR_ARGUMENT (nothing changed) for a NULL handle or a negative
 * count. */
int32_t QuillonSetThreadCount(QuillonHandle handle, int32_t count);

/* Ends the instance and releases all its memory. The handle variable is left
 * unchanged and must not be used again. Returns 0. */
int32_t QuillonClose(QuillonHandle* handle);

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_H */
