#include "volmar/production/serial_counter.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/killed_writer.h"
#include "volmar/production/production_log.h"
#include "volmar/production/tests/production_test_support.h"

namespace volmar {
namespace {

namespace fs = std::filesystem;
using namespace volmar::testing;
using ::testing::HasSubstr;

constexpr int kAddress = 0x1FFF;

// An 8 KB Flash image whose last four bytes hold `value` big-endian.
std::vector<std::uint8_t> ImageHolding(std::uint32_t value) {
  std::vector<std::uint8_t> image(0x2000, 0xFF);
  for (int i = 0; i < 4; ++i) image[0x1FFF - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  return image;
}

// The journal's events without their times.
std::vector<std::string> Events(const fs::path& journal) {
  std::vector<std::string> events;
  std::istringstream lines(ReadFile(journal));
  for (std::string line; std::getline(lines, line);)
    events.push_back(line.find(' ') == std::string::npos ? "(no time) " + line : line.substr(line.find(' ') + 1));
  return events;
}

class SerialCounterTest : public ProductionTest {};

TEST_F(SerialCounterTest, StateFolderFollowsXdgThenHomeThenThePasswordDatabase) {
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  struct Case {
    std::string xdg, home;
    fs::path folder;
  };
  const Case cases[] = {
      {"/srv/state", "/home/op", "/srv/state/volmar"},
      {"", "/home/op", "/home/op/.local/state/volmar"},
      {"", "", fs::path(user->pw_dir) / ".local/state/volmar"},
  };
  for (const Case& c : cases) {
    Keep("XDG_STATE_HOME", c.xdg);
    Keep("HOME", c.home);
    EXPECT_EQ(VolmarStateFolder(), c.folder) << "XDG_STATE_HOME=" << c.xdg << " HOME=" << c.home;
  }
}

// The first counter of a project starts from the number its image holds;
// from then on every number is taken once, and the journal tells the story.
TEST_F(SerialCounterTest, StartsFromTheImageAndHandsOutEachNumberOnce) {
  SerialCounter counter = SerialCounter::Open(project_, CounterMemory::Flash, kAddress, ImageHolding(1000));
  EXPECT_EQ(counter.FilePath().parent_path(), StateFolder() / "counters");
  CounterState state = counter.Peek();
  EXPECT_EQ(state.next, 1000u);
  EXPECT_EQ(state.address, kAddress);
  EXPECT_EQ(state.width, 4);
  EXPECT_EQ(state.highestUsed, std::nullopt);
  // A person can see what the file counts for.
  const std::string text = ReadFile(counter.FilePath());
  EXPECT_THAT(text, HasSubstr("Project=\"" + fs::canonical(project_).string() + "\""));
  EXPECT_THAT(text, HasSubstr("Memory=Flash"));

  EXPECT_EQ(counter.Reserve(), 1000u);
  counter.Commit(1000, SerialCounter::Outcome::Used);
  EXPECT_EQ(counter.Reserve(), 1001u);
  counter.Commit(1001, SerialCounter::Outcome::Failed);
  EXPECT_EQ(counter.Reserve(), 1002u);  // a run that never came back

  // Another run of the program, with an image that still holds the old
  // number, goes on where the counter stands.
  SerialCounter again = SerialCounter::Open(project_, CounterMemory::Flash, kAddress, ImageHolding(1000));
  EXPECT_EQ(again.FilePath(), counter.FilePath());
  EXPECT_EQ(again.Reserve(), 1003u);
  state = again.Peek();
  EXPECT_EQ(state.next, 1004u);
  EXPECT_EQ(state.highestUsed, 1000u);
  EXPECT_EQ(Events(counter.JournalPath()),
            (std::vector<std::string>{"made from the image: next 1000 at 0x1FFC..0x1FFF", "reserved 1000", "used 1000",
                                      "reserved 1001", "failed 1001", "reserved 1002", "reserved 1003"}));
}

// The same project file however it is named reaches one counter; its other
// memory and another project have their own.
TEST_F(SerialCounterTest, OneCounterForEachProjectAndMemory) {
  const auto image = ImageHolding(7);
  const fs::path path = SerialCounter::Open(project_, CounterMemory::Flash, kAddress, image).FilePath();
  fs::create_directory_symlink(dir_ / "work", dir_ / "link");
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  const fs::path sameNames[] = {"work/station.qb2", "work/../work/./station.qb2", "link/station.qb2"};
  for (const fs::path& name : sameNames)
    EXPECT_EQ(SerialCounter::Open(name, CounterMemory::Flash, kAddress, image).FilePath(), path) << name;
  fs::current_path(previous);
  WriteFile(dir_ / "work" / "other.qb2", "");
  EXPECT_NE(SerialCounter::Open(project_, CounterMemory::Eeprom, kAddress, image).FilePath(), path);
  EXPECT_NE(SerialCounter::Open(dir_ / "work" / "other.qb2", CounterMemory::Flash, kAddress, image).FilePath(), path);
}

// Setting the next number at or below one a good device already got would
// repeat numbers: it is reported and only done once the operator agreed.
TEST_F(SerialCounterTest, SetNextAtOrBelowAUsedNumberIsReported) {
  SerialCounter counter = SerialCounter::Open(project_, CounterMemory::Flash, kAddress, ImageHolding(100));
  for (int i = 0; i < 3; ++i) counter.Commit(counter.Reserve(), SerialCounter::Outcome::Used);
  const std::string before = ReadFile(counter.FilePath());
  for (const std::uint64_t next : {0u, 50u, 102u}) {
    EXPECT_EQ(counter.SetNext(next), SerialCounter::SetNextResult::WouldRepeat) << next;
    EXPECT_EQ(ReadFile(counter.FilePath()), before) << next;
  }
  EXPECT_EQ(counter.SetNext(5000), SerialCounter::SetNextResult::Done);
  EXPECT_EQ(counter.Reserve(), 5000u);
  EXPECT_EQ(counter.SetNext(101, SerialCounter::Repeat::Allow), SerialCounter::SetNextResult::Done);
  EXPECT_EQ(counter.Peek().next, 101u);
  EXPECT_EQ(counter.Peek().highestUsed, 102u);
  EXPECT_THROW(counter.SetNext(0x100000000ull), ProductionError);
}

// A counter of fewer bytes (near the start of the memory) stops when its
// numbers are used up instead of starting again at zero.
TEST_F(SerialCounterTest, ANarrowCounterRunsOutInsteadOfWrapping) {
  const std::vector<std::uint8_t> image = {0xFE, 0x00, 0x00};
  SerialCounter counter = SerialCounter::Open(project_, CounterMemory::Eeprom, 0, image);
  EXPECT_EQ(counter.Peek().width, 1);
  EXPECT_EQ(counter.Reserve(), 254u);
  EXPECT_EQ(counter.Reserve(), 255u);
  const std::string before = ReadFile(counter.FilePath());
  try {
    counter.Reserve();
    ADD_FAILURE() << "a number beyond one byte was handed out";
  } catch (const ProductionError& error) {
    EXPECT_THAT(error.what(), HasSubstr("has no number left"));
    EXPECT_THAT(error.what(), HasSubstr(counter.FilePath().string()));
  }
  EXPECT_EQ(ReadFile(counter.FilePath()), before);
}

// A project that now puts its number elsewhere keeps its numbers; a place
// too narrow for them is refused.
TEST_F(SerialCounterTest, AMovedAddressKeepsTheNumbers) {
  SerialCounter::Open(project_, CounterMemory::Flash, kAddress, ImageHolding(70000)).Reserve();
  const CounterState moved =
      SerialCounter::Open(project_, CounterMemory::Flash, 0x0FFF, ImageHolding(1)).Peek();
  EXPECT_EQ(moved.address, 0x0FFF);
  EXPECT_EQ(moved.next, 70001u);
  EXPECT_THROW(SerialCounter::Open(project_, CounterMemory::Flash, 1, ImageHolding(1)), ProductionError);
  EXPECT_EQ(SerialCounter::Open(project_, CounterMemory::Flash, 0x0FFF, ImageHolding(1)).Peek().next, 70001u);
}

TEST(SerialCounterImage, NumbersAreBigEndianAndEndAtTheAddress) {
  struct Case {
    int address;
    int width;
    std::uint64_t number;
    std::vector<std::uint8_t> image;  // 6 bytes of 0xAA with the number put in
  };
  const Case cases[] = {
      {0, 1, 0x2A, {0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {1, 2, 0x0102, {0x01, 0x02, 0xAA, 0xAA, 0xAA, 0xAA}},
      {2, 3, 0x010203, {0x01, 0x02, 0x03, 0xAA, 0xAA, 0xAA}},
      {5, 4, 0x01020304, {0xAA, 0xAA, 0x01, 0x02, 0x03, 0x04}},
      {4, 4, 0xFFFFFFFF, {0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SerialCounter::WidthAt(c.address), c.width) << c.address;
    std::vector<std::uint8_t> image(6, 0xAA);
    SerialCounter::PutIntoImage(image, c.address, c.width, c.number);
    EXPECT_EQ(image, c.image) << c.address;
    EXPECT_EQ(SerialCounter::ValueInImage(image, c.address, c.width), c.number) << c.address;
  }
  std::vector<std::uint8_t> image(6, 0xAA);
  EXPECT_THROW(SerialCounter::ValueInImage(image, 6, 4), ProductionError);    // beyond the image
  EXPECT_THROW(SerialCounter::PutIntoImage(image, 0, 1, 256), ProductionError);  // wider than a byte
  EXPECT_EQ(image, std::vector<std::uint8_t>(6, 0xAA));
}

// Two programs on one counter at once: every number goes to one of them,
// and none is skipped.
TEST_F(SerialCounterTest, TwoProcessesReservingAtOnceNeverShareANumber) {
  constexpr int kEach = 300;
  // A loaded machine may keep the other process from its turn for long.
  const CounterOptions patient{{}, std::chrono::minutes(2)};
  SerialCounter counter = SerialCounter::Open(project_, CounterMemory::Flash, kAddress, ImageHolding(5000), patient);
  void* shared = ::mmap(nullptr, 2 * kEach * sizeof(std::uint64_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* numbers = static_cast<std::uint64_t*>(shared);
  const std::vector<int> statuses = RunAtOnce(2, [&](int child) {
    for (int i = 0; i < kEach; ++i) {
      const std::uint64_t number = counter.Reserve();
      numbers[child * kEach + i] = number;
      counter.Commit(number, SerialCounter::Outcome::Used);
    }
  });
  EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
  std::vector<std::uint64_t> all(numbers, numbers + 2 * kEach);
  ::munmap(shared, 2 * kEach * sizeof(std::uint64_t));
  std::sort(all.begin(), all.end());
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], 5000 + i) << "at " << i;
  const CounterState state = counter.Peek();
  EXPECT_EQ(state.next, 5000u + 2 * kEach);
  EXPECT_EQ(state.highestUsed, 5000u + 2 * kEach - 1);
  // The journal holds a whole line for each event, each number reserved once.
  std::set<std::string> reserved;
  int used = 0;
  for (const std::string& event : Events(counter.JournalPath())) {
    if (event.rfind("reserved ", 0) == 0) EXPECT_TRUE(reserved.insert(event).second) << event;
    else if (event.rfind("used ", 0) == 0) ++used;
    else EXPECT_THAT(event, HasSubstr("made from the image")) << event;
  }
  EXPECT_EQ(reserved.size(), 2u * kEach);
  EXPECT_EQ(used, 2 * kEach);
}

// Runs killed at random moments while they reserve and commit numbers,
// over and over: after each kill the counter reads, and every number a run
// was given lies below the next number, so no number is ever given twice.
TEST_F(SerialCounterTest, KilledRunsNeverRepeatANumber) {
  using std::chrono::microseconds;
  SerialCounter counter = SerialCounter::Open(project_, CounterMemory::Flash, kAddress, ImageHolding(1));
  struct Shared {
    std::atomic<long> count;
    std::uint64_t numbers[1 << 16];
  };
  void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* shared = new (memory) Shared{};
  std::set<std::uint64_t> given;
  microseconds spread = common::testing::KillSpread([&](int) { given.insert(counter.Reserve()); });
  constexpr microseconds kWidest{2'000'000};
  std::mt19937 random(23);
  std::uint64_t lastNext = counter.Peek().next;
  int afterAReservation = 0;
  int inARow = 0;  // kills in a row that fell before the first reservation
  for (int kill = 0; kill < 100; ++kill) {
    shared->count = 0;
    const microseconds pause(std::uniform_int_distribution<long long>(0, spread.count())(random));
    const common::testing::KilledChild killed =
        common::testing::KillChildAfter(pause, [&](std::atomic<long>& steps) {
          for (;; ++steps) {
            const std::uint64_t number = counter.Reserve();
            const long at = shared->count.load();
            if (at < static_cast<long>(std::size(shared->numbers))) shared->numbers[at] = number;
            shared->count = at + 1;
            counter.Commit(number, SerialCounter::Outcome::Used);
          }
        });
    ASSERT_FALSE(killed.fault) << *killed.fault << " (kill " << kill << ")";
    CounterState state;
    ASSERT_NO_THROW(state = counter.Peek()) << "after kill " << kill;
    ASSERT_GE(state.next, lastNext) << "after kill " << kill;
    lastNext = state.next;
    const long count = std::min<long>(shared->count.load(), static_cast<long>(std::size(shared->numbers)));
    for (long i = 0; i < count; ++i) {
      ASSERT_LT(shared->numbers[i], state.next) << "after kill " << kill;
      ASSERT_TRUE(given.insert(shared->numbers[i]).second)
          << shared->numbers[i] << " was given twice (kill " << kill << ")";
    }
    afterAReservation += count > 0;
    inARow = count > 0 ? 0 : inARow + 1;
    if (inARow >= 3 && spread < kWidest) {
      spread = std::min(kWidest, 2 * spread);
      inARow = 0;
    }
  }
  ::munmap(memory, sizeof(Shared));
  std::cout << given.size() << " numbers given; " << afterAReservation << " of 100 kills after a reservation\n";
  EXPECT_GT(afterAReservation, 0);
  // The next run finds the counter whole and nothing a killed save left.
  SerialCounter next = SerialCounter::Open(project_, CounterMemory::Flash, kAddress, ImageHolding(1));
  EXPECT_FALSE(given.count(next.Reserve()));
  const std::string key = counter.FilePath().stem().string();
  EXPECT_EQ(Listing(counter.FilePath().parent_path()),
            (std::vector<std::string>{key + ".ini", key + ".journal", key + ".lock"}));
}

// A counter file that cannot be read or holds what no counter holds stops
// the run with the file and the reason, and is left for a person to look
// at: never made afresh from the image.
TEST_F(SerialCounterTest, ADamagedCounterIsReportedAndKept) {
  SerialCounter counter = SerialCounter::Open(project_, CounterMemory::Flash, kAddress, ImageHolding(42));
  const std::string good = ReadFile(counter.FilePath());
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    std::string name;
    std::optional<std::string> text;  // nullopt: a folder in its place
    std::string reason;
  };
  const Case cases[] = {
      {"empty", "", "is damaged: it has no Project"},
      {"not an INI file", "\x7f" "ELF\x02\x01\x01", "is damaged: it has no Project"},
      {"no next number", with("Next=42\n", ""), "is damaged: it has no Next"},
      {"next not a number", with("Next=42", "Next=4x2"), "Next \"4x2\" is not a number"},
      {"negative next", with("Next=42", "Next=-1"), "Next \"-1\" is not a number"},
      {"next beyond four bytes", with("Next=42", "Next=4294967297"), "does not fit 4 bytes"},
      {"impossible width", with("Width=4", "Width=7"), "Width 7 does not suit Address 8191"},
      {"unknown memory", with("Memory=Flash", "Memory=RAM"), "Memory \"RAM\" is neither"},
      {"another memory", with("Memory=Flash", "Memory=EEPROM"), "counts for the EEPROM of"},
      {"highest beyond four bytes", with("HighestUsed=", "HighestUsed=99999999999"), "HighestUsed 99999999999"},
      {"a folder in its place", std::nullopt, "cannot be read: not a regular file"},
  };
  const std::string journal = ReadFile(counter.JournalPath());
  for (const Case& c : cases) {
    fs::remove_all(counter.FilePath());
    if (c.text) WriteFile(counter.FilePath(), *c.text);
    else fs::create_directory(counter.FilePath());
    const auto expectRefused = [&](const char* what, const std::function<void()>& action) {
      try {
        action();
        ADD_FAILURE() << c.name << ": " << what << " went through";
      } catch (const ProductionError& error) {
        EXPECT_THAT(error.what(), HasSubstr(counter.FilePath().string())) << c.name << ": " << what;
        EXPECT_THAT(error.what(), HasSubstr(c.reason)) << c.name << ": " << what;
      }
    };
    expectRefused("Reserve", [&] { counter.Reserve(); });
    expectRefused("Peek", [&] { counter.Peek(); });
    expectRefused("Open", [&] { SerialCounter::Open(project_, CounterMemory::Flash, kAddress, ImageHolding(42)); });
    if (c.text) EXPECT_EQ(ReadFile(counter.FilePath()), *c.text) << c.name;
    else EXPECT_TRUE(fs::is_directory(counter.FilePath())) << c.name;
    EXPECT_EQ(ReadFile(counter.JournalPath()), journal) << c.name;
  }
}

// Another program holding the counter's lock for longer than the wait: a
// clear error naming the files, and the counter as it was.
TEST_F(SerialCounterTest, ALockHeldTooLongIsReportedAndChangesNothing) {
  const CounterOptions brief{{}, std::chrono::milliseconds(300)};
  SerialCounter counter = SerialCounter::Open(project_, CounterMemory::Flash, kAddress, ImageHolding(9), brief);
  const std::string before = ReadFile(counter.FilePath());
  const std::string journal = ReadFile(counter.JournalPath());
  int held[2], release[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Only the parent keeps the release pipe's writing end: its close is
    // what lets this child go.
    ::close(release[1]);
    const int fd = ::open(counter.LockPath().c_str(), O_RDWR);
    const char done = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    if (::write(held[1], &done, 1) != 1) ::_exit(1);
    char go;
    while (::read(release[0], &go, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(release[0]);
  ::close(held[1]);
  char done = 0;
  ASSERT_EQ(::read(held[0], &done, 1), 1);
  ::close(held[0]);
  ASSERT_EQ(done, 'y');
  try {
    counter.Reserve();
    ADD_FAILURE() << "a number was reserved past the lock";
  } catch (const ProductionError& error) {
    EXPECT_THAT(error.what(), HasSubstr("is locked for too long"));
    EXPECT_THAT(error.what(), HasSubstr(counter.FilePath().string()));
    EXPECT_THAT(error.what(), HasSubstr(counter.LockPath().string()));
  }
  EXPECT_EQ(ReadFile(counter.FilePath()), before);
  EXPECT_EQ(ReadFile(counter.JournalPath()), journal);
  ::close(release[1]);
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_EQ(counter.Reserve(), 9u);  // the lock given up, the counter goes on
}

// A state folder that takes no writes: the run is told where and why, and
// nothing there changes.
TEST_F(SerialCounterTest, AnUnwritableStateFolderIsReportedAndChangesNothing) {
  SerialCounter counter = SerialCounter::Open(project_, CounterMemory::Flash, kAddress, ImageHolding(9));
  const fs::path counters = counter.FilePath().parent_path();
  const ProductionLog log;
  struct Case {
    std::string name;
    bool fromScratch;  // no state folder yet: the folder above it takes no writes
    std::function<void()> action;
    std::string says;  // the file or folder the error names
  };
  const Case cases[] = {
      {"reserve", false, [&] { counter.Reserve(); }, counter.FilePath().string() + " cannot be written"},
      {"commit", false, [&] { counter.Commit(9, SerialCounter::Outcome::Used); },
       counter.FilePath().string() + " cannot be written"},
      {"new counter", true,
       [&] { SerialCounter::Open(project_, CounterMemory::Flash, kAddress, ImageHolding(9)); },
       "The folder " + counters.string() + " cannot be made"},
      {"log prepare", false, [&] { log.Prepare(); }, log.Path().string() + " cannot be written"},
      {"log append", false, [&] { log.Append(ProductionRecord::Begin(project_)); },
       log.Path().string() + " cannot be written"},
  };
  for (const Case& c : cases) {
    fs::remove_all(StateFolder());
    if (!c.fromScratch) SerialCounter::Open(project_, CounterMemory::Flash, kAddress, ImageHolding(9));
    const fs::path readOnly = c.fromScratch ? StateFolder().parent_path() : StateFolder();
    GiveToPlainUser(dir_);
    const std::string file = ReadFile(counter.FilePath());
    const std::string journal = ReadFile(counter.JournalPath());
    const std::vector<std::vector<std::string>> before{Listing(StateFolder()), Listing(counters)};
    const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(readOnly, writable, fs::perm_options::remove);
    if (!c.fromScratch) fs::permissions(counters, writable, fs::perm_options::remove);
    const std::string said = RunAsPlainUser([&]() -> std::string {
      try {
        c.action();
      } catch (const ProductionError& error) {
        return error.what();
      }
      return "no error";
    });
    fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
    if (!c.fromScratch) fs::permissions(counters, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_THAT(said, HasSubstr(c.says)) << c.name;
    EXPECT_THAT(said, HasSubstr("Permission denied")) << c.name;
    EXPECT_EQ(ReadFile(counter.FilePath()), file) << c.name;
    EXPECT_EQ(ReadFile(counter.JournalPath()), journal) << c.name;
    EXPECT_EQ((std::vector<std::vector<std::string>>{Listing(StateFolder()), Listing(counters)}), before) << c.name;
  }
}

}  // namespace
}  // namespace volmar
