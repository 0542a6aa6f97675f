#pragma once
// A PostgreSQL server of a test's own: initdb into a temporary folder, the
// server on a free loopback port with its socket in that folder, one login
// role with a password, stopped and removed at the end. Debian's server
// programs are not on PATH, and initdb refuses to run as root: when the
// tests run as root the server runs as the `postgres` user the package
// makes, and the folder is handed to it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kx410::test {

class PostgresCluster {
 public:
  static constexpr const char* kBin = "/usr/lib/postgresql/15/bin";
  static constexpr const char* kUser = "kx410";

  // `settings`: more of the server's settings ("-c name=value ..."), after
  // the ones every test server has.
  explicit PostgresCluster(std::string settings = "") : settings_(std::move(settings)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kx410-pg-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    folder_ = pattern;
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("postgres");
      if (!pw) throw std::runtime_error("no postgres user to run the test server as (install postgresql)");
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
      runAs_ = true;
      Chown(folder_);
    }
    password_ = "pw-" + std::to_string(getpid()) + "-" + folder_.filename().string().substr(9);
    const auto pwfile = folder_ / "initial-password";
    std::ofstream(pwfile) << password_ << "\n";
    Chown(pwfile);
    Run({std::string(kBin) + "/initdb", "-D", data().string(), "-U", kUser, "--pwfile=" + pwfile.string(),
         "--auth-local=trust", "--auth-host=scram-sha-256", "--no-sync", "--no-instructions", "-E", "UTF8",
         "--locale=C.UTF-8"},
        "initdb");
    std::filesystem::remove(pwfile);
    // libpq reads only a password file that nobody else can read.
    passfile_ = folder_ / "pgpass";
    Start();
  }
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;
  ~PostgresCluster() {
    if (running_) Ctl({"-m", "immediate", "stop"}, false);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // Starts the server (again) on a free port; the password file follows it.
  void Start() {
    for (int attempt = 0;; ++attempt) {
      port_ = FreePort();
      const std::string opts = "-p " + std::to_string(port_) + " -k " + folder_.string() +
                               " -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off"
                               " -c shared_buffers=16MB -c max_connections=60" +
                               (settings_.empty() ? "" : " " + settings_);
      if (Ctl({"-w", "-t", "60", "-l", (folder_ / "server.log").string(), "-o", opts, "start"}, attempt >= 2))
        break;
    }
    running_ = true;
    WritePassFile(password_);
  }
  // Stops the server as a crash would (no shutdown checkpoint, clients cut
  // off at once), or the orderly way.
  void Stop(bool immediate = true) {
    Ctl({"-w", "-m", immediate ? "immediate" : "fast", "stop"}, true);
    running_ = false;
  }

  int port() const { return port_; }
  const std::filesystem::path& folder() const { return folder_; }
  const std::string& password() const { return password_; }
  // A password file (mode 0600) with the role's password for this server;
  // WritePassFile puts another password in it.
  const std::filesystem::path& passfile() const { return passfile_; }
  void WritePassFile(const std::string& password) const {
    std::ofstream(passfile_) << "127.0.0.1:" << port_ << ":*:" << kUser << ":" << password << "\n";
    chmod(passfile_.c_str(), 0600);
  }
  // The connection string of `db` on this server, without a password.
  std::string Uri(const std::string& db) const {
    return std::string("postgresql://") + kUser + "@127.0.0.1:" + std::to_string(port_) + "/" + db;
  }
  // Makes a database of its own for a test (through the socket, which
  // trusts the server's own user).
  std::string CreateDatabase(const std::string& name) const {
    Run({std::string(kBin) + "/createdb", "-h", folder_.string(), "-p", std::to_string(port_), "-U", kUser, name},
        "createdb");
    return name;
  }

 private:
  std::filesystem::path data() const { return folder_ / "data"; }

  void Chown(const std::filesystem::path& p) const {
    if (runAs_ && chown(p.c_str(), uid_, gid_) != 0) throw std::runtime_error("chown " + p.string());
  }

  static int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      if (s >= 0) close(s);
      throw std::runtime_error("no free port");
    }
    close(s);
    return ntohs(a.sin_port);
  }

  bool Ctl(std::vector<std::string> args, bool mustSucceed) const {
    args.insert(args.begin(), {std::string(kBin) + "/pg_ctl", "-D", data().string()});
    return Run(args, "pg_ctl", mustSucceed);
  }

  // Runs `argv` as the server's user, its output kept in the folder; throws
  // with that output when it fails and `mustSucceed`.
  bool Run(std::vector<std::string> argv, const std::string& what, bool mustSucceed = true) const {
    if (runAs_) argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
    const auto out = folder_ / (what + ".out");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      execv(a[0], a.data());
      _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok && mustSucceed) {
      std::ifstream in(out);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::ifstream log(folder_ / "server.log");
      std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
      throw std::runtime_error(what + " failed: " + text + "\nserver log:\n" + logText);
    }
    return ok;
  }

  std::filesystem::path folder_, passfile_;
  std::string settings_;
  std::string password_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool runAs_ = false;
  bool running_ = false;
  int port_ = 0;
};

}  // namespace kx410::test
