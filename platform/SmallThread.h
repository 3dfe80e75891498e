#pragma once

#include <cstddef>

// A thread with a small stack that it maps itself and gives back when joined: the C library
// would keep the stacks it maps for later threads, address space a process short of it then
// lacks. For threads whose frames are small and that allocate nothing (the read-ahead's
// readers). The C library places each thread's static thread-local storage on its stack, so the
// stack holds that storage's size on top of kStackBytes. On Windows, and built with a
// sanitizer (whose own per-thread data the sanitizer alone sizes), the threads library maps
// the stack, of that size.
class TSmallThread {
 public:
  TSmallThread() = default;
  ~TSmallThread();  // joins the thread if it runs
  TSmallThread(const TSmallThread&) = delete;
  TSmallThread& operator=(const TSmallThread&) = delete;

  // Starts ABody(AArgument) on a new thread named AName (where the host names threads, Linux),
  // named before it runs. Returns false when it cannot be started (no memory, no more threads).
  bool Start(void (*ABody)(void*), void* AArgument, const char* AName);

  // Waits for the thread to end and gives its stack back; nothing when none runs.
  void Join();

  // The stack each thread's own frames have, and the guard page below the stack.
  static constexpr std::size_t kStackBytes = 256 * 1024;
  static constexpr std::size_t kGuardBytes = 4096;

 private:
  // Starts the thread on a stack of AStackBytes; 0 or the error pthread_create gave.
  int TryStart(std::size_t AStackBytes);

  void* FHandle = nullptr;  // the thread (a pthread_t, held as its own allocation)
  void* FStack = nullptr;   // its stack, guard page included; null when the C library's
  std::size_t FMapped = 0;  // the bytes mapped at FStack
  void (*FBody)(void*) = nullptr;
  void* FArgument = nullptr;
  bool FRunning = false;  // started and not joined
};
