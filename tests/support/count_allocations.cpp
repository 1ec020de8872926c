// Preloaded into a program (LD_PRELOAD), counts its calls to malloc, calloc and realloc in the
// 8-byte counter at the start of the file that REDIDORE_ALLOCATION_COUNT names. The count lives in
// a shared mapping of that file because the programs end with _exit, running no exit handler.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
}

namespace {

std::atomic<uint64_t>* counter = nullptr;

void Count() {
  if (counter != nullptr) counter->fetch_add(1, std::memory_order_relaxed);
}

__attribute__((constructor)) void MapCounter() {
  const char* path = std::getenv("REDIDORE_ALLOCATION_COUNT");
  if (path == nullptr) return;
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  void* mapped = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mapped != MAP_FAILED) counter = static_cast<std::atomic<uint64_t>*>(mapped);
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept {
  Count();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  Count();
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) noexcept {
  Count();
  return __libc_realloc(pointer, size);
}

}  // extern "C"
