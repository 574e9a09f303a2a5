// Bands of rows on a few helper threads that live as long as the process
// (started at the first picture big enough to share).
#include "vlmhost/rowbands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vlmhost {

namespace {

constexpr int kMaxThreads = 16;

int defaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores == 0 ? 1u : cores, 1u, 8u));
}

std::atomic<int> &threadSetting() {
    static std::atomic<int> threads{defaultThreads()};
    return threads;
}

thread_local bool inBand = false;

// One batch of bands at a time; the caller takes bands too.
class BandPool {
  public:
    static BandPool &get() {
        static BandPool *pool = new BandPool; // never destroyed: helpers keep running
        return *pool;
    }

    // false when another batch is running (the caller does the work itself).
    bool run(int bands, const std::function<void(int)> &band) {
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
        uint64_t generation;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (helpers_ < bands - 1) {
                std::thread([this] { loop(); }).detach();
                ++helpers_;
            }
            band_ = &band;
            bands_ = bands;
            next_ = 0;
            pending_ = bands;
            generation = ++generation_;
        }
        wake_.notify_all();
        take(generation);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
        band_ = nullptr;
        return true;
    }

  private:
    // Runs bands of batch `generation` until none is left.
    void take(uint64_t generation) {
        for (;;) {
            const std::function<void(int)> *band;
            int b;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (generation_ != generation || next_ >= bands_)
                    return;
                b = next_++;
                band = band_;
            }
            inBand = true;
            (*band)(b);
            inBand = false;
            std::lock_guard<std::mutex> lock(mutex_);
            if (--pending_ == 0)
                done_.notify_all();
        }
    }

    void loop() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            lock.unlock();
            take(seen);
            lock.lock();
        }
    }

    std::mutex busy_;  // held by the caller of the running batch
    std::mutex mutex_; // guards what follows
    std::condition_variable wake_, done_;
    const std::function<void(int)> *band_ = nullptr;
    int bands_ = 0, next_ = 0, pending_ = 0, helpers_ = 0;
    uint64_t generation_ = 0;
};

} // namespace

void forRowBands(int rows, int minRows, int align,
                 const std::function<void(int first, int end)> &work) {
    if (rows <= 0)
        return;
    align = std::max(align, 1);
    const int units = (rows + align - 1) / align; // bands are made of these
    const int unitsPerBand = std::max(1, (std::max(minRows, 1) + align - 1) / align);
    const int bands = std::min({threadSetting().load(), units / unitsPerBand, kMaxThreads});
    const auto alone = [&] {
        const bool outer = inBand;
        inBand = true;
        work(0, rows);
        inBand = outer;
    };
    if (bands <= 1 || inBand) {
        alone();
        return;
    }
    const auto band = [&](int b) {
        const int first = static_cast<int>(static_cast<int64_t>(units) * b / bands) * align;
        const int end =
            std::min(rows, static_cast<int>(static_cast<int64_t>(units) * (b + 1) / bands) * align);
        if (first < end)
            work(first, end);
    };
    if (!BandPool::get().run(bands, band))
        alone();
}

int setRowBandThreads(int threads) {
    return threadSetting().exchange(std::clamp(threads, 1, kMaxThreads));
}

} // namespace vlmhost
