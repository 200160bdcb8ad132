// The scratch world of the production tests: a home and a state folder of
// the test's own (HOME and XDG_STATE_HOME point there while it runs), a
// project file, and child processes that run a job and report back.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/child_process.h"

namespace volmar::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder, sorted.
inline std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    names.push_back(entry->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ProductionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("production_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "work");
    Keep("XDG_STATE_HOME", (dir_ / "state").string());
    Keep("HOME", (dir_ / "home").string());
    project_ = dir_ / "work" / "station.qb2";
    WriteFile(project_, "[Options]\nAutoIncrementFlash=1\n");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    for (fs::recursive_directory_iterator entry(dir_, ignored), end; !ignored && entry != end;
         entry.increment(ignored))
      if (entry->is_directory()) fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }
  // Sets an environment variable for the test; empty `value` removes it.
  void Keep(const std::string& name, const std::string& value) {
    if (saved_.end() == std::find_if(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == name; })) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    if (value.empty()) ::unsetenv(name.c_str());
    else ::setenv(name.c_str(), value.c_str(), 1);
  }
  fs::path StateFolder() const { return dir_ / "state" / "volmar"; }

  fs::path dir_;
  fs::path project_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The user a test run by root turns into, to lose root's right to write anywhere.
constexpr uid_t kNobody = 65534;

// Gives `path` and everything under it to the user RunAsPlainUser runs as.
inline void GiveToPlainUser(const fs::path& path) {
  if (::geteuid() != 0) return;
  std::error_code error;
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
  for (fs::recursive_directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error))
    ASSERT_EQ(::lchown(entry->path().c_str(), kNobody, kNobody), 0) << entry->path();
}

// Runs `job` in a child process, as a user without root's right to write
// anywhere when the tests run as root; what the job returns, or what went
// wrong in running it.
inline std::string RunAsPlainUser(const std::function<std::string()>& job) {
  return common::testing::RunInChild([&]() -> std::string {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      return "could not become a plain user";
    return job();
  });
}

// Starts `count` children that wait at a gate and then run `job(index)`
// all at once; they exit 0 when the job returned. The exit statuses, in
// order, once all have ended.
inline std::vector<int> RunAtOnce(int count, const std::function<void(int)>& job) {
  int gate[2];
  if (::pipe(gate) != 0) return {};
  std::vector<pid_t> children;
  for (int index = 0; index < count; ++index) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      char go;
      while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
      }
      try {
        job(index);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "child %d: %s\n", index, error.what());
        ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // every child reads the end of the pipe and goes
  std::vector<int> statuses;
  for (const pid_t pid : children) {
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    statuses.push_back(pid < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  return statuses;
}

}  // namespace volmar::testing
