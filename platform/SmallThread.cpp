#include "platform/SmallThread.h"

#include <pthread.h>
#if !defined(_WIN32)
#include <sys/mman.h>
#endif
#if defined(__linux__)
#include <link.h>
#endif

#include <cerrno>
#include <new>

#include "platform/PageMemory.h"

// Where the stack is left to the threads library: on Windows, whose threads run only on stacks
// the system maps (a stack's address given to the library is not used), and in a build with a
// sanitizer, which sizes the stacks the C library maps for its own data and only warns on a
// stack given to it.
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RUMMAGE_LIBRARY_STACKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RUMMAGE_LIBRARY_STACKS 1
#endif
#endif

namespace {

// The most a stack is grown by for thread-local storage before the thread is given up.
constexpr std::size_t kMostStorageBytes = std::size_t{64} << 20;

// Room on a stack for the thread's control block and static thread-local storage: the storage
// of every module loaded now, and a margin for the C library's own block and spare storage. A
// library whose spare storage was set larger is met by doubling the room when the thread is
// refused for it (EINVAL).
std::size_t StorageBytes() {
  std::size_t bytes = 16 * 1024;
#if defined(__linux__)
  dl_iterate_phdr(
      [](dl_phdr_info* AInfo, std::size_t, void* ATotal) {
        for (ElfW(Half) i = 0; i < AInfo->dlpi_phnum; ++i) {
          const auto& header = AInfo->dlpi_phdr[i];
          if (header.p_type == PT_TLS)
            *static_cast<std::size_t*>(ATotal) += header.p_memsz + header.p_align;
        }
        return 0;
      },
      &bytes);
#endif
  return RoundToPages(bytes);
}

}  // namespace

TSmallThread::~TSmallThread() { Join(); }

bool TSmallThread::Start(void (*ABody)(void*), void* AArgument, const char* AName) {
  if (FRunning) return false;
  auto* handle = new (std::nothrow) pthread_t;
  if (handle == nullptr) return false;
  FHandle = handle;
  FBody = ABody;
  FArgument = AArgument;
  int error = EINVAL;
  for (std::size_t room = StorageBytes(); error == EINVAL && room <= kMostStorageBytes; room *= 2)
    error = TryStart(kStackBytes + room);
  if (error != 0) {
    delete handle;
    FHandle = nullptr;
    return false;
  }
#if defined(__linux__)
  pthread_setname_np(*handle, AName);
#else
  (void)AName;
#endif
  FRunning = true;
  return true;
}

int TSmallThread::TryStart(std::size_t AStackBytes) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return ENOMEM;
  int error = 0;
#if defined(RUMMAGE_LIBRARY_STACKS)
  error = pthread_attr_setstacksize(&attributes, AStackBytes);
#else
  FMapped = AStackBytes + kGuardBytes;
  FStack = MapPages(FMapped);
  if (FStack == nullptr) {
    pthread_attr_destroy(&attributes);
    return ENOMEM;
  }
  auto* stack = static_cast<char*>(FStack);
  mprotect(stack, kGuardBytes, PROT_NONE);  // stacks grow down: the guard is below
  error = pthread_attr_setstack(&attributes, stack + kGuardBytes, AStackBytes);
#endif
  if (error == 0) {
    auto body = [](void* ASelf) -> void* {
      auto* self = static_cast<TSmallThread*>(ASelf);
      self->FBody(self->FArgument);
      return nullptr;
    };
    error = pthread_create(static_cast<pthread_t*>(FHandle), &attributes, body, this);
  }
  pthread_attr_destroy(&attributes);
  if (error != 0 && FStack != nullptr) {
    UnmapPages(FStack, FMapped);
    FStack = nullptr;
  }
  return error;
}

void TSmallThread::Join() {
  if (!FRunning) return;
  auto* handle = static_cast<pthread_t*>(FHandle);
  pthread_join(*handle, nullptr);
  delete handle;
  FHandle = nullptr;
  if (FStack != nullptr) UnmapPages(FStack, FMapped);
  FStack = nullptr;
  FRunning = false;
}
