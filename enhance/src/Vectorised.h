#pragma once
// Hot per-sample loops are built three times, for AVX-512 (x86-64-v4), AVX2
// and the baseline, and the loader picks one. All give the same bits: the
// loops use only IEEE operations and conversions, which round the same at
// any vector width, and contraction into fused multiply-add is off.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define QUILLON_HOT __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define QUILLON_HOT
#endif
