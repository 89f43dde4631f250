#include "BlockDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velk::zip {

namespace {

// Deflate looks back at most this far, so this much of the previous block primes the next.
constexpr size_t kWindow = 32768;

struct Block {
    std::vector<unsigned char> input;
    size_t length = 0;
    // The end of the previous block's input (still unchanged in its slot), or null.
    const unsigned char* dictionary = nullptr;
    bool last = false;
    std::vector<unsigned char> output;
    size_t outputLength = 0;
    uint32_t crc = 0;
    uint32_t outputCrc = 0;
    std::string error;
    bool finished = false;
};

uint32_t crcOf(const unsigned char* data, size_t size) {
    uLong crc = crc32(0, nullptr, 0);
    // zlib takes lengths as uInt: feed large buffers in pieces.
    while (size > 0) {
        uInt piece = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = crc32(crc, data, piece);
        data += piece;
        size -= piece;
    }
    return static_cast<uint32_t>(crc);
}

// One worker's zlib state, kept for all of its blocks.
class BlockCompressor {
public:
    explicit BlockCompressor(const BlockDeflateOptions& options) : options_(options) {}
    ~BlockCompressor() {
        if (deflateReady_)
            deflateEnd(&deflater_);
        if (inflateReady_)
            inflateEnd(&inflater_);
    }
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    void process(Block& b) {
        b.crc = crcOf(b.input.data(), b.length);
        if (options_.store) {
            b.outputCrc = b.crc;
            return;
        }
        if (!compress(b))
            return;
        b.outputCrc = crcOf(b.output.data(), b.outputLength);
        if (options_.checkBlocks)
            check(b);
    }

private:
    bool compress(Block& b) {
        if (!deflateReady_) {
            // Raw deflate (no zlib header), the default memory level, as zip and gzip use.
            if (deflateInit2(&deflater_, options_.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
                Z_OK) {
                b.error = "the compressor could not be set up";
                return false;
            }
            deflateReady_ = true;
        } else if (deflateReset(&deflater_) != Z_OK) {
            b.error = "the compressor could not be reset";
            return false;
        }
        if (b.dictionary && deflateSetDictionary(&deflater_, b.dictionary, kWindow) != Z_OK) {
            b.error = "the compressor could not be primed";
            return false;
        }
        // Room for the worst case plus the marker that ends a block on a byte boundary.
        size_t bound = deflateBound(&deflater_, static_cast<uLong>(b.length)) + 64;
        if (b.output.size() < bound)
            b.output.resize(bound);
        deflater_.next_in = b.input.data();
        deflater_.avail_in = static_cast<uInt>(b.length);
        deflater_.next_out = b.output.data();
        deflater_.avail_out = static_cast<uInt>(b.output.size());
        // A sync flush ends the block with an empty stored block: byte-aligned and not final,
        // so the next block's data can follow it directly.
        int rc = deflate(&deflater_, b.last ? Z_FINISH : Z_SYNC_FLUSH);
        bool complete = b.last ? rc == Z_STREAM_END
                               : rc == Z_OK && deflater_.avail_in == 0 && deflater_.avail_out > 0;
        if (!complete) {
            b.error = "the compressor failed (" + std::to_string(rc) + ")";
            return false;
        }
        b.outputLength = b.output.size() - deflater_.avail_out;
        return true;
    }

    // Inflates the block's output with the same priming and compares it with its input.
    void check(Block& b) {
        if (!inflateReady_) {
            if (inflateInit2(&inflater_, -15) != Z_OK) {
                b.error = "the check could not be set up";
                return;
            }
            inflateReady_ = true;
        } else if (inflateReset(&inflater_) != Z_OK) {
            b.error = "the check could not be reset";
            return;
        }
        if (b.dictionary && inflateSetDictionary(&inflater_, b.dictionary, kWindow) != Z_OK) {
            b.error = "the check could not be primed";
            return;
        }
        unsigned char scratch[64 * 1024];
        inflater_.next_in = b.output.data();
        inflater_.avail_in = static_cast<uInt>(b.outputLength);
        size_t compared = 0;
        int rc = Z_OK;
        while (rc == Z_OK) {
            inflater_.next_out = scratch;
            inflater_.avail_out = sizeof scratch;
            rc = inflate(&inflater_, Z_SYNC_FLUSH);
            size_t produced = sizeof scratch - inflater_.avail_out;
            if (produced > b.length - compared ||
                std::memcmp(scratch, b.input.data() + compared, produced) != 0) {
                b.error = "the compressed data does not read back as the source";
                return;
            }
            compared += produced;
            if (rc == Z_OK && produced == 0 && inflater_.avail_in == 0)
                break;
        }
        bool ended = rc == Z_STREAM_END;
        bool sound = (rc == Z_OK || rc == Z_BUF_ERROR || rc == Z_STREAM_END) &&
                     compared == b.length && inflater_.avail_in == 0 && ended == b.last;
        if (!sound)
            b.error = "the compressed data does not read back as the source";
    }

    const BlockDeflateOptions& options_;
    z_stream deflater_{};
    z_stream inflater_{};
    bool deflateReady_ = false;
    bool inflateReady_ = false;
};

// Blocks waiting for a worker; the coordinator waits on the same lock for blocks to finish.
class WorkQueue {
public:
    void push(Block* b) {
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(b);
        }
        workAvailable_.notify_one();
    }
    // Null once closed and empty.
    Block* pop() {
        std::unique_lock lock(mutex_);
        workAvailable_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
        if (waiting_.empty())
            return nullptr;
        Block* b = waiting_.front();
        waiting_.pop_front();
        return b;
    }
    void finish(Block& b) {
        {
            std::lock_guard lock(mutex_);
            b.finished = true;
        }
        blockFinished_.notify_all();
    }
    void waitFor(const Block& b) {
        std::unique_lock lock(mutex_);
        blockFinished_.wait(lock, [&] { return b.finished; });
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        workAvailable_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable workAvailable_, blockFinished_;
    std::deque<Block*> waiting_;
    bool closed_ = false;
};

} // namespace

unsigned workerThreads(unsigned requested) {
    if (requested > 0)
        return requested;
    return std::max(1u, std::thread::hardware_concurrency());
}

Status deflateBlocks(const BlockDeflateOptions& options, uint64_t inputSize,
                     const ReadExactly& read, const WriteAll& write, BlockDeflateResult& result,
                     std::atomic<uint64_t>* done, const std::atomic<bool>* cancel) {
    result = {};
    result.crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    result.outputCrc = result.crc;
    const size_t blockSize = std::max(options.blockSize, 2 * kWindow);
    const uint64_t blockCount = (inputSize + blockSize - 1) / blockSize;
    if (blockCount == 0)
        return options.store ? Status{}
                             : Status::failure("an empty input is stored, not compressed");

    const unsigned threads =
        static_cast<unsigned>(std::min<uint64_t>(workerThreads(options.threads), blockCount));
    // Two blocks per worker in flight: one being compressed while the next is read in. One
    // slot more keeps the newest written block's input, which primes the oldest in flight; a
    // slot is reused only once the block after it was written too.
    const size_t inFlight = 2 * threads;
    const size_t slotCount = inFlight + 1;
    std::vector<Block> slots(slotCount);

    WorkQueue queue;
    std::vector<std::thread> workers;
    // The workers are closed and joined on every way out, a thrown one included.
    struct Stop {
        WorkQueue& queue;
        std::vector<std::thread>& workers;
        ~Stop() {
            queue.close();
            for (auto& t : workers)
                t.join();
        }
    } stop{queue, workers};
    for (unsigned i = 0; i < threads; ++i)
        workers.emplace_back([&] {
            BlockCompressor compressor(options);
            while (Block* b = queue.pop()) {
                try {
                    compressor.process(*b);
                } catch (const std::exception& e) {
                    b->error = e.what();
                }
                queue.finish(*b);
            }
        });

    auto cancelled = [&] { return cancel && cancel->load(); };
    uint64_t submitted = 0, written = 0;
    // Waits for every block handed to the workers, so none is still using a slot.
    auto drain = [&] {
        for (uint64_t i = written; i < submitted; ++i)
            queue.waitFor(slots[i % slotCount]);
    };
    while (written < blockCount) {
        while (submitted < blockCount && submitted - written < inFlight) {
            if (cancelled()) {
                drain();
                return Status::failure("cancelled");
            }
            Block& b = slots[submitted % slotCount];
            uint64_t offset = submitted * blockSize;
            b.length = static_cast<size_t>(std::min<uint64_t>(blockSize, inputSize - offset));
            b.input.resize(blockSize);
            if (Status s = read(b.input.data(), b.length); !s) {
                drain();
                return s;
            }
            const Block* previous = submitted > 0 ? &slots[(submitted - 1) % slotCount] : nullptr;
            b.dictionary = previous ? previous->input.data() + previous->length - kWindow : nullptr;
            b.last = submitted + 1 == blockCount;
            b.error.clear();
            b.finished = false;
            queue.push(&b);
            ++submitted;
        }
        Block& b = slots[written % slotCount];
        queue.waitFor(b);
        ++written;
        if (!b.error.empty()) {
            drain();
            return Status::failure(b.error);
        }
        const unsigned char* data = options.store ? b.input.data() : b.output.data();
        size_t size = options.store ? b.length : b.outputLength;
        if (Status s = write(data, size); !s) {
            drain();
            return s;
        }
        result.crc =
            static_cast<uint32_t>(crc32_combine(result.crc, b.crc, static_cast<z_off_t>(b.length)));
        result.outputCrc = static_cast<uint32_t>(
            crc32_combine(result.outputCrc, b.outputCrc, static_cast<z_off_t>(size)));
        result.inputSize += b.length;
        result.outputSize += size;
        if (done)
            done->store(result.inputSize);
    }
    return {};
}

} // namespace velk::zip
