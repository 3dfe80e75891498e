#include "platform/SmallThread.h"

#include <pthread.h>
#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <new>

#include "platform/PageMemory.h"

TSmallThread::~TSmallThread() { Join(); }

bool TSmallThread::Start(void (*ABody)(void*), void* AArgument, const char* AName) {
  if (FRunning) return false;
  auto* handle = new (std::nothrow) pthread_t;
  if (handle == nullptr) return false;
  FStack = MapPages(kStackBytes + kGuardBytes);
  if (FStack == nullptr) {
    delete handle;
    return false;
  }
  auto* stack = static_cast<char*>(FStack);
#if !defined(_WIN32)
  mprotect(stack, kGuardBytes, PROT_NONE);  // stacks grow down: the guard is below
#endif
  FBody = ABody;
  FArgument = AArgument;
  pthread_attr_t attributes;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    auto body = [](void* ASelf) -> void* {
      auto* self = static_cast<TSmallThread*>(ASelf);
      self->FBody(self->FArgument);
      return nullptr;
    };
    started = pthread_attr_setstack(&attributes, stack + kGuardBytes, kStackBytes) == 0 &&
              pthread_create(handle, &attributes, body, this) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started) {
    UnmapPages(FStack, kStackBytes + kGuardBytes);
    FStack = nullptr;
    delete handle;
    return false;
  }
#if defined(__linux__)
  pthread_setname_np(*handle, AName);
#else
  (void)AName;
#endif
  FHandle = handle;
  FRunning = true;
  return true;
}

void TSmallThread::Join() {
  if (!FRunning) return;
  auto* handle = static_cast<pthread_t*>(FHandle);
  pthread_join(*handle, nullptr);
  delete handle;
  FHandle = nullptr;
  UnmapPages(FStack, kStackBytes + kGuardBytes);
  FStack = nullptr;
  FRunning = false;
}
