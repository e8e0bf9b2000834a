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

// Trivially destructible, so it stays usable while the thread's other objects are destroyed.
struct ThreadBlocks {
  FreeBlock* head[kClasses];
  std::size_t kept[kClasses];
  bool closed;
};
thread_local ThreadBlocks blocks{};

// Gives a thread's kept blocks back to the heap when the thread ends; later frees go there directly.
struct Drain {
  ~Drain() {
    blocks.closed = true;
    for (std::size_t c = 0; c < kClasses; ++c)
      while (FreeBlock* b = blocks.head[c]) {
        blocks.head[c] = b->next;
        ::operator delete(b);
      }
  }
};
thread_local Drain drain;

inline std::size_t class_of(std::size_t bytes) noexcept { return (bytes - 1) / kGranule; }

}  // namespace

void* payload_alloc(std::size_t bytes) {
  if (bytes == 0 || bytes > kLargest) return ::operator new(bytes);
  const std::size_t c = class_of(bytes);
  ThreadBlocks& t = blocks;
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
  ThreadBlocks& t = blocks;
  if (t.closed || t.kept[c] + size > kKeptPerClass) {
    ::operator delete(p);
    return;
  }
  if (t.head[c] == nullptr) (void)&drain;  // the thread's drain is set up before it keeps a block
  auto* b = static_cast<FreeBlock*>(p);
  b->next = t.head[c];
  t.head[c] = b;
  t.kept[c] += size;
}

#endif

}  // namespace orv
