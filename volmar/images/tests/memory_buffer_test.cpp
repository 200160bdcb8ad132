/*
 * Drives CMemoryBuffer through a scripted UI that records every message and file dialog and hands
 * out queued answers, so each test can check both the buffer's bytes and marks and what the
 * operator would have been shown. Files live in a per-test temporary folder that SetUp creates and
 * TearDown removes. Some tests fork a child under a file-size limit, or kill a writing process at
 * random moments, to check that a failed or interrupted save still leaves a whole image on disk.
 * The other checks cover reading by format, label text, the modified flag and owner notices,
 * format choice on write, the load-at merge, the byte counter, the checksum and the image size
 * limit.
 */
#include "volmar/images/memory_buffer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/killed_writer.h"
#include "volmar/core/testing/scripted_ui.h"

namespace volmar {
namespace {

namespace fs = std::filesystem;

// The scripted UI with the load-address dialog's radio buttons scripted too.
class LoadAddressUi : public testing::ScriptedUi {
 public:
  // Each initial text the load-address dialog was opened with, in call order.
  std::vector<std::string> proposedTexts;
  // Answers handed out front first, one per call; a nullopt in the queue, or an empty queue, acts
  // as a cancelled dialog.
  std::vector<std::optional<LoadAddressEntry>> entries;

  std::optional<LoadAddressEntry> AskLoadAddressEntry(const std::string& initialText) override {
    proposedTexts.push_back(initialText);
    if (entries.empty()) return std::nullopt;
    auto entry = entries.front();
    entries.erase(entries.begin());
    return entry;
  }
};

// Counts the notices the buffer sends its owner, so a test can check how many modification and
// settle notices one call produced.
class Owner : public BufferOwner {
 public:
  int modified = 0;
  int settled = 0;
  void BufferModified() override { ++modified; }
  void BufferSettled() override { ++settled; }
};

class MemoryBufferTest : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test's name so that separate runs and separate
  // tests never share files; remove_all first clears leftovers from an earlier run that stopped
  // before TearDown.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("volmar_images_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the content in binary mode so "\r\n" reaches the file unchanged; the temporary ofstream
  // is flushed and closed at the end of the statement, before the path is returned.
  std::string File(const std::string& name, const std::string& content) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  // Only builds the path; no file is created.
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Copies the bytes into a vector so that EXPECT_EQ can compare and print them.
  static std::vector<uint8_t> Data(const CMemoryBuffer& buffer) {
    return {buffer.Bytes().begin(), buffer.Bytes().end()};
  }

  fs::path dir_;
  LoadAddressUi ui_;
};

// One Intel HEX data record holding 01 02 03 at address 0, then the end record; its checksum is
// 0x100 minus the low byte of 03+00+00+00+01+02+03 = 9, which gives 0xF7.
const std::string kThreeBytesHex = ":03000000010203F7\r\n:00000001FF\r\n";

// An odd-length Flash image is padded with one 0xFF to an even length, while an Eeprom image keeps
// its length; the checksums follow: 1+2+3+0xFF = 0x105, and 1+2+3 = 6.
TEST_F(MemoryBufferTest, LoadingSetsNameMarksAndOddLengthRule) {
  const auto name = File("three.hex", kThreeBytesHex);
  CMemoryBuffer flash(BufferKind::Flash, ui_);
  CMemoryBuffer eeprom(BufferKind::Eeprom, ui_);
  Owner owner;
  flash.SetOwner(&owner);
  EXPECT_EQ(flash.LabelText(), "[Unspecified]");

  ASSERT_TRUE(flash.LoadFile(name));
  ASSERT_TRUE(eeprom.LoadFile(name));
  EXPECT_EQ(Data(flash), (std::vector<uint8_t>{1, 2, 3, 0xFF}));
  EXPECT_EQ(Data(eeprom), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(flash.Path(), name);
  EXPECT_FALSE(flash.IsModified());
  EXPECT_EQ(flash.LabelText(), name);
  // A successful load settles the buffer exactly once for its owner.
  EXPECT_EQ(owner.settled, 1);
  for (ByteMark mark : flash.MarkSpan()) EXPECT_EQ(mark, MarkLoaded);
  EXPECT_EQ(flash.LengthReport(), "Flash length: 4 (0x4) bytes, Checksum = 0x0105");
  EXPECT_EQ(eeprom.LengthReport(), "Eeprom length: 3 (0x3) bytes, Checksum = 0x0006");
  EXPECT_TRUE(ui_.messages.empty());
}

// LoadFile returns true even when the read fails: the failure is reported and the previous
// four-byte image stays in place.
TEST_F(MemoryBufferTest, UnreadableAndUnspecifiedNames) {
  CMemoryBuffer flash(BufferKind::Flash, ui_);
  ASSERT_TRUE(flash.LoadFile(File("a.hex", kThreeBytesHex)));

  const auto missing = PathOf("missing.hex");
  EXPECT_TRUE(flash.LoadFile(missing));
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Cannot read file '" + missing + "'"});
  EXPECT_EQ(flash.Size(), 4);  // unchanged

  EXPECT_TRUE(flash.LoadFile(dir_.string()));  // a folder is not readable either
  EXPECT_EQ(ui_.messages.size(), 2u);
  EXPECT_EQ(flash.Size(), 4);

  // "[Unspecified]" is taken as no file at all: the buffer is emptied, keeps that name and reports
  // nothing.
  EXPECT_TRUE(flash.LoadFile("[Unspecified]"));
  EXPECT_EQ(flash.Size(), 0);
  EXPECT_EQ(flash.Path(), "[Unspecified]");
}

// A buffer that was given a file but holds no image from it says so, with
// the message of its failure, so that nobody programs it as "nothing to do".
TEST_F(MemoryBufferTest, AFileThatGivesNoImageLeavesTheImageMissing) {
  const auto locked = File("locked.hex", kThreeBytesHex);
  // With no permission bits set, only root can read the file.
  fs::permissions(locked, fs::perms::none);
  const bool asRoot = ::geteuid() == 0;  // root reads it anyway
  struct Case {
    const char* name;
    std::string file;
    bool missing;
    std::string message;  // "" = none
  };
  // The format follows the name: the first HEX record without an end record fails under a .hex
  // name with "Cannot load file", but loads as raw bytes under a .bin name. An empty file leaves
  // the image missing without any message.
  const std::vector<Case> cases = {
      {"good", File("good.hex", kThreeBytesHex), false, ""},
      {"does not exist", PathOf("none.hex"), true, "Cannot read file '" + PathOf("none.hex") + "'"},
      {"a folder", dir_.string(), true, "Cannot read file '" + dir_.string() + "'"},
      {"no read permission", locked, !asRoot, asRoot ? "" : "Cannot read file '" + locked + "'"},
      {"empty", File("empty.hex", ""), true, ""},
      {"HEX cut short", File("cut.hex", kThreeBytesHex.substr(0, 19)), true, "Cannot load file"},
      {"HEX without end record, raw name", File("cut.bin", ":03000000010203F7\r\n"), false, ""},
      {"no file", "[Unspecified]", false, ""},
  };
  // Each case gets its own UI and buffer, so messages and state from one case cannot leak into the
  // next.
  for (const auto& c : cases) {
    LoadAddressUi ui;
    CMemoryBuffer flash(BufferKind::Flash, ui);
    EXPECT_TRUE(flash.LoadFile(c.file)) << c.name;
    EXPECT_EQ(flash.ImageMissing(), c.missing) << c.name;
    EXPECT_EQ(ui.MessageTexts(), c.message.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{c.message})
        << c.name;
    // Reloading tries the file again, and fails again.
    EXPECT_TRUE(flash.Reload()) << c.name;
    EXPECT_EQ(flash.ImageMissing(), c.missing) << c.name;
  }
  // Restores the permissions so that TearDown's remove_all can delete the file.
  fs::permissions(locked, fs::perms::owner_all);
}

// Reload rereads the file, dropping edits and clearing the modified flag; once the file is gone,
// Reload empties the buffer but keeps its path.
TEST_F(MemoryBufferTest, ReloadKeepsTheNameOfAVanishedFile) {
  CMemoryBuffer flash(BufferKind::Flash, ui_);
  const auto name = File("a.hex", kThreeBytesHex);
  ASSERT_TRUE(flash.LoadFile(name));
  flash.Data()[0] = 0x55;
  flash.MarkModified();
  ASSERT_TRUE(flash.Reload());
  EXPECT_EQ(flash.Data()[0], 0x01);
  EXPECT_FALSE(flash.IsModified());

  fs::remove(name);
  ASSERT_TRUE(flash.Reload());
  EXPECT_EQ(flash.Size(), 0);
  EXPECT_EQ(flash.Path(), name);
}

// CreateBlank fills the image with 0xFF, marks every byte unread, sets the modified flag and
// notifies the owner.
TEST_F(MemoryBufferTest, ModifiedLabelAndProjectNotice) {
  CMemoryBuffer eeprom(BufferKind::Eeprom, ui_);
  Owner owner;
  eeprom.SetOwner(&owner);
  eeprom.CreateBlank(8);
  EXPECT_EQ(Data(eeprom), std::vector<uint8_t>(8, 0xFF));
  for (ByteMark mark : eeprom.MarkSpan()) EXPECT_EQ(mark, MarkUnread);
  EXPECT_TRUE(eeprom.IsModified());
  EXPECT_EQ(eeprom.LabelText(), "[Unspecified]*");  // no name, modified, not empty
  EXPECT_EQ(owner.modified, 1);
  eeprom.MarkModified();
  EXPECT_EQ(owner.modified, 2);  // the project hears of every change

  // Close empties the buffer; the star is shown only for a buffer that is both modified and not
  // empty.
  eeprom.Close();
  EXPECT_EQ(eeprom.LabelText(), "[Unspecified]");  // empty: no star
}

// Names ending in .hex or .eep, in any letter case, are written as Intel HEX and .bin names as raw
// bytes; any other name asks first, and Yes means HEX. In the expected record, FF 12 FF sum with
// the length 03 to 0x213, whose low byte 0x13 gives the checksum 0x100-0x13 = 0xED.
TEST_F(MemoryBufferTest, WritingChoosesTheFormatByName) {
  struct Case {
    const char* name;
    std::optional<Answer> answer;  // the HEX question, when asked
    bool hex;
  };
  const std::vector<Case> cases = {
      {"out.hex", std::nullopt, true},  {"out.EEP", std::nullopt, true},
      {"out.bin", std::nullopt, false}, {"out.dat", Answer::Yes, true},
      {"out.dat", Answer::No, false},
  };
  for (const auto& c : cases) {
    LoadAddressUi ui;
    // Only the cases with an unknown extension queue an answer for the format question.
    if (c.answer) ui.QueueAnswer(*c.answer);
    CMemoryBuffer buffer(BufferKind::Eeprom, ui);
    buffer.CreateBlank(3);
    buffer.Data()[1] = 0x12;
    const auto path = PathOf(c.name);
    buffer.WriteImage(path);
    EXPECT_EQ(ui.messages.size(), c.answer ? 1u : 0u) << c.name;
    if (c.answer) {
      EXPECT_EQ(ui.messages[0].text, "Would you like to save '" + path + "' in Intel HEX format?");
    }
    EXPECT_EQ(Read(path), c.hex ? ":03000000FF12FFED\r\n:00000001FF\r\n" : "\xFF\x12\xFF") << c.name;
    // A successful write clears the modified flag and marks every byte as saved.
    EXPECT_FALSE(buffer.IsModified()) << c.name;
    for (ByteMark mark : buffer.MarkSpan()) EXPECT_EQ(mark, MarkSaved);
  }
}

// A path inside a folder that does not exist cannot be created; that failure produces the short
// message, without a file name.
TEST_F(MemoryBufferTest, FileThatCannotBeCreatedLeavesTheBufferModified) {
  CMemoryBuffer flash(BufferKind::Flash, ui_);
  flash.CreateBlank(2);
  flash.WriteImage(PathOf("no/such/folder/out.hex"));
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Cannot save file"});
  EXPECT_TRUE(flash.IsModified());
}

// A save that fails part way (a full disk; here a file-size limit) reports
// the failure, leaves the buffer modified and keeps the old image whole, in
// either format.
TEST_F(MemoryBufferTest, SaveFailingPartWayKeepsTheOldImage) {
  // Each format is checked in a forked child, so that the file-size limit and the ignored SIGXFSZ
  // never apply to the test process. With SIGXFSZ ignored, a write past the limit returns an error
  // instead of killing the process, so the buffer sees the failure and must report it. 65536 blank
  // bytes exceed the 4096-byte limit in either format.
  for (const std::string name : {"old.hex", "old.bin"}) {
    const auto path = PathOf(name);
    { std::ofstream(path, std::ios::binary) << "old image"; }
    const pid_t pid = fork();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      testing::ScriptedUi ui;
      CMemoryBuffer flash(BufferKind::Flash, ui);
      flash.CreateBlank(65536);
      flash.WriteImage(path);
      const bool reported = ui.MessageTexts() == std::vector<std::string>{"Cannot save file '" + path + "'"};
      // _exit skips destructors and gtest's exit handlers in the child; the verdict reaches the
      // parent only through the exit status.
      _exit(reported && flash.IsModified() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": failure not reported";
    // The target must still hold its old contents, so the new image cannot be written over it in
    // place.
    EXPECT_TRUE(Read(path) == "old image") << name << ": the old image was not kept";
    // No file whose name starts with ".old." may remain in the folder after the failure.
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".old.")) << entry.path();
  }
}

// A save killed at any moment leaves the old image or the new one whole, in
// either format: two images of different sizes are saved in turn by a
// process that is killed at random moments.
TEST_F(MemoryBufferTest, KilledSaveLeavesTheOldImageOrTheNew) {
  for (const std::string name : {"image.hex", "image.bin"}) {
    SCOPED_TRACE(name);
    const auto path = PathOf(name);
    // Two images of different sizes (256 KiB and 24 KiB) and different fill patterns, so a
    // surviving file can be matched to exactly one of them.
    CMemoryBuffer images[2] = {{BufferKind::Flash, ui_}, {BufferKind::Flash, ui_}};
    for (int which : {0, 1}) {
      images[which].CreateBlank(which == 0 ? 256 * 1024 : 24 * 1024);
      // i*7+which truncated to a byte; the +which makes the two patterns differ even in their
      // shared prefix.
      for (int i = 0; i < (which == 0 ? 256 : 24) * 1024; ++i) images[which].Data()[i] = static_cast<uint8_t>(i * 7 + which);
    }
    // The writer saves image `which` from a modified buffer, so a successful save shows as the
    // flag clearing; the reader returns the file's contents for the helper to compare with the two
    // images.
    common::testing::ExpectKillsLeaveOneContentWhole({[&](int which) {
                                                        images[which].MarkModified();
                                                        images[which].WriteImage(path);
                                                        return !images[which].IsModified();
                                                      },
                                                      [&] { return Read(path); }});
  }
  // None of the saves in this process reported a failure.
  EXPECT_TRUE(ui_.MessageTexts().empty());
}

// Save on an empty buffer does nothing; a buffer without a name asks through a save dialog that
// warns before overwriting; once the buffer has a name, Save writes under it without asking.
TEST_F(MemoryBufferTest, SaveAsksForANameOnlyWithoutOne) {
  CMemoryBuffer flash(BufferKind::Flash, ui_);
  flash.Save();  // empty: nothing happens
  EXPECT_TRUE(ui_.fileDialogs.empty());

  flash.CreateBlank(2);
  ui_.QueueFile(fs::path(PathOf("chosen.hex")));
  flash.Save();
  ASSERT_EQ(ui_.fileDialogs.size(), 1u);
  EXPECT_TRUE(ui_.fileDialogs[0].save);
  EXPECT_TRUE(ui_.fileDialogs[0].askOverwrite);
  EXPECT_EQ(ui_.fileDialogs[0].defaultExtension, "HEX");
  EXPECT_EQ(ui_.fileDialogs[0].filter, "HEX Files|*.hex|EEP Files|*.eep|BIN Files|*.bin|All Files|*.*||");
  EXPECT_EQ(flash.Path(), PathOf("chosen.hex"));
  EXPECT_TRUE(fs::exists(PathOf("chosen.hex")));

  flash.Data()[0] = 0;
  flash.MarkModified();
  flash.Save();
  EXPECT_EQ(ui_.fileDialogs.size(), 1u);  // saved under its name
  // Bytes 00 FF: 02+00+FF = 0x101, low byte 01, so the record checksum is 0xFF.
  EXPECT_EQ(Read(PathOf("chosen.hex")), ":0200000000FFFF\r\n:00000001FF\r\n");
}

// A read replaces the image with the chip's bytes and keeps the file's name:
// Save asks before it writes them over that file. No offers another name.
TEST_F(MemoryBufferTest, BytesFromTheChipGoOverTheFileOnlyWhenTheOperatorSaysSo) {
  // Yes overwrites the loaded file. No opens a file dialog: a cancelled dialog leaves the bytes
  // unsaved and still marked as from the chip, while a chosen name receives the save and becomes
  // the buffer's path.
  const struct {
    const char* name;
    Answer answer;
    std::optional<std::string> otherName;  // the file dialog after No
    bool fileOverwritten;
    bool stillFromChip;
  } cases[] = {
      {"Yes", Answer::Yes, std::nullopt, true, false},
      {"NoThenCancel", Answer::No, std::nullopt, false, true},
      {"NoThenAnotherName", Answer::No, std::string("chip.hex"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadAddressUi ui;
    CMemoryBuffer flash(BufferKind::Flash, ui);
    const std::string file = File("image.hex", kThreeBytesHex);
    ASSERT_TRUE(flash.LoadFile(file));
    EXPECT_FALSE(flash.FromChip());
    flash.CreateBlank(4);  // as Read Flash does before the chip's bytes arrive
    flash.Data()[0] = 0x5A;
    // A blank image created after a load counts as from the chip, while Path still names the
    // loaded file.
    EXPECT_TRUE(flash.FromChip());
    EXPECT_EQ(flash.Path(), file);
    ui.QueueAnswer(c.answer);
    if (c.otherName) ui.QueueFile(fs::path(PathOf(*c.otherName)));

    flash.Save();

    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].buttons, Buttons::YesNo);
    // The question defaults to No, so just confirming the dialog keeps the file.
    EXPECT_EQ(ui.messages[0].defaultAnswer, Answer::No);
    EXPECT_NE(ui.messages[0].text.find("read from the chip"), std::string::npos) << ui.messages[0].text;
    EXPECT_NE(ui.messages[0].text.find(file), std::string::npos) << ui.messages[0].text;
    EXPECT_EQ(ui.fileDialogs.size(), c.answer == Answer::No ? 1u : 0u);
    // 5A FF FF FF with length 04 sum to 0x35B; the low byte 0x5B gives the checksum 0x100-0x5B =
    // 0xA5.
    EXPECT_EQ(Read(file), c.fileOverwritten ? ":040000005AFFFFFFA5\r\n:00000001FF\r\n" : kThreeBytesHex);
    EXPECT_EQ(flash.FromChip(), c.stillFromChip);
    EXPECT_EQ(flash.IsModified(), c.stillFromChip);
    if (c.otherName) {
      EXPECT_EQ(flash.Path(), PathOf(*c.otherName));
      EXPECT_EQ(Read(PathOf(*c.otherName)), ":040000005AFFFFFFA5\r\n:00000001FF\r\n");
    }
    // Removed so that the next case's File() call writes a fresh copy of the image.
    fs::remove(file);
  }
}

// Bytes changed by IncrementCounter in an image that still comes from its file are saved over it
// without any question.
TEST_F(MemoryBufferTest, BytesEditedInAnImageFromItsFileAreSavedWithoutAQuestion) {
  CMemoryBuffer flash(BufferKind::Flash, ui_);
  const std::string file = File("image.hex", kThreeBytesHex);
  ASSERT_TRUE(flash.LoadFile(file));
  flash.IncrementCounter(0);
  flash.Save();
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_FALSE(flash.IsModified());
  EXPECT_NE(Read(file), kThreeBytesHex);
}

TEST_F(MemoryBufferTest, LoadAtAppendsOverlapsOrRefuses) {
  const auto part = File("part.bin", std::string("\x0A\x0B\x0C", 3));
  struct Case {
    const char* name;
    std::optional<Ui::LoadAddressEntry> entry;
    std::optional<Answer> overlapAnswer;
    std::vector<uint8_t> expected;  // empty: merge refused, buffer unchanged
  };
  const std::vector<uint8_t> start = {1, 2, 3, 4};
  const std::vector<Case> cases = {
      {"proposed address appends", Ui::LoadAddressEntry{"0004", false}, std::nullopt,
       {1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0xFF}},
      {"hex 6 leaves a gap", Ui::LoadAddressEntry{"6", false}, std::nullopt,
       {1, 2, 3, 4, 0xFF, 0xFF, 0x0A, 0x0B, 0x0C, 0xFF}},
      {"decimal 10", Ui::LoadAddressEntry{"10", true}, std::nullopt,
       {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x0B, 0x0C, 0xFF}},
      {"overlap accepted", Ui::LoadAddressEntry{"2", false}, Answer::Yes, {1, 2, 0x0A, 0x0B, 0x0C, 0xFF}},
      {"overlap refused", Ui::LoadAddressEntry{"2", false}, Answer::No, {}},
      {"dialog cancelled", std::nullopt, std::nullopt, {}},
      {"address before the image", Ui::LoadAddressEntry{"-1", true}, std::nullopt, {}},
      {"past the size limit", Ui::LoadAddressEntry{"FFFFFF", false}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    LoadAddressUi ui;
    ui.entries.push_back(c.entry);
    if (c.overlapAnswer) ui.QueueAnswer(*c.overlapAnswer);
    CMemoryBuffer flash(BufferKind::Flash, ui);
    Owner owner;
    flash.SetOwner(&owner);
    // Seeds a four-byte image marked read that is not modified, which the refusal cases check it
    // still is afterwards.
    flash.SetBytes(start, MarkRead);
    ui.QueueFile(fs::path(part));
    EXPECT_TRUE(flash.LoadAtWithDialog()) << c.name;
    // The dialog proposes the current end of the image, 4, written as four hex digits.
    ASSERT_EQ(ui.proposedTexts, std::vector<std::string>{"0004"}) << c.name;
    const auto texts = ui.MessageTexts();
    if (c.overlapAnswer) {
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts[0], "Warning: file will overlap exsisting and this operation may lost some data. Continue?");
    }
    // Every refusal, the cancelled dialog included, ends with "Cannot load file" and leaves the
    // bytes and the modified flag as they were.
    if (c.expected.empty()) {
      EXPECT_EQ(texts.back(), "Cannot load file") << c.name;
      EXPECT_EQ(Data(flash), start) << c.name;
      EXPECT_FALSE(flash.IsModified()) << c.name;
    } else {
      EXPECT_EQ(texts.size(), c.overlapAnswer ? 1u : 0u) << c.name;
      EXPECT_EQ(Data(flash), c.expected) << c.name;
      EXPECT_TRUE(flash.IsModified()) << c.name;
      EXPECT_EQ(flash.Path(), part) << c.name;
      // The merged file's path becomes the buffer's path, starred because the buffer is modified.
      EXPECT_EQ(flash.LabelText(), part + "*") << c.name;
      EXPECT_GE(owner.modified, 1) << c.name;
      // Every byte, including the kept bytes and the padding, ends marked as loaded.
      for (ByteMark mark : flash.MarkSpan()) EXPECT_EQ(mark, MarkLoaded) << c.name;
    }
  }
}

// Load-at needs an image to merge into: with an empty buffer it returns false before opening any
// dialog or showing any message.
TEST_F(MemoryBufferTest, LoadAtIntoAnEmptyBufferDoesNothing) {
  CMemoryBuffer flash(BufferKind::Flash, ui_);
  ui_.QueueFile(fs::path(File("part.bin", "abc")));
  EXPECT_FALSE(flash.LoadAtWithDialog());
  EXPECT_TRUE(ui_.fileDialogs.empty());
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(flash.Size(), 0);
}

// InitialText pads to at least four uppercase hex digits. ParseAddress reads leading digits in the
// chosen base and stops at the first other character, so "12abc" in decimal gives 12 and "zz" or
// "" gives 0; in hex, "1234567" gives 0x123456 because only six digits are read.
TEST(LoadAddressDialog, TextAndParsing) {
  EXPECT_EQ(CLoadAddressDlg::InitialText(0x1A), "001A");
  EXPECT_EQ(CLoadAddressDlg::InitialText(0x12345), "12345");
  struct Case {
    const char* text;
    bool decimal;
    int address;
  };
  const Case cases[] = {
      {"100", true, 100}, {"100", false, 256}, {"ff", false, 255}, {"zz", false, 0},
      {"", true, 0},      {"12abc", true, 12}, {"1234567", false, 0x123456},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CLoadAddressDlg::ParseAddress(c.text, c.decimal), c.address) << c.text << c.decimal;
  }
}

// Adds one at the address and carries toward lower addresses while a byte wraps from FF to 00,
// marking each touched byte as edited. The carry reaches at most four bytes: from address 4 it
// stops at byte 1, leaving byte 0 at FF. An address past the end counts at the last byte (99 acts
// on index 2); a negative address changes no byte but still sets the modified flag.
TEST_F(MemoryBufferTest, CounterCarriesTowardLowerAddresses) {
  struct Case {
    std::vector<uint8_t> before;
    int address;
    std::vector<uint8_t> after;
    std::vector<ByteMark> marks;
  };
  const Case cases[] = {
      {{0x00, 0xFF, 0xFF}, 2, {0x01, 0x00, 0x00}, {MarkEdited, MarkEdited, MarkEdited}},
      {{0x10, 0x20, 0x30}, 1, {0x10, 0x21, 0x30}, {MarkRead, MarkEdited, MarkRead}},
      {{0x10, 0x20, 0x30}, 99, {0x10, 0x20, 0x31}, {MarkRead, MarkRead, MarkEdited}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 4, {0xFF, 0x00, 0x00, 0x00, 0x00},
       {MarkRead, MarkEdited, MarkEdited, MarkEdited, MarkEdited}},
      {{0xFF, 0xFF}, 1, {0x00, 0x00}, {MarkEdited, MarkEdited}},
      {{0x05}, -3, {0x05}, {MarkRead}},  // before the image: nothing to count
  };
  for (const auto& c : cases) {
    CMemoryBuffer buffer(BufferKind::Eeprom, ui_);
    buffer.SetBytes(c.before, MarkRead);
    buffer.IncrementCounter(c.address);
    EXPECT_EQ(Data(buffer), c.after) << c.address;
    EXPECT_EQ(std::vector<ByteMark>(buffer.MarkSpan().begin(), buffer.MarkSpan().end()), c.marks);
    EXPECT_TRUE(buffer.IsModified());
  }
}

// An empty buffer sums to 0, and only the low 16 bits of a larger sum are kept.
TEST_F(MemoryBufferTest, ChecksumIsTheByteSumModulo65536) {
  CMemoryBuffer buffer(BufferKind::Eeprom, ui_);
  EXPECT_EQ(buffer.Checksum16(), 0);
  buffer.SetBytes(std::vector<uint8_t>(300, 0xFF), MarkRead);  // 76500 = 0x12AD4
  EXPECT_EQ(buffer.Checksum16(), 0x2AD4);
}

// Flash open dialogs list HEX first and never ask about overwriting; both Eeprom dialogs list EEP
// first, default to "EEP" and propose "Untitled".
TEST(BufferDialogs, FiltersAndExtensions) {
  EXPECT_EQ(OpenDialogOf(BufferKind::Flash).filter, "HEX Files|*.hex|BIN Files|*.bin|All Files|*.*||");
  EXPECT_EQ(OpenDialogOf(BufferKind::Flash).defaultExtension, "HEX");
  EXPECT_FALSE(OpenDialogOf(BufferKind::Flash).askOverwrite);
  for (const auto& dialog : {OpenDialogOf(BufferKind::Eeprom), SaveDialogOf(BufferKind::Eeprom)}) {
    EXPECT_EQ(dialog.filter, "EEP Files|*.eep|HEX Files|*.hex|BIN Files|*.bin|All Files|*.*||");
    EXPECT_EQ(dialog.defaultExtension, "EEP");
    EXPECT_EQ(dialog.initialName, "Untitled");
  }
}

// A file longer than the image limit is cut to it, and the load says what it
// left out (a raw image under a HEX name too); a file at the limit loads whole
// without a word.
TEST_F(MemoryBufferTest, LongFilesAreCutToTheLimitAndSaySo) {
  // Files over kMaxImageSize are cut whatever their name: "big.hex" holds 0x42 bytes rather than
  // HEX text, so it loads as raw bytes too. The expected message shows the limit as 8650752 bytes,
  // which is 0x840000.
  struct Case {
    const char* name;
    std::size_t size;
    bool cut;
  };
  for (const Case& c : {Case{"big.bin", kMaxImageSize + 100, true}, Case{"big.txt", kMaxImageSize + 100, true},
                        Case{"big.hex", kMaxImageSize + 100, true}, Case{"full.bin", kMaxImageSize, false}}) {
    SCOPED_TRACE(c.name);
    LoadAddressUi ui;
    CMemoryBuffer eeprom(BufferKind::Eeprom, ui);
    const std::string file = File(c.name, std::string(c.size, '\x42'));
    ASSERT_TRUE(eeprom.LoadFile(file));
    EXPECT_EQ(static_cast<std::size_t>(eeprom.Size()), kMaxImageSize);
    // The last byte kept comes from the file and is not padding.
    EXPECT_EQ(eeprom.Data()[kMaxImageSize - 1], 0x42);
    if (!c.cut) {
      EXPECT_TRUE(ui.messages.empty());
      continue;
    }
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, file + ": only the first 8650752 bytes were loaded; the 100 bytes "
                                          "from address 0x840000 on were left out.");
    EXPECT_EQ(ui.messages[0].icon, Icon::Warning);
  }
}

// HEX text is decoded even when the text file is longer than kMaxImageSize; only the decoded image
// is held to that limit.
TEST_F(MemoryBufferTest, HexTextLongerThanTheImageLimitLoadsAsHex) {
  // A 4 MB image (a serial flash) takes about 11 MB of HEX text.
  std::vector<uint8_t> image(4u << 20);
  // Adding i>>16 makes every 64 KiB block differ from the others, so bytes placed in the wrong
  // block would fail the comparison.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
  CMemoryBuffer source(BufferKind::Flash, ui_);
  source.SetBytes(image, MarkRead);
  const auto name = PathOf("serial_flash.hex");
  source.WriteImage(name);
  ASSERT_GT(fs::file_size(name), kMaxImageSize);

  CMemoryBuffer flash(BufferKind::Flash, ui_);
  ASSERT_TRUE(flash.LoadFile(name));
  EXPECT_TRUE(Data(flash) == image);
  EXPECT_TRUE(ui_.messages.empty());
}

}  // namespace
}  // namespace volmar
