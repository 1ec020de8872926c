/*
 * Runs a program as a child with chosen descriptors, environment, limits and identity, and gathers
 * what it prints. Run prepares the channels and strings before fork, sets up the child between
 * fork and execve, then feeds input and drains both outputs in one poll loop until they end or the
 * deadline passes. Reading both together keeps a child from blocking on one full pipe while the
 * parent waits on the other.
 */
#include "tests/support/run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace testkit {

namespace {

// One end for the child and one for the parent: a pipe, or a pseudo-terminal in raw mode (its
// line discipline then passes every byte through unchanged).
void MakeChannel(bool terminal, int ends[2]) {
  if (!terminal) {
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return;
  }
  int master = -1, slave = -1;
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // openpty takes no close-on-exec flag, so it is set afterwards; the pipes get it at creation.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  ends[0] = master;
  ends[1] = slave;
}

}  // namespace

ReachableCopy::ReachableCopy(const std::string& program) {
  char pattern[] = "/tmp/redidore-run-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  path_ = folder_ + "/" + std::filesystem::path(program).filename().string();
  std::filesystem::copy_file(program, path_);
  // mkdtemp makes the folder with mode 0700, which would shut out the other user.
  chmod(folder_.c_str(), 0755);
  chmod(path_.c_str(), 0755);
}

ReachableCopy::~ReachableCopy() { std::filesystem::remove_all(folder_); }

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
  // The -1 pair stands for "no channel" with Sink::File and Sink::Closed; the closing and polling
  // below test for it.
  int in[2], out[2] = {-1, -1}, err[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  MakeChannel(options.stderrTerminal, err);
  if (options.stdoutTo == Sink::Pipe || options.stdoutTo == Sink::Terminal ||
      options.stdoutTo == Sink::BrokenPipe) {
    MakeChannel(options.stdoutTo == Sink::Terminal, out);
  }
  if (options.stdoutTo == Sink::BrokenPipe) {
    // Closed before the fork, so that no process holds a reading end and the child's first write
    // already fails.
    close(out[0]);
    out[0] = -1;
  }
  std::vector<std::string> envStrings;
  if (!options.env.contains("PATH")) envStrings.push_back("PATH=/usr/bin:/bin");
  for (const auto& [key, value] : options.env) envStrings.push_back(key + "=" + value);
  std::vector<char*> envp, argv;
  // The pointers lead into the strings themselves, so they are taken only once the vector is
  // complete: growing it would move the strings.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::optional<ReachableCopy> copy;
  if (options.userId >= 0) copy.emplace(program);
  // Only the file executed changes; argv[0] remains the path the caller gave.
  const std::string& runs = copy ? copy->path() : program;

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.stdinClosed) {
      close(0);
    } else {
      dup2(in[0], 0);
    }
    switch (options.stdoutTo) {
      case Sink::File: {
        const int fd = open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(127);
        dup2(fd, 1);
        break;
      }
      case Sink::Closed: close(1); break;
      default: dup2(out[1], 1);
    }
    dup2(err[1], 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    umask(022);  // the usual mask, whatever the test runner's is
    // Set either way, because an ignored signal stays ignored across execve and the parent ignores
    // SIGPIPE after its first Run.
    signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    if (options.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Groups go first: after setuid the child would no longer have the right to change them.
    if (options.groupId >= 0 &&
        (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.groupId)) != 0)) {
      _exit(127);
    }
    if (options.userId >= 0 && setuid(static_cast<uid_t>(options.userId)) != 0) _exit(127);
    if (options.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(127);
    execve(runs.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the child's ends, or its reads would never see the end of
  // the output.
  close(in[0]);
  if (out[1] >= 0) close(out[1]);
  close(err[1]);
  // Writing to a child that has closed its input then returns an error instead of killing the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  if (options.whileRunning) options.whileRunning(pid);

  RunResult result;
  size_t written = 0;
  int inFd = in[1];
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  // The clock starts after whileRunning has returned, so time spent there does not count towards
  // timeoutMs.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
  int outFd = out[0], errFd = err[0];
  // An output ends only when its last holder closes it, so a background process that inherits one
  // keeps the loop going until the deadline.
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // After an interruption, revents still holds the 0 it was set to, so the round reads nothing
    // and the time left is worked out again.
    if (poll(fds, n, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        const ssize_t w =
            write(inFd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // An error means the child takes no more input; the rest is dropped and its output is
        // still collected.
        if (w < 0 || written == options.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      const ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == outFd ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
      } else if (r < 0 && errno == EINTR) {
        continue;
      } else {  // end of file; a pseudo-terminal says EIO once the child has closed it
        close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // Exactly one of the two applies: exit 3 gives status 3 and signal 0, while a child killed at
  // the deadline gives status -1 and signal SIGKILL.
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  return result;
}

RunOptions InDir(const std::string& dir) {
  RunOptions options;
  options.cwd = dir;
  return options;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWholeFile(const std::string& path, const std::string& text) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before returning.
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace testkit
