/*
 * Keeps one serial number counter per project file and memory in an INI file under the state
 * folder, guarded by an flock on a sibling lock file and traced by an append-only journal. Named
 * derives all three paths from a SHA-256 of the canonical project path and the memory name. Open
 * makes the counter from the number already in the image, or moves it to a new address. Reserve,
 * Commit and SetNext each take the lock, Load and check the file, Save it whole and then append a
 * journal line, in that order, while Find and Peek read without the lock. ValueInImage and
 * PutIntoImage move the big-endian number between the counter and an image buffer, each bounded by
 * CheckPlace.
 */
#include "volmar/production/serial_counter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <system_error>
#include <thread>

#include "common/checksums.h"
#include "common/ini_file.h"
#include "common/outside_file.h"

namespace volmar {

namespace fs = std::filesystem;

namespace {

// The only section of the counter file: Format writes every key into it and Parse looks every key
// up in it.
constexpr char kSection[] = "Counter";

// Upper-case hex with a 0x prefix, as in 8188 -> "0x1FFC"; 24 bytes hold "0x", 16 digits and the
// terminator.
std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The start of every error message here, so each one names the counter's file.
std::string Describe(const fs::path& file) { return "The serial number counter " + file.string(); }

// Only a run of decimal digits filling the whole text is a number: empty text, a leading sign or
// space, trailing characters ("12a") or a value beyond 64 bits give nullopt.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The bytes of a counter as a range of addresses, "0x1FFC..0x1FFF".
std::string Span(int address, int width) {
  // Width 1 is a single address; address 0x1FFF with width 4 gives "0x1FFC..0x1FFF".
  return width == 1 ? Hex(static_cast<std::uint64_t>(address))
                    : Hex(static_cast<std::uint64_t>(address - width + 1)) + ".." +
                          Hex(static_cast<std::uint64_t>(address));
}

// The width must be 1..4, the first byte (address - width + 1) must not fall below 0 and the last
// byte must lie inside the image; address 1 with width 4 throws, and a negative address is shown
// as 0.
void CheckPlace(std::size_t imageSize, int address, int width) {
  if (width < 1 || width > 4 || address < width - 1)
    throw ProductionError("A serial number of " + std::to_string(width) + " bytes cannot end at address " +
                          Hex(static_cast<std::uint64_t>(address < 0 ? 0 : address)));
  if (static_cast<std::size_t>(address) >= imageSize)
    throw ProductionError("The serial number at " + Span(address, width) + " lies beyond the image of " +
                          std::to_string(imageSize) + " bytes");
}

// The header lines start with ';' so they read as INI comments for a person; the values follow in
// the one section.
std::string Format(const CounterState& state) {
  std::string text;
  text += "; Serial numbers Volmar writes into the " + std::string(MemoryName(state.memory)) + " of\n";
  text += "; " + state.project.string() + ",\n";
  text += "; big-endian in the " + std::to_string(state.width) + " byte" + (state.width == 1 ? "" : "s") +
          " at " + Span(state.address, state.width) + ". Next is the number the next device gets.\n";
  text += "; Set it from Volmar: an edit here while a run reserves a number is lost.\n";
  text += "[" + std::string(kSection) + "]\n";
  // Named refuses paths with a line break, so the path always stays on this one line.
  text += "Project=\"" + state.project.string() + "\"\n";
  text += "Memory=" + std::string(MemoryName(state.memory)) + "\n";
  text += "Address=" + std::to_string(state.address) + "\n";
  text += "Width=" + std::to_string(state.width) + "\n";
  text += "Next=" + std::to_string(state.next) + "\n";
  // No highest number used is written as an empty value, which Parse reads back as none.
  text += "HighestUsed=" + (state.highestUsed ? std::to_string(*state.highestUsed) : std::string()) + "\n";
  return text;
}

// The counter file's values, each checked; the first thing wrong is thrown.
CounterState Parse(const common::IniFile& ini) {
  // Every message for a bad value starts with the file and "is damaged", so it is never mistaken
  // for a counter that is merely missing.
  const std::string damaged = Describe(ini.Path()) + " is damaged: ";
  // A missing key throws at once; the first fault found is the one reported.
  auto text = [&](const char* key) {
    const std::optional<std::string> value = ini.Find(kSection, key);
    if (!value) throw ProductionError(damaged + "it has no " + key + " in [" + kSection + "]");
    return *value;
  };
  auto number = [&](const char* key) {
    const std::string value = text(key);
    const std::optional<std::uint64_t> parsed = ParseNumber(value);
    if (!parsed) throw ProductionError(damaged + key + " \"" + value + "\" is not a number");
    return *parsed;
  };
  CounterState state;
  state.project = text("Project");
  if (state.project.empty()) throw ProductionError(damaged + "it names no project");
  const std::string memory = text("Memory");
  // Only the exact names MemoryName writes are accepted.
  if (memory == MemoryName(CounterMemory::Flash)) state.memory = CounterMemory::Flash;
  else if (memory == MemoryName(CounterMemory::Eeprom)) state.memory = CounterMemory::Eeprom;
  else throw ProductionError(damaged + "Memory \"" + memory + "\" is neither Flash nor EEPROM");
  const std::uint64_t address = number("Address");
  // Bounded before the narrowing to int below, so a huge value cannot wrap.
  if (address > static_cast<std::uint64_t>(SerialCounter::kMaxAddress))
    throw ProductionError(damaged + "Address " + std::to_string(address) + " lies beyond any memory");
  state.address = static_cast<int>(address);
  const std::uint64_t width = number("Width");
  // The width is not free: it must equal what the address allows, e.g. Address 2 takes 3 bytes and
  // Address 5 takes 4.
  if (width != static_cast<std::uint64_t>(SerialCounter::WidthAt(state.address)))
    throw ProductionError(damaged + "Width " + std::to_string(width) + " does not suit Address " +
                          std::to_string(address) + ", which takes " +
                          std::to_string(SerialCounter::WidthAt(state.address)));
  state.width = static_cast<int>(width);
  const std::uint64_t largest = SerialCounter::Largest(state.width);
  state.next = number("Next");
  // Largest + 1 is allowed and means every number was handed out; for 1 byte, Next 256 parses
  // (Reserve then refuses) while 257 is damaged.
  if (state.next > largest + 1)
    throw ProductionError(damaged + "Next " + std::to_string(state.next) + " does not fit " +
                          std::to_string(width) + " bytes");
  // The key must still be present; only its value may be empty.
  if (!text("HighestUsed").empty()) {
    state.highestUsed = number("HighestUsed");
    if (*state.highestUsed > largest)
      throw ProductionError(damaged + "HighestUsed " + std::to_string(*state.highestUsed) + " does not fit " +
                            std::to_string(width) + " bytes");
  }
  return state;
}

// Removes what writers killed during a save left beside the counter; only
// called under the lock, when no save can be on its way.
void RemoveStaleTemporaries(const fs::path& file) {
  // Matches "." + the counter's name + "." + exactly six characters, such as ".<key>.ini.XXXXXX";
  // nothing else in the folder is touched.
  const std::string prefix = "." + file.filename().string() + ".";
  std::error_code error;
  // A folder that cannot be listed ends the loop quietly, and a failed removal is ignored:
  // leftovers are tidied, never a reason to stop.
  for (fs::directory_iterator entry(file.parent_path(), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
      std::error_code ignored;
      fs::remove(entry->path(), ignored);
    }
  }
}

}  // namespace

// Any value other than Flash names EEPROM.
const char* MemoryName(CounterMemory memory) { return memory == CounterMemory::Flash ? "Flash" : "EEPROM"; }

// The counter's lock, held from construction to destruction. flock() is
// released by the kernel when its holder dies, so a killed run never leaves
// the counter locked.
class SerialCounter::Lock {
 public:
  Lock(const SerialCounter& counter) {
    // Made on first use with mode 0666 (less the umask) so other users' runs can lock it too.
    fd_ = ::open(counter.lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A lock file that exists is locked through a read-only descriptor too.
    if (fd_ < 0 && (errno == EACCES || errno == EROFS)) fd_ = ::open(counter.lock_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
      throw ProductionError(Describe(counter.file_) + " cannot be locked: its lock file " + counter.lock_.string() +
                            " cannot be opened: " + ErrnoText(errno));
    // The deadline is on the steady clock, so a change of the wall clock neither shortens nor
    // stretches the wait.
    const auto until = std::chrono::steady_clock::now() + counter.lockWait_;
    for (;;) {
      // Tried without blocking and retried every millisecond, so the wait can end at the deadline.
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      const int error = errno;
      // An interrupted call is tried again at once, without counting as a failure.
      if (error == EINTR) continue;
      // The descriptor is closed here because a constructor that throws never runs the destructor.
      if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) {
        ::close(fd_);
        if (error != EWOULDBLOCK)
          throw ProductionError(Describe(counter.file_) + " cannot be locked through " + counter.lock_.string() +
                                ": " + ErrnoText(error));
        // Shown in seconds with one decimal: 5000 ms gives "5.0 s", 1250 ms gives "1.2 s".
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(counter.lockWait_).count();
        throw ProductionError(Describe(counter.file_) + " is locked for too long: another program has held " +
                              counter.lock_.string() + " for more than " + std::to_string(waited / 1000) + "." +
                              std::to_string(waited % 1000 / 100) + " s");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Closing the only descriptor releases the flock.
  ~Lock() { ::close(fd_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  int fd_ = -1;
};

// Address 0 takes 1 byte, 1 takes 2, 2 takes 3, 3 and above take 4; a negative address takes 0.
int SerialCounter::WidthAt(int address) { return address < 0 ? 0 : address >= 3 ? 4 : address + 1; }

std::uint64_t SerialCounter::Largest(int width) {
  // Width 2 gives 0xFFFF; any width of 4 or more is capped at 0xFFFFFFFF and width 0 or less gives
  // 0.
  return width <= 0 ? 0 : width >= 4 ? 0xFFFFFFFFull : (1ull << (8 * width)) - 1;
}

std::uint64_t SerialCounter::ValueInImage(std::span<const std::uint8_t> image, int address, int width) {
  CheckPlace(image.size(), address, width);
  std::uint64_t value = 0;
  // Most significant byte first: bytes 00 00 01 02 ending at address 3 give 258.
  for (int at = address - width + 1; at <= address; ++at) value = value << 8 | image[static_cast<std::size_t>(at)];
  return value;
}

void SerialCounter::PutIntoImage(std::span<std::uint8_t> image, int address, int width, std::uint64_t number) {
  CheckPlace(image.size(), address, width);
  if (number > Largest(width))
    throw ProductionError("The serial number " + std::to_string(number) + " does not fit " + std::to_string(width) +
                          " bytes");
  // The lowest byte goes to `address` and each higher byte one below it: 258 with width 2 at 0x11
  // puts 0x02 at 0x11 and 0x01 at 0x10.
  for (int at = address; at > address - width; --at, number >>= 8)
    image[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(number & 0xFF);
}

SerialCounter SerialCounter::Named(const fs::path& project, CounterMemory memory, const CounterOptions& options) {
  std::error_code error;
  // Made absolute and then weakly canonical, so ".." and symlinks resolve even where the tail of
  // the path does not exist.
  fs::path canonical = fs::absolute(project, error);
  if (!error) canonical = fs::weakly_canonical(canonical, error);
  // An empty path is refused even when resolving it succeeded.
  if (error || project.empty())
    throw ProductionError("The project path \"" + project.string() + "\" cannot be resolved: " +
                          (error ? error.message() : "it is empty"));
  if (canonical.string().find_first_of("\r\n") != std::string::npos)
    throw ProductionError("The project path \"" + canonical.string() +
                          "\" holds a line break, which a serial number counter cannot name");

  SerialCounter counter;
  counter.project_ = canonical;
  counter.memory_ = memory;
  counter.lockWait_ = options.lockWait;
  const fs::path folder = (options.stateFolder.empty() ? VolmarStateFolder() : options.stateFolder) / "counters";
  // A newline separates the path from the memory name before hashing; the first 32 hex digits of
  // the SHA-256 name the .ini, .journal and .lock files alike.
  const std::string key = common::Sha256Hex(canonical.string() + '\n' + MemoryName(memory)).substr(0, 32);
  counter.file_ = folder / (key + ".ini");
  counter.journal_ = folder / (key + ".journal");
  counter.lock_ = folder / (key + ".lock");
  return counter;
}

std::optional<CounterState> SerialCounter::Find(const fs::path& project, CounterMemory memory,
                                                const CounterOptions& options) {
  const SerialCounter counter = Named(project, memory, options);
  struct stat info {};
  // Only a file that does not exist means none; any other lstat failure goes on to Load, which
  // reports why the file cannot be read.
  if (::lstat(counter.file_.c_str(), &info) != 0 && errno == ENOENT) return std::nullopt;
  // The file is only ever replaced whole: read without the lock, it is one
  // state or the next.
  return counter.Load();
}

SerialCounter SerialCounter::Open(const fs::path& project, CounterMemory memory, int address,
                                  std::span<const std::uint8_t> image, const CounterOptions& options) {
  // Checked before any file is touched, so a bad address never creates a counter.
  if (address < 0 || address > kMaxAddress)
    throw ProductionError("The serial number address " + std::to_string(address) + " lies outside any memory");
  SerialCounter counter = Named(project, memory, options);
  // The folder must exist before the lock file in it can be opened.
  MakeStateFolder(counter.file_.parent_path());

  // The lock covers the whole check-and-create, so two runs opening at once cannot both make the
  // counter from the image.
  const Lock lock(counter);
  // Under the lock no save can be in progress, so any temporaries left beside the counter are
  // stale.
  RemoveStaleTemporaries(counter.file_);
  struct stat info {};
  if (::lstat(counter.file_.c_str(), &info) != 0 && errno == ENOENT) {
    CounterState state;
    state.project = counter.project_;
    state.memory = memory;
    state.address = address;
    state.width = WidthAt(address);
    // The number already in the image at that place becomes the first number handed out.
    state.next = ValueInImage(image, address, state.width);
    counter.Save(state);
    counter.Note("made from the image: next " + std::to_string(state.next) + " at " +
                 Span(state.address, state.width));
    return counter;
  }
  CounterState state = counter.Load();
  // The same address keeps the counter unchanged; a new one keeps the numbers but takes the width
  // of the new address.
  if (state.address != address) {
    const int width = WidthAt(address);
    // With no number used yet only Next limits the move.
    const std::uint64_t highest = state.highestUsed.value_or(0);
    // E.g. moving from address 3 (4 bytes) to address 1 (2 bytes) with Next 70000 throws, since 2
    // bytes end at 65535 (Next may be 65536).
    if (state.next > Largest(width) + 1 || highest > Largest(width))
      throw ProductionError(Describe(counter.file_) + " cannot move to address " +
                            Hex(static_cast<std::uint64_t>(address)) + ": its numbers (next " +
                            std::to_string(state.next) + ") do not fit " + std::to_string(width) + " bytes");
    state.address = address;
    state.width = width;
    counter.Save(state);
    counter.Note("moved to " + Span(state.address, state.width));
  }
  return counter;
}

CounterState SerialCounter::Load() const {
  const common::IniFile ini = common::IniFile::Load(file_);
  if (ini.LoadFailed()) {
    // Opened again only to learn why the read failed; a file that opens means the read itself
    // failed.
    const int fd = common::OpenRegularFile(file_);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw ProductionError(Describe(file_) + " cannot be read: " +
                          (fd >= 0 ? std::string("a read failed") : OpenErrorText(error)));
  }
  // Open made the file, so its absence now means it was removed since.
  if (!ini.Exists())
    throw ProductionError(Describe(file_) + " is missing: it was removed after the project was opened");
  CounterState state = Parse(ini);
  // A file under this key that counts for another project or memory is refused rather than taken
  // over.
  if (state.project != project_ || state.memory != memory_)
    throw ProductionError(Describe(file_) + " is damaged: it counts for the " + MemoryName(state.memory) + " of " +
                          state.project.string() + ", not for the " + MemoryName(memory_) + " of " +
                          project_.string());
  return state;
}

// The whole file is rewritten from the state each time; Find and Peek rely on it being replaced
// whole.
void SerialCounter::Save(const CounterState& state) const { ReplaceFileDurably(file_, Format(state)); }

void SerialCounter::Note(const std::string& event) const {
  // One line per event, prefixed by the UTC time.
  AppendLineDurably(journal_, UtcTime(std::chrono::system_clock::now()) + " " + event);
}

std::uint64_t SerialCounter::Reserve() {
  const Lock lock(*this);
  CounterState state = Load();
  // E.g. width 1 with Next 256: every number 0..255 is gone.
  if (state.next > Largest(state.width))
    throw ProductionError(Describe(file_) + " has no number left: its " + std::to_string(state.width) +
                          " bytes hold none above " + std::to_string(Largest(state.width)));
  const std::uint64_t number = state.next;
  // At most Largest + 1, which Parse accepts as "none left".
  state.next = number + 1;
  // Saved before the journal note and before returning, so a run killed after this point leaves a
  // gap, never a repeat.
  Save(state);
  Note("reserved " + std::to_string(number));
  return number;
}

void SerialCounter::Commit(std::uint64_t number, Outcome outcome) {
  const Lock lock(*this);
  CounterState state = Load();
  // Only the counter's width bounds the number here.
  if (number > Largest(state.width))
    throw ProductionError(Describe(file_) + ": the number " + std::to_string(number) + " does not fit its " +
                          std::to_string(state.width) + " bytes");
  // The highest number used only ever rises; a failed number changes no state and is only noted in
  // the journal.
  if (outcome == Outcome::Used && (!state.highestUsed || number > *state.highestUsed)) {
    state.highestUsed = number;
    Save(state);
  }
  Note((outcome == Outcome::Used ? "used " : "failed ") + std::to_string(number));
}

SerialCounter::SetNextResult SerialCounter::SetNext(std::uint64_t next, Repeat repeat) {
  const Lock lock(*this);
  CounterState state = Load();
  if (next > Largest(state.width))
    throw ProductionError("The number " + std::to_string(next) + " does not fit the " +
                          std::to_string(state.width) + " bytes of the serial number counter " + file_.string() +
                          " (the largest is " + std::to_string(Largest(state.width)) + ")");
  // With highest used 100, next 90 or 100 repeats and next 101 does not; with no number used
  // nothing repeats.
  const bool repeats = state.highestUsed && next <= *state.highestUsed;
  // Refused before any write, so the counter stays exactly as it was.
  if (repeats && repeat == Repeat::Refuse) return SetNextResult::WouldRepeat;
  state.next = next;
  Save(state);
  Note("next set to " + std::to_string(next) +
       (repeats ? " (repeating numbers up to " + std::to_string(*state.highestUsed) + ", as agreed)" : ""));
  return SetNextResult::Done;
}

// Read without the lock, like Find: the file is one whole state or the next.
CounterState SerialCounter::Peek() const { return Load(); }

}  // namespace volmar
