#include "tests/reliability/Isolated.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace {

// Writes all of AText to AFd; false when the pipe refuses.
bool WriteAll(int AFd, const std::string& AText) {
  // write may take only part of the text, so each round goes on from where the last one stopped.
  for (std::size_t done = 0; done < AText.size();) {
    const ssize_t n = write(AFd, AText.data() + done, AText.size() - done);
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void SetLimit(int AResource, rlim_t AValue) {
  const rlimit limit{AValue, AValue};
  if (setrlimit(AResource, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

rlim_t LimitLeavingFree(int AFree) {
  std::vector<int> open;  // the descriptors open now
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) throw std::runtime_error("cannot list /proc/self/fd");
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir)) {
      open.push_back(std::atoi(entry->d_name));
    }
  }
  closedir(dir);
  for (rlim_t limit = 1;; ++limit) {
    const auto below = std::count_if(open.begin(), open.end(),
                                     [&](int AFd) { return static_cast<rlim_t>(AFd) < limit; });
    if (static_cast<rlim_t>(below) + static_cast<rlim_t>(AFree) == limit) return limit;
  }
}

void LeaveFree(int AFree) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("getrlimit failed");
  // Every descriptor below the limit but the last AFree is taken: those free are then exactly
  // the AFree highest, whatever was open before.
  const int keep = static_cast<int>(limit.rlim_cur) - AFree;
  for (int fd = 0; fd < keep; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    const int opened = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (opened < 0) throw std::runtime_error("cannot open /dev/null");
    if (opened != fd) {
      close(opened);
      throw std::runtime_error("descriptors are not taken lowest first");
    }
  }
  for (int fd = keep; fd < static_cast<int>(limit.rlim_cur); ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) throw std::runtime_error("a descriptor near the limit is open");
  }
}

std::string ReadAll(int AFd) {
  std::string result;
  char buffer[65536];
  for (ssize_t n; (n = read(AFd, buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  return result;
}

TChildResult RunInChild(const std::function<std::string()>& ABody) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, "pipe failed"};
  const pid_t pid = fork();
  if (pid < 0) return {-1, "fork failed"};
  if (pid == 0) {
    close(fds[0]);
    int status = 0;
    std::string output;
    try {
      output = ABody();
    } catch (const std::exception& error) {
      output = error.what();
      status = 3;
    } catch (...) {
      output = "unknown exception";
      status = 3;
    }
    if (!WriteAll(fds[1], output)) status = 4;
    _exit(status);
  }
  // The pipe ends only once every write end is closed: ReadAll would never return if the parent
  // kept its own.
  close(fds[1]);
  TChildResult result;
  result.Output = ReadAll(fds[0]);
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) {
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return result;
}

void RunOnSmallStack(std::size_t AStackBytes, const std::function<void()>& ABody) {
  // The thread works on this local through a pointer, which stays valid because the join comes
  // before the return.
  struct TJob {
    const std::function<void()>* Body;
    std::exception_ptr Error;
  } job{&ABody, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, AStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* AJob) -> void* {
        auto* self = static_cast<TJob*>(AJob);
        try {
          (*self->Body)();
        } catch (...) {
          // An exception leaving the thread's start routine would end the process, so it is kept
          // here for the caller.
          self->Error = std::current_exception();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("pthread_create failed");
  pthread_join(thread, nullptr);
  if (job.Error) std::rethrow_exception(job.Error);
}

TProgramRun RunProgram(const std::vector<std::string>& AArgv,
                       const std::function<void()>& ABeforeExec) {
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends themselves out of the program; the copies dup2 makes as 1
  // and 2 do not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(0);
    if (ABeforeExec) ABeforeExec();
    std::vector<char*> argv;
    for (const auto& arg : AArgv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // execv returns only on failure, which the parent then sees as status 127.
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  TProgramRun run;
  // Both pipes are read as they fill, so that neither can block the program.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.Out, &run.Err};
  for (int open = 2; open > 0;) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores a negative descriptor, so a finished pipe no longer wakes the loop while
        // the other is still read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return run;
}

TProgramRun RunWithAddressSpace(const std::vector<std::string>& AArgv, rlim_t ALimit) {
  return RunProgram(AArgv, [ALimit] {
    const rlimit limit{ALimit, ALimit};
    if (ALimit != 0) setrlimit(RLIMIT_AS, &limit);
  });
}
