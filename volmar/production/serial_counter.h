// The serial number counter of one project's memory on this machine: the
// number the next device gets, kept in the user's state folder so that
// every run of the program, also two at once, takes numbers from one place
// and never hands out a number twice.
//
// A run reserves its number before it touches the chip: Reserve() writes
// the next number durably and notes the reservation in the counter's
// journal before it returns. After the run Commit() notes whether the
// number went into a good device. A run killed between the two leaves a gap
// in the numbers, never a repeat.
//
// The counter lies in <state>/counters/<key>.ini (a person can read what it
// counts for), beside <key>.journal (one line per event) and <key>.lock. Its
// key is the project file's canonical path and the memory, so the same
// project reaches the same counter however it is named.
//
// Every failure is a ProductionError naming the file and the reason; a
// counter that cannot be read, does not parse or holds impossible values is
// never replaced by one made afresh from the image.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "volmar/production/production_files.h"

namespace volmar {

enum class CounterMemory { Flash, Eeprom };

// What the counter holds.
struct CounterState {
  std::filesystem::path project;  // canonical path of the project file
  CounterMemory memory = CounterMemory::Flash;
  int address = 0;  // the counter's last byte: the number is big-endian and ends here
  int width = 1;    // bytes, 1..4
  std::uint64_t next = 0;
  std::optional<std::uint64_t> highestUsed;  // the highest number a good device got
};

struct CounterOptions {
  std::filesystem::path stateFolder;                // empty: VolmarStateFolder()
  std::chrono::milliseconds lockWait{5000};         // how long another holder of the lock is waited for
};

class SerialCounter {
 public:
  enum class Outcome { Used, Failed };
  enum class Repeat { Refuse, Allow };
  enum class SetNextResult { Done, WouldRepeat };

  // The highest address a counter may end at: the largest memory of a chip.
  static constexpr int kMaxAddress = 0xFFFFFF;

  // The counter of `project`'s `memory`, made on first use from the number
  // `image` holds at `address`. An existing counter keeps its numbers; when
  // the project now puts the number at another address, the counter moves
  // there (an error when its next number does not fit the new width).
  static SerialCounter Open(const std::filesystem::path& project, CounterMemory memory, int address,
                            std::span<const std::uint8_t> image, const CounterOptions& options = {});

  // What the counter of `project`'s `memory` holds, without making it or
  // waiting for its lock; nullopt when it was never made. An error when it
  // cannot be read or does not parse.
  static std::optional<CounterState> Find(const std::filesystem::path& project, CounterMemory memory,
                                          const CounterOptions& options = {});

  // The next number, taken for one device: written as used up and noted in
  // the journal before it is returned. An error when the lock is held for
  // longer than the wait, when the counter cannot be read or written, or
  // when every number the width holds has been handed out.
  std::uint64_t Reserve();
  // Notes what became of a reserved number; a used one raises the highest
  // number used. An error for a number never reserved.
  void Commit(std::uint64_t number, Outcome outcome);
  // Makes `next` the next number. Nothing is changed, and WouldRepeat
  // returned, when `next` is not above the highest number used, unless the
  // operator agreed to repeat numbers (Repeat::Allow). An error when `next`
  // does not fit the counter's width.
  SetNextResult SetNext(std::uint64_t next, Repeat repeat = Repeat::Refuse);
  // What the counter holds now, for the window.
  CounterState Peek() const;

  const std::filesystem::path& FilePath() const { return file_; }
  const std::filesystem::path& JournalPath() const { return journal_; }
  const std::filesystem::path& LockPath() const { return lock_; }

  // The width of a counter that ends at `address`: up to four bytes, fewer
  // where the memory starts sooner.
  static int WidthAt(int address);
  // The largest number `width` bytes hold.
  static std::uint64_t Largest(int width);
  // The big-endian number of `width` bytes ending at `address`.
  static std::uint64_t ValueInImage(std::span<const std::uint8_t> image, int address, int width);
  // Puts `number` big-endian into the `width` bytes ending at `address`.
  static void PutIntoImage(std::span<std::uint8_t> image, int address, int width, std::uint64_t number);

 private:
  class Lock;
  SerialCounter() = default;
  // The counter's files, named from the project's canonical path and the memory.
  static SerialCounter Named(const std::filesystem::path& project, CounterMemory memory,
                             const CounterOptions& options);
  CounterState Load() const;
  void Save(const CounterState& state) const;
  void Note(const std::string& event) const;

  std::filesystem::path project_;
  CounterMemory memory_ = CounterMemory::Flash;
  std::filesystem::path file_;
  std::filesystem::path journal_;
  std::filesystem::path lock_;
  std::chrono::milliseconds lockWait_{5000};
};

// "Flash" or "EEPROM", as the counter file names the memory.
const char* MemoryName(CounterMemory memory);

}  // namespace volmar
