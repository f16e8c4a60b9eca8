// Child processes of the bench programs: a command pinned to given cores,
// its output and its wall and processor time.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Run {
  double secs = 0.0;  // wall time
  double cpu = 0.0;   // user and system time
  std::string out;
};

// Runs argv on the given cores; its standard output (and error) comes back
// with the wall and processor time from start to exit.
inline Run runPinned(const std::vector<std::string>& argv, const std::vector<int>& cores, int threads) {
  Run r;
  int fd[2];
  // Close-on-exec, or a child started meanwhile by another worker keeps
  // the pipe open past this child's exit.
  if (pipe2(fd, O_CLOEXEC) != 0) return r;
  const double t0 = now();
  const pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int c : cores) CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
    setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    dup2(fd[1], 1);
    dup2(fd[1], 2);
    close(fd[0]);
    close(fd[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fd[1]);
  char buf[4096];
  ssize_t got = 0;
  while ((got = read(fd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(got));
  close(fd[0]);
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  r.secs = now() - t0;
  r.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
  return r;
}

// This program's own path, to run it again in a child mode.
inline std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace bench
