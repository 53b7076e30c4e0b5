/*
 * Hands out matrices through a custom OpenCV allocator that recycles large pixel blocks.
 * new_pixels attaches the allocator to an empty matrix, so create calls its allocate; dropping the
 * last reference leads to deallocate, which parks a large block in the cache or frees a small one.
 * The cache is one process-wide store behind a mutex, which is why matrices may be made and
 * dropped on different threads. Blocks are matched by rounded capacity, so both paths must derive
 * it from the byte count in the same way.
 */
#include "engine/image/pixel_buffers.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace corvanta::enhance {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this a matrix is no full-size picture, and the ordinary allocator serves it well.
constexpr size_t kLargeBlock = size_t{4} << 20;
// A chain step needs one matrix while its input is still alive: a few blocks cover it.
constexpr size_t kCachedBlocks = 3;

// Rounds up to whole huge pages, since aligned_alloc wants a multiple of its alignment: 36,000,000
// bytes (4000 × 3000, three channels) become 18 pages, 37,748,736 bytes. Nearby sizes thus share a
// capacity.
size_t round_up(size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

class BlockCache {
public:
    uchar* take(size_t capacity) {
        {
            const std::lock_guard lock(mutex_);
            for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
                // Only an exact match will do: deallocate recomputes the capacity from the matrix
                // size, so a larger block would come back recorded as smaller than it is.
                if (it->capacity == capacity) {
                    uchar* data = it->data;
                    blocks_.erase(it);
                    return data;
                }
            }
        }
        void* data = std::aligned_alloc(kHugePage, capacity);
        if (!data)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        // Advice only: where huge pages are off or scarce, ordinary pages serve.
        madvise(data, capacity, MADV_HUGEPAGE);
#endif
        return static_cast<uchar*>(data);
    }

    void give_back(uchar* data, size_t capacity) {
        Block evicted{nullptr, 0};
        {
            const std::lock_guard lock(mutex_);
            blocks_.push_back({data, capacity});
            if (blocks_.size() > kCachedBlocks) {
                evicted = blocks_.front();
                blocks_.erase(blocks_.begin());
            }
        }
        // Freed outside the lock so other threads need not wait; with nothing evicted this is
        // free(nullptr), which does nothing.
        std::free(evicted.data);
    }

    void release() {
        std::vector<Block> blocks;
        {
            const std::lock_guard lock(mutex_);
            blocks.swap(blocks_);
        }
        for (const Block& b : blocks)
            std::free(b.data);
    }

private:
    struct Block {
        uchar* data;
        size_t capacity;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
};

// OpenCV's standard allocator, with large blocks going through the cache.
class CachingAllocator final : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step,
                           cv::AccessFlag, cv::UMatUsageFlags) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP) {
                    CV_Assert(total <= step[i]);
                    total = step[i];
                } else {
                    // Steps fill from the innermost dimension outwards: for 3000 rows of 4000
                    // three-byte pixels, step[1] is 3 and step[0] 12000.
                    step[i] = total;
                }
            }
            total *= static_cast<size_t>(sizes[i]);
        }
        auto* u = new cv::UMatData(this);
        if (data0) {
            u->data = u->origdata = static_cast<uchar*>(data0);
            u->flags |= cv::UMatData::USER_ALLOCATED;
        } else if (total >= kLargeBlock) {
            u->data = u->origdata = cache_.take(round_up(total));
        } else {
            u->data = u->origdata = static_cast<uchar*>(cv::fastMalloc(total));
        }
        // The unrounded size is kept; deallocate compares it with kLargeBlock to tell which
        // allocator the memory came from.
        u->size = total;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
        return u != nullptr;
    }

    void deallocate(cv::UMatData* u) const override {
        if (!u)
            return;
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
            if (u->size >= kLargeBlock)
                cache_.give_back(u->origdata, round_up(u->size));
            else
                cv::fastFree(u->origdata);
        }
        delete u;
    }

    void release() const { cache_.release(); }

private:
    mutable BlockCache cache_;
};

// Never destroyed: matrices from it may outlive every other static object.
CachingAllocator& allocator() {
    static auto* instance = new CachingAllocator;
    return *instance;
}

}  // namespace

cv::Mat new_pixels(cv::Size size, int type) {
    cv::Mat m;
    m.allocator = &allocator();
    m.create(size, type);
    return m;
}

// Matrices still alive are untouched, and their large blocks enter the cache when they are freed
// later.
void release_cached_pixels() {
    allocator().release();
}

}  // namespace corvanta::enhance
