// A memory image of the chip's Flash or EEPROM: the bytes, one mark per byte,
// the file the image came from and whether it differs from that file.
//
// Everything the buffer shows or asks (its message boxes, the file dialogs, the
// load-address dialog, refreshing the main window) goes through volmar::Ui.
// The hex view and the file-name label learn about changes through the change
// callback; the owning project through BufferOwner.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "volmar/core/ui.h"
#include "volmar/images/hex_file.h"

namespace volmar {

// The text that stands for "no file" everywhere.
inline constexpr const char* kUnspecified = "[Unspecified]";

// The state of one byte, drawn as a colour by the hex view.
enum ByteMark : uint8_t {
  MarkLoaded = 0,      // loaded or merged from a file
  MarkSaved = 1,       // written to a file
  MarkProgrammed = 2,  // programmed into the chip
  MarkVerified = 3,    // verify found the chip byte equal
  MarkRead = 4,        // read from the chip
  MarkUnread = 5,      // blank image; verify found a difference or stopped before it
  MarkEdited = 6,      // changed by the counter or typed into the hex view
};

enum class BufferKind { Flash, Eeprom };

// The file dialogs of a buffer: filters and default extensions.
FileDialog OpenDialogOf(BufferKind kind);
FileDialog SaveDialogOf(BufferKind kind);

// The project owning the buffers.
class BufferOwner {
 public:
  virtual ~BufferOwner() = default;
  // A buffer became (or stayed) modified.
  virtual void BufferModified() = 0;
  // A buffer was loaded, merged or written: re-evaluate the changed flag.
  virtual void BufferSettled() = 0;
};

// The load-address dialog's rules.
struct CLoadAddressDlg {
  // The text the dialog opens with: at least four upper-case hex digits.
  static std::string InitialText(int proposed);
  // The address of the text: decimal or hexadecimal; 0 when it cannot be parsed.
  static int ParseAddress(std::string_view text, bool decimal);
};

class CMemoryBuffer {
 public:
  CMemoryBuffer(BufferKind kind, Ui& ui);
  CMemoryBuffer(const CMemoryBuffer&) = delete;
  CMemoryBuffer& operator=(const CMemoryBuffer&) = delete;

  BufferKind Kind() const { return kind_; }
  bool OddLengthAllowed() const { return kind_ == BufferKind::Eeprom; }

  void SetOwner(BufferOwner* owner) { owner_ = owner; }
  // Called after every change the hex view should repaint or the label show.
  void SetChangeCallback(std::function<void()> callback) { changed_ = std::move(callback); }

  // --- state ---
  int Size() const { return static_cast<int>(data_.size()); }
  bool HasData() const { return !data_.empty(); }
  // The bytes and their marks; both have Size() elements. A chip operation's
  // worker thread reads and writes them while the progress window is modal.
  uint8_t* Data() { return data_.data(); }
  const uint8_t* Data() const { return data_.data(); }
  ByteMark* Marks() { return marks_.data(); }
  const ByteMark* Marks() const { return marks_.data(); }
  std::span<uint8_t> Bytes() { return data_; }
  std::span<const uint8_t> Bytes() const { return data_; }
  std::span<ByteMark> MarkSpan() { return marks_; }
  std::span<const ByteMark> MarkSpan() const { return marks_; }
  void SetMarks(ByteMark mark);  // every byte

  const std::string& Path() const { return path_; }
  // True when the buffer names a file: neither empty nor "[Unspecified]".
  bool HasFile() const;
  // True when the buffer was given an image file and holds no image: the last
  // load could not read the file, refused it, or found it empty. Whoever
  // programs the buffer must not take that for "nothing to program".
  bool ImageMissing() const { return data_.empty() && (HasFile() || !unreadable_.empty()); }
  // The file of the failed load that left the buffer empty, or "".
  const std::string& UnreadableName() const { return unreadable_; }
  bool IsModified() const { return modified_; }
  // True when the bytes came from the chip (a read, or the blank image made
  // for one) rather than from the file the buffer names: Save then asks
  // before writing them over that file.
  bool FromChip() const { return fromChip_; }
  bool IsBusy() const { return busy_; }
  void SetBusy(bool busy);

  // The file-name label: the path or "[Unspecified]", then "*" when modified
  // and not empty.
  std::string LabelText() const;
  // The status-line length report: "Flash length: ..." or "Eeprom length: ...".
  std::string LengthReport() const;
  // Sum of all bytes modulo 65536.
  uint16_t Checksum16() const;

  // --- operations ---
  void Close();
  void CreateBlank(int length);
  // False only when memory runs out; every other outcome is reported here.
  bool LoadFile(const std::string& name);
  // A file that cannot be read (for a reason the caller found): "Cannot read
  // file '%s'" as LoadFile shows it, and the buffer is unchanged.
  void RefuseFile(const std::string& name);
  bool LoadWithDialog();
  bool Reload();
  // Merges a chosen file into the image at an address the user gives.
  bool LoadAtWithDialog();
  // Merges `name` (already chosen) into the image; the same as
  // LoadAtWithDialog after its file dialog.
  bool LoadAt(const std::string& name);
  void WriteImage(const std::string& name);
  bool SaveAs();
  // Writes the image to its file, or asks for one. Bytes from the chip are
  // written over the file only when the operator says so; No offers another
  // name instead.
  void Save();
  void MarkModified();
  void IncrementCounter(int address);
  // Writes `number` big-endian into the `width` bytes (1..4) that end at
  // `address`, the serial-number counter's place, marked as edited. Bytes
  // before the image's start or past its end are left out.
  void WriteNumber(int address, int width, std::uint64_t number);

  // Replaces the image as a chip read does: marks are left to the caller.
  // (Used by tests and the read command after CreateBlank.)
  void SetBytes(std::vector<uint8_t> bytes, ByteMark mark);

  // What a chip read replaces: the bytes, their marks, the modified flag and
  // whether the bytes came from the chip (the file name stays as it is). A
  // read that got nothing from the chip puts them back, so the operator's
  // image is never lost to a blank one.
  struct Contents {
    std::vector<uint8_t> data;
    std::vector<ByteMark> marks;
    bool modified = false;
    bool fromChip = false;
  };
  Contents TakeContents() const { return Contents{data_, marks_, modified_, fromChip_}; }
  // Puts back what TakeContents took. The owner is not told: its own changed
  // flag is for the caller to put back as it was.
  void RestoreContents(Contents contents);

 private:
  enum class ReadOutcome { Loaded, NotReadable, NotLoadable, NoMemory };
  ReadOutcome ReadFileImage(const std::string& name, std::vector<uint8_t>& image);
  void Changed();
  void PadToEven();
  void ShowError(const std::string& text);
  bool AskYesNo(const std::string& text);
  bool AskOverwriteWithChipBytes();

  BufferKind kind_;
  Ui& ui_;
  BufferOwner* owner_ = nullptr;
  std::function<void()> changed_;
  bool busy_ = false;
  bool modified_ = false;
  bool fromChip_ = false;
  std::string path_;
  std::string unreadable_;
  std::vector<uint8_t> data_;
  std::vector<ByteMark> marks_;
};

}  // namespace volmar
