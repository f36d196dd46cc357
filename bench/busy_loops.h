// Processes that spin on the processor, for benchmarks of what a user gets on a busy machine.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace bench {

// BusyLoops forks n processes that spin until the object ends; they start stopped and run
// between run() and pause(). Fork them before the process starts any thread.
class BusyLoops final {
  public:
    explicit BusyLoops(int n) {
        for (int i = 0; i < n; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::raise(SIGSTOP);
                for (;;) asm volatile("");
            }
            if (pid > 0) m_pids.push_back(pid);
        }
        // Each child stops itself; wait until all have, so run() finds them stopped.
        for (pid_t pid : m_pids) {
            int status = 0;
            ::waitpid(pid, &status, WUNTRACED);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

    int count() const { return static_cast<int>(m_pids.size()); }
    void run() { signalAll(SIGCONT); }
    void pause() { signalAll(SIGSTOP); }

  private:
    void signalAll(int sig) {
        for (pid_t pid : m_pids) ::kill(pid, sig);
    }
    std::vector<pid_t> m_pids;
};

}  // namespace bench
