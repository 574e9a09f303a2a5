// Work on the rows of a picture in bands, on a few threads at once: the
// colour conversions at the RGB edge and the adapters' per-pixel passes,
// which run while the renderer waits and would otherwise hold one core.
#ifndef VLMHOST_ROWBANDS_H
#define VLMHOST_ROWBANDS_H

#include "types.h"

#include <functional>

namespace vlmhost {

// Calls work(first, end) for bands of rows that together cover [0, rows)
// exactly once, on the calling thread and the host's band helpers, and
// returns when every band is done. Bands start at multiples of `align`
// rows (1 or more) and hold at least `minRows` rows, so small pictures stay
// on the calling thread; so do calls made from inside `work`, and calls
// made while another thread's bands run. `work` must not throw.
VLMHOST_API void forRowBands(int rows, int minRows, int align,
                             const std::function<void(int first, int end)> &work);

// Threads forRowBands may use, the calling one included: 1 ... 16, default
// the machine's cores up to 8. Tests set it to compare band seams with one
// band; returns the count before.
VLMHOST_API int setRowBandThreads(int threads);

} // namespace vlmhost

#endif
