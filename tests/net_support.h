#pragma once
// Helpers of the tests of network ports: a TCP listener of the test's own
// on the loopback address, a free port number, and ser2net started in
// front of a device, each ended with its object.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kx410::test {

inline int BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

inline int LoopbackSocket(bool listen) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listen && ::listen(fd, 4) != 0))
    throw std::runtime_error("cannot bind a loopback socket");
  return fd;
}

// A port on the loopback address that nothing listens on (it was bound
// and let go; the kernel hands out ports in turn, so it stays free for
// the test's few seconds).
inline int FreeLoopbackPort() {
  const int fd = LoopbackSocket(false);
  const int port = BoundPort(fd);
  close(fd);
  return port;
}

// Accepts connections on the loopback address and runs `serve` on each, in
// a thread of its own, until this object goes. `serve` gets the socket and
// a descriptor that becomes readable when it should return.
class LoopbackListener {
 public:
  using Serve = std::function<void(int client, int stop)>;
  explicit LoopbackListener(Serve serve) : listener_(LoopbackSocket(true)), serve_(std::move(serve)) {
    if (pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackListener() {
    (void)!write(stop_[1], "x", 1);
    thread_.join();
    close(listener_);
    close(stop_[0]);
    close(stop_[1]);
  }
  int port() const { return BoundPort(listener_); }

 private:
  void Run() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      poll(fds, 2, -1);
      if (fds[1].revents) return;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      serve_(client, stop_[0]);
      close(client);
    }
  }
  int listener_;
  Serve serve_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// Waits on `stop`, reading and throwing away what the client sends.
inline void SayNothing(int client, int stop) {
  for (;;) {
    pollfd fds[2] = {{client, POLLIN, 0}, {stop, POLLIN, 0}};
    poll(fds, 2, -1);
    if (fds[1].revents) return;
    char buf[256];
    if (read(client, buf, sizeof buf) <= 0) return;
  }
}

// Whether something accepts connections on the loopback port now.
inline bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// ser2net in the foreground on one configuration of its own, without
// UUCP locks (the test's pseudo-terminal needs none), started again on
// Start() after Kill().
class Ser2net {
 public:
  // `accepter`: "tcp,127.0.0.1,PORT" or "telnet(rfc2217),tcp,127.0.0.1,PORT".
  Ser2net(const std::filesystem::path& folder, const std::string& accepter, const std::string& device, int port)
      : config_(folder / "ser2net.yaml"), log_(folder / "ser2net.log"), port_(port) {
    std::ofstream(config_) << "connection: &logger\n"
                           << "  accepter: " << accepter << "\n"
                           << "  connector: serialdev," << device << ",9600n82,local\n"
                           << "  options:\n"
                           << "    kickolduser: true\n";
    Start();
  }
  ~Ser2net() { Kill(); }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // Starts it and waits (up to 30 s) until it accepts connections. The
  // probing connection is one ser2net sees come and go.
  void Start() {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<std::string> args{
        "ser2net", "-n", "-u", "-c", config_.string(), "-P", (config_.parent_path() / "ser2net.pid").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "ser2net", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pid_ < 0) throw std::runtime_error("ser2net could not be started");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Accepts(port_)) {
      if (std::chrono::steady_clock::now() > until) throw std::runtime_error("ser2net did not start listening");
      usleep(20000);
    }
  }
  // Ends it at once, as a server that loses power.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path config_;
  std::filesystem::path log_;
  int port_;
  pid_t pid_ = -1;
};

}  // namespace kx410::test
