// Memory and workers: what one worker process takes at a format's size,
// the memory this machine has available, and how many workers fit in it.
#ifndef VLMRENDER_WORKERMEMORY_H
#define VLMRENDER_WORKERMEMORY_H

#include <cstddef>
#include <string>

namespace vlmrender {

// Bytes one worker takes at its peak rendering fields of width x height:
// the process, llvmpipe and its GL context, the effect's textures and the
// frames in flight (measured with every effect: VLMGlobe the largest).
size_t workerNeed(int fieldWidth, int fieldHeight);

// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
size_t memoryAvailable();

// Workers of `need` bytes each that fit in `available` bytes, keeping a
// share back for this process and the rest of the machine; at least 1.
int workersThatFit(size_t need, size_t available);

// "244 MB", "3.1 GB".
std::string bytesText(size_t bytes);

} // namespace vlmrender

#endif
