// The small-block cache behind PayloadAllocator: per thread, per size class of 16 bytes up to
// 1 KiB, a list of freed blocks handed out again before the heap is asked. Every block comes from
// the heap and goes back to it, so a block freed on another thread is simply kept there. Under
// AddressSanitizer blocks go straight to the heap, so that it sees every use after free.
#include <cstddef>
#include <new>

#include "orvane/core/value.hpp"

namespace orv {

#if defined(__SANITIZE_ADDRESS__)

void* payload_alloc(std::size_t bytes) { return ::operator new(bytes); }
void payload_free(void* p, std::size_t) noexcept { ::operator delete(p); }
void payload_keep_none() noexcept {}

#else

namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kLargest = 1024;
constexpr std::size_t kClasses = kLargest / kGranule;
// Bytes a thread keeps per size class: a large frame's worth of maps and lists.
constexpr std::size_t kKeptPerClass = 256 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

struct ThreadBlocks {
  FreeBlock* head[kClasses];
  std::size_t kept[kClasses];
  bool closed;
};
// What a thread sees once its blocks are drained: nothing kept, nothing to keep (never written).
ThreadBlocks closed_blocks{{}, {}, true};

// The thread's blocks, made on its first allocation. Only a pointer lives in thread storage: a
// word the loader can place in the static block, reached without a call.
thread_local ThreadBlocks* thread_blocks = nullptr;

// Gives a thread's kept blocks back to the heap when the thread ends; later frees go there directly.
struct Drain {
  ThreadBlocks* mine = nullptr;
  ~Drain() {
    thread_blocks = &closed_blocks;
    if (!mine) return;
    for (std::size_t c = 0; c < kClasses; ++c)
      while (FreeBlock* b = mine->head[c]) {
        mine->head[c] = b->next;
        ::operator delete(b);
      }
    delete mine;
  }
};
thread_local Drain drain;

[[gnu::noinline]] ThreadBlocks* open_blocks() noexcept {
  auto* t = new (std::nothrow) ThreadBlocks{};
  if (!t) return &closed_blocks;  // nothing kept this time; asked again on the next call
  drain.mine = t;
  thread_blocks = t;
  return t;
}

inline ThreadBlocks& blocks() {
  ThreadBlocks* t = thread_blocks;
  return *(t ? t : open_blocks());
}

inline std::size_t class_of(std::size_t bytes) noexcept { return (bytes - 1) / kGranule; }

}  // namespace

void* payload_alloc(std::size_t bytes) {
  if (bytes == 0 || bytes > kLargest) return ::operator new(bytes);
  const std::size_t c = class_of(bytes);
  ThreadBlocks& t = blocks();
  if (FreeBlock* b = t.head[c]) {
    t.head[c] = b->next;
    t.kept[c] -= (c + 1) * kGranule;
    return b;
  }
  return ::operator new((c + 1) * kGranule);
}

void payload_free(void* p, std::size_t bytes) noexcept {
  if (bytes == 0 || bytes > kLargest) {
    ::operator delete(p);
    return;
  }
  const std::size_t c = class_of(bytes);
  const std::size_t size = (c + 1) * kGranule;
  ThreadBlocks& t = blocks();
  if (t.closed || t.kept[c] + size > kKeptPerClass) {
    ::operator delete(p);
    return;
  }
  auto* b = static_cast<FreeBlock*>(p);
  b->next = t.head[c];
  t.head[c] = b;
  t.kept[c] += size;
}

void payload_keep_none() noexcept {
  if (thread_blocks == nullptr) thread_blocks = &closed_blocks;
}

#endif

}  // namespace orv
