// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/platform/reused_memory.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sys/mman.h>

#include <opencv2/core.hpp>

namespace corvanta {

namespace {

// Below this OpenCV's own allocation is cheap enough; above it sit frames, flows, maps, the
// flow's pyramids and the sampling bands. Blocks of 32 to 256 kB (a 720 × 528 clip's quarter-size
// planes and coarse flows) went through malloc, whose per-thread heaps gave them back and took
// them anew for every frame: ×4 on such a clip faulted in 180 000 pages, 50 000 with these pooled.
constexpr size_t kPooledFrom = size_t{32} << 10;
constexpr size_t kHugePage = size_t{2} << 20;

// FFmpeg's SIMD code reads up to this many bytes past the end of a picture it is handed (its
// own buffers carry the slack); a frame whose last row ended on a page boundary crashed the
// pixel-format conversion in the writer.
constexpr size_t kReadSlack = 64;

size_t pooled_size(size_t bytes) {
    return (bytes + kReadSlack + 4095) & ~size_t{4095};
}

// Large blocks come straight from the kernel and go straight back. Through malloc, a freed
// block of a few megabytes raises glibc's mmap threshold, after which blocks of that size are
// carved from the per-thread heaps, where the alignment below wastes up to two megabytes each
// and freed ones stay resident: a 1080p job then held hundreds of megabytes it did not use.
uchar* map_block(size_t size) {
    // Aligned to a huge page: one fault and one cleared page per two megabytes instead of per
    // four kilobytes, and fewer TLB misses when the flow walks its planes.
    const size_t padded = size + kHugePage;
    void* raw = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        cv::error(cv::Error::StsNoMem, "Failed to allocate memory", CV_Func, __FILE__, __LINE__);
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    if (aligned > start)
        munmap(raw, aligned - start);
    const uintptr_t end = start + padded;
    if (end > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    auto* block = reinterpret_cast<uchar*>(aligned);
    if (size >= kHugePage)
        madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void unmap_block(uchar* block, size_t size) {
    munmap(block, size);
}

// OpenCV's standard allocator plus a free list of large blocks by size. Installed once as the
// default for the rest of the process (Mats made under it may outlive any job), it only keeps
// blocks while at least one ReusedMemory is alive.
class PoolingAllocator final : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step,
                           cv::AccessFlag, cv::UMatUsageFlags) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; i--) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP) {
                    CV_Assert(total <= step[i]);
                    total = step[i];
                } else {
                    step[i] = total;
                }
            }
            total *= static_cast<size_t>(sizes[i]);
        }
        auto* u = new cv::UMatData(this);
        u->size = total;
        if (data0) {
            u->data = u->origdata = static_cast<uchar*>(data0);
            u->flags |= cv::UMatData::USER_ALLOCATED;
        } else {
            u->data = u->origdata = total >= kPooledFrom
                                        ? take(pooled_size(total))
                                        : static_cast<uchar*>(cv::fastMalloc(total));
        }
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
        return u != nullptr;
    }

    void deallocate(cv::UMatData* u) const override {
        if (!u)
            return;
        CV_Assert(u->urefcount == 0 && u->refcount == 0);
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
            if (u->size >= kPooledFrom)
                give_back(u->origdata, pooled_size(u->size));
            else
                cv::fastFree(u->origdata);
            u->origdata = nullptr;
        }
        delete u;
    }

    void add_user(size_t most_spare) const {
        std::lock_guard lock(mutex_);
        caps_.insert(most_spare);
    }

    void remove_user(size_t most_spare) const {
        std::multimap<size_t, uchar*> spare;
        {
            std::lock_guard lock(mutex_);
            caps_.erase(caps_.find(most_spare));
            if (!caps_.empty())
                return;
            spare.swap(spare_);
            spare_bytes_ = 0;
        }
        for (auto& [size, block] : spare)
            unmap_block(block, size);
    }

private:
    uchar* take(size_t size) const {
        {
            std::lock_guard lock(mutex_);
            const auto it = spare_.find(size);
            if (it != spare_.end()) {
                uchar* block = it->second;
                spare_.erase(it);
                spare_bytes_ -= size;
                return block;
            }
        }
        return map_block(size);
    }

    void give_back(uchar* block, size_t size) const {
        {
            std::lock_guard lock(mutex_);
            // Spare buffers kept at most, so a change of frame size cannot pile them up.
            if (!caps_.empty() && spare_bytes_ + size <= *caps_.begin()) {
                spare_.emplace(size, block);
                spare_bytes_ += size;
                return;
            }
        }
        unmap_block(block, size);
    }

    mutable std::mutex mutex_;
    mutable std::multimap<size_t, uchar*> spare_;
    mutable size_t spare_bytes_ = 0;
    mutable std::multiset<size_t> caps_;  // one per live ReusedMemory
};

PoolingAllocator& pooling_allocator() {
    // Never destroyed: Mats made under it may be released during static destruction.
    static PoolingAllocator* allocator = [] {
        auto* a = new PoolingAllocator;
        cv::Mat::setDefaultAllocator(a);
        return a;
    }();
    return *allocator;
}

}  // namespace

ReusedMemory::ReusedMemory(size_t most_spare) : most_spare_(most_spare) {
    pooling_allocator().add_user(most_spare_);
}

ReusedMemory::~ReusedMemory() {
    pooling_allocator().remove_user(most_spare_);
}

}  // namespace corvanta
