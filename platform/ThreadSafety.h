#pragma once

// Clang's thread-safety annotations, so that a reader (and clang's -Wthread-safety) sees from
// the code what guards what. Other compilers ignore them.

#if defined(__clang__)
#define RUMMAGE_TSA(x) __attribute__((x))
#else
#define RUMMAGE_TSA(x)
#endif

#define CAPABILITY(x) RUMMAGE_TSA(capability(x))
#define SCOPED_CAPABILITY RUMMAGE_TSA(scoped_lockable)
#define GUARDED_BY(x) RUMMAGE_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) RUMMAGE_TSA(pt_guarded_by(x))
#define REQUIRES(...) RUMMAGE_TSA(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) RUMMAGE_TSA(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) RUMMAGE_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) RUMMAGE_TSA(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) RUMMAGE_TSA(try_acquire_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS RUMMAGE_TSA(no_thread_safety_analysis)
