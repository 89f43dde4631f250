#pragma once

#include "ZipArchive.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace velk::zip {

// How one input is turned into the data of a ZIP entry.
struct BlockDeflateOptions {
    int level = 9;
    // Copy the bytes as they are (the "stored" method); only the CRC is computed.
    bool store = false;
    // Worker threads; 0 means one per core.
    unsigned threads = 0;
    // Input bytes per block; every block but the last is this long.
    size_t blockSize = size_t(1) << 20;
    // Each worker inflates the block it has just compressed and compares it with the input,
    // so the stream is checked while the other blocks are still being compressed.
    bool checkBlocks = true;
};

struct BlockDeflateResult {
    uint32_t crc = 0; // of the input
    uint64_t inputSize = 0;
    uint64_t outputSize = 0;
    uint32_t outputCrc = 0; // of the bytes handed to write, to check them once on disk
};

// Fills buffer with exactly size bytes of the input, or fails.
using ReadExactly = std::function<Status(unsigned char* buffer, size_t size)>;
using WriteAll = std::function<Status(const unsigned char* data, size_t size)>;

// Compresses inputSize bytes into one raw deflate stream: the input is cut into blocks that
// worker threads compress at once, each block primed with the last 32 KiB of the one before
// it (so matches reach across the cut as in a single stream) and ended on a byte boundary, so
// the blocks join into one standard stream. The CRC-32 of the blocks is combined. read and
// write run on the calling thread, in order; memory stays at a few blocks per worker.
// done counts the input bytes written so far; setting cancel stops the work soon.
Status deflateBlocks(const BlockDeflateOptions& options, uint64_t inputSize,
                     const ReadExactly& read, const WriteAll& write, BlockDeflateResult& result,
                     std::atomic<uint64_t>* done = nullptr,
                     const std::atomic<bool>* cancel = nullptr);

// Threads used for options.threads (0: one per core).
unsigned workerThreads(unsigned requested);

} // namespace velk::zip
