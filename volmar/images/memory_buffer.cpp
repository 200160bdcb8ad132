#include "volmar/images/memory_buffer.h"

#include "common/outside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>

#include "volmar/texts/notices.h"
#include "volmar/texts/texts.h"

namespace volmar {

FileDialog OpenDialogOf(BufferKind kind) {
  FileDialog dialog;
  dialog.save = false;
  dialog.initialName = "Untitled";
  if (kind == BufferKind::Flash) {
    dialog.defaultExtension = "HEX";
    dialog.filter = "HEX Files|*.hex|BIN Files|*.bin|All Files|*.*||";
  } else {
    dialog.defaultExtension = "EEP";
    dialog.filter = "EEP Files|*.eep|HEX Files|*.hex|BIN Files|*.bin|All Files|*.*||";
  }
  return dialog;
}

FileDialog SaveDialogOf(BufferKind kind) {
  FileDialog dialog = OpenDialogOf(kind);
  dialog.save = true;
  dialog.askOverwrite = true;
  if (kind == BufferKind::Flash) {
    dialog.filter = "HEX Files|*.hex|EEP Files|*.eep|BIN Files|*.bin|All Files|*.*||";
  }
  return dialog;
}

std::string CLoadAddressDlg::InitialText(int proposed) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(proposed));
  return text;
}

int CLoadAddressDlg::ParseAddress(std::string_view text, bool decimal) {
  // The text field holds at most six characters.
  const std::string field(text.substr(0, 6));
  int address = 0;
  if (decimal) {
    if (std::sscanf(field.c_str(), "%d", &address) != 1) address = 0;
  } else {
    unsigned value = 0;
    if (std::sscanf(field.c_str(), "%x", &value) == 1) address = static_cast<int>(value);
  }
  return address;
}

CMemoryBuffer::CMemoryBuffer(BufferKind kind, Ui& ui) : kind_(kind), ui_(ui) {}

bool CMemoryBuffer::HasFile() const { return !path_.empty() && path_ != kUnspecified; }

void CMemoryBuffer::SetBusy(bool busy) {
  busy_ = busy;
  Changed();
}

void CMemoryBuffer::SetMarks(ByteMark mark) { std::fill(marks_.begin(), marks_.end(), mark); }

std::string CMemoryBuffer::LabelText() const {
  std::string text = path_.empty() ? std::string(kUnspecified) : path_;
  if (modified_ && !data_.empty()) text += "*";
  return text;
}

std::string CMemoryBuffer::LengthReport() const {
  const int key = kind_ == BufferKind::Flash ? msg::kFlashLengthChecksum : msg::kEepromLengthChecksum;
  return Textf(key, Size(), static_cast<unsigned>(Size()),
                      static_cast<unsigned>(Checksum16()));
}

uint16_t CMemoryBuffer::Checksum16() const {
  unsigned sum = 0;
  for (uint8_t byte : data_) sum += byte;
  return static_cast<uint16_t>(sum);
}

void CMemoryBuffer::Changed() {
  if (changed_) changed_();
}

void CMemoryBuffer::ShowError(const std::string& text) {
  MessageBox box;
  box.text = text;
  box.caption = Text(msg::kInSystemProgrammer);
  box.icon = Icon::Error;
  box.buttons = Buttons::Ok;
  ui_.Message(box);
}

bool CMemoryBuffer::AskYesNo(const std::string& text) {
  MessageBox box;
  box.text = text;
  box.caption = Text(msg::kInSystemProgrammer);
  box.icon = Icon::Question;
  box.buttons = Buttons::YesNo;
  box.defaultAnswer = Answer::Yes;
  return ui_.Message(box) == Answer::Yes;
}

void CMemoryBuffer::Close() {
  busy_ = false;
  data_.clear();
  data_.shrink_to_fit();
  marks_.clear();
  marks_.shrink_to_fit();
  path_ = kUnspecified;
  unreadable_.clear();
  fromChip_ = false;
  Changed();
}

void CMemoryBuffer::CreateBlank(int length) {
  const auto n = static_cast<std::size_t>(std::max(length, 0));
  data_.assign(n, 0xFF);
  marks_.assign(n, MarkUnread);
  fromChip_ = true;  // the file named keeps its bytes; these are the chip's
  MarkModified();
  Changed();
  ui_.Refresh();
}

void CMemoryBuffer::SetBytes(std::vector<uint8_t> bytes, ByteMark mark) {
  data_ = std::move(bytes);
  marks_.assign(data_.size(), mark);
  Changed();
}

void CMemoryBuffer::RestoreContents(Contents contents) {
  data_ = std::move(contents.data);
  marks_ = std::move(contents.marks);
  modified_ = contents.modified;
  fromChip_ = contents.fromChip;
  Changed();
  ui_.Refresh();
}

void CMemoryBuffer::PadToEven() {
  if (!OddLengthAllowed() && data_.size() % 2 != 0) data_.push_back(0xFF);
}

namespace {

// The bytes of a regular file, at most `limit` of them, read in one go into
// memory that is not cleared first; a file whose size is not known in advance
// is read in growing steps. A FIFO or a device is refused without waiting on it.
class FileBytes {
 public:
  enum class Status { Ok, NotReadable, NoMemory };

  FileBytes(const std::string& name, std::size_t limit) {
    fd_ = common::OpenRegularFile(name);
    if (fd_ < 0) return;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return;
    total_ = static_cast<std::size_t>(info.st_size);
    {
      length_ = std::min(static_cast<std::size_t>(info.st_size), limit);
      if (length_ == 0) {  // empty, or a file whose size is not known in advance
        ReadAll(limit);
        return;
      }
      try {
        buffer_.reset(new uint8_t[length_]);
      } catch (const std::bad_alloc&) {
        status_ = Status::NoMemory;
        return;
      }
      std::size_t got = 0;
      while (got < length_) {
        const ssize_t n = ::read(fd_, buffer_.get() + got, length_ - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;  // not readable
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      length_ = got;  // a file cut short while it is read gives what it held
      status_ = Status::Ok;
    }
  }
  ~FileBytes() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  Status status() const { return status_; }
  // The file's length as the system gave it before the read (0 when it does
  // not know it); more than bytes() holds when the limit cut the read.
  std::size_t total() const { return total_; }
  std::span<const uint8_t> bytes() const {
    return buffer_ ? std::span<const uint8_t>(buffer_.get(), length_) : std::span<const uint8_t>(read_);
  }

 private:
  void ReadAll(std::size_t limit) {
    try {
      std::size_t got = 0;
      read_.resize(std::min<std::size_t>(limit, std::size_t{1} << 20));
      for (;;) {
        if (got == read_.size()) {
          if (read_.size() >= limit) break;
          read_.resize(std::min(limit, read_.size() * 2));
        }
        const ssize_t n = ::read(fd_, read_.data() + got, read_.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          read_.clear();
          return;  // not readable
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      read_.resize(got);
      status_ = Status::Ok;
    } catch (const std::bad_alloc&) {
      read_.clear();
      status_ = Status::NoMemory;
    }
  }

  int fd_ = -1;
  std::unique_ptr<uint8_t[]> buffer_;  // a regular file's bytes, not zeroed first
  std::size_t length_ = 0;
  std::size_t total_ = 0;
  std::vector<uint8_t> read_;
  Status status_ = Status::NotReadable;
};

}  // namespace

CMemoryBuffer::ReadOutcome CMemoryBuffer::ReadFileImage(const std::string& name,
                                                        std::vector<uint8_t>& image) {
  // A raw file gives no more than the image limit; a HEX text may be longer.
  const FileBytes file(name, IsRawName(name) ? kMaxImageSize : kMaxImageFileSize);
  switch (file.status()) {
    case FileBytes::Status::NotReadable: return ReadOutcome::NotReadable;
    case FileBytes::Status::NoMemory: return ReadOutcome::NoMemory;
    case FileBytes::Status::Ok: break;
  }
  ImageRead read = ReadImageBytes(name, file.bytes(), &ui_);
  switch (read.result) {
    case ImageReadResult::NoMemory: return ReadOutcome::NoMemory;
    case ImageReadResult::NotLoadable: return ReadOutcome::NotLoadable;
    case ImageReadResult::Loaded: break;
  }
  // A raw image stops at the limit; what lies beyond it is said now, not
  // found out when the chip is programmed.
  if (read.raw && read.image.size() == kMaxImageSize && file.total() > kMaxImageSize) {
    MessageBox box;
    box.text = Noticef(Notice::ImageCut, name, read.image.size(), file.total() - kMaxImageSize, kMaxImageSize);
    box.caption = Text(msg::kInSystemProgrammer);
    box.icon = Icon::Warning;
    ui_.Message(box);
  }
  image = std::move(read.image);
  return ReadOutcome::Loaded;
}

bool CMemoryBuffer::LoadFile(const std::string& name) {
  if (name == kUnspecified) {
    Close();
    return true;
  }
  std::vector<uint8_t> image;
  switch (ReadFileImage(name, image)) {
    case ReadOutcome::NotReadable:
      RefuseFile(name);
      return true;
    case ReadOutcome::NoMemory:
      ui_.Refresh();
      ShowError(Text(msg::kNotEnoughMemory));
      if (data_.empty()) unreadable_ = name;
      return false;
    case ReadOutcome::NotLoadable:
      ui_.Refresh();
      ShowError(Text(msg::kCannotLoadFile));
      if (data_.empty()) unreadable_ = name;
      return true;
    case ReadOutcome::Loaded:
      break;
  }
  Close();
  data_ = std::move(image);
  PadToEven();
  path_ = name;
  modified_ = false;
  if (owner_) owner_->BufferSettled();
  Changed();
  marks_.assign(data_.size(), MarkLoaded);
  ui_.Refresh();
  return true;
}

void CMemoryBuffer::RefuseFile(const std::string& name) {
  ui_.Refresh();
  ShowError(Textf(msg::kCannotReadFile, name.c_str()));
  if (data_.empty()) unreadable_ = name;
}

bool CMemoryBuffer::LoadWithDialog() {
  const auto chosen = ui_.ChooseFile(OpenDialogOf(kind_));
  if (!chosen) return false;
  return LoadFile(chosen->string());
}

bool CMemoryBuffer::Reload() {
  // A file whose earlier load failed is tried again.
  const bool named = HasFile();
  const std::string name = named ? path_ : unreadable_;
  if (name.empty()) {
    Close();
    return true;
  }
  Close();
  if (named) path_ = name;
  Changed();
  return LoadFile(name);
}

bool CMemoryBuffer::LoadAtWithDialog() {
  if (!HasData()) return false;
  const auto chosen = ui_.ChooseFile(OpenDialogOf(kind_));
  if (!chosen) return false;
  return LoadAt(chosen->string());
}

bool CMemoryBuffer::LoadAt(const std::string& name) {
  if (!HasData()) return false;
  if (name == kUnspecified) {
    Close();
    return true;
  }
  std::vector<uint8_t> image;
  switch (ReadFileImage(name, image)) {
    case ReadOutcome::NotReadable:
      ui_.Refresh();
      ShowError(Textf(msg::kCannotReadFile, name.c_str()));
      return true;
    case ReadOutcome::NoMemory:
      ui_.Refresh();
      ShowError(Text(msg::kNotEnoughMemory));
      return false;
    case ReadOutcome::NotLoadable:
      ShowError(Text(msg::kCannotLoadFile));
      return true;
    case ReadOutcome::Loaded:
      break;
  }
  const auto entry = ui_.AskLoadAddressEntry(CLoadAddressDlg::InitialText(Size()));
  bool merge = entry.has_value();
  long long address = 0;
  if (merge) {
    address = CLoadAddressDlg::ParseAddress(entry->text, entry->decimal);
    // An address before the image or an image past the size limit cannot be merged.
    if (address < 0 ||
        address + static_cast<long long>(image.size()) > static_cast<long long>(kMaxImageSize)) {
      merge = false;
    } else if (address < Size()) {
      merge = AskYesNo(Text(msg::kFileOverlapQuestion));
    }
  }
  if (!merge) {
    ShowError(Text(msg::kCannotLoadFile));
    return true;
  }
  const auto start = static_cast<std::size_t>(address);
  const std::size_t newEnd = start + image.size();
  if (newEnd > data_.size()) data_.resize(newEnd, 0xFF);
  std::copy(image.begin(), image.end(), data_.begin() + static_cast<std::ptrdiff_t>(start));
  PadToEven();
  marks_.assign(data_.size(), MarkLoaded);
  path_ = name;
  MarkModified();
  if (owner_) owner_->BufferSettled();
  Changed();
  return true;
}

void CMemoryBuffer::WriteImage(const std::string& name) {
  // Written beside the old file and renamed over it: a full disk or a kill
  // half way leaves the old image, never a part of the new one.
  common::ReplacingFile file;
  if (!file.Open(name)) {
    ShowError(Text(msg::kCannotSaveFile));
    return;
  }
  bool hex = false;
  if (IsHexName(name)) {
    hex = true;
  } else if (!IsRawName(name)) {
    hex = AskYesNo(Textf(msg::kSaveAsHexQuestion, name.c_str()));
  }
  bool written = true;
  if (hex) {
    written = file.Write(FormatIntelHex(data_));
  } else if (!data_.empty()) {
    written = file.Write(std::string_view(reinterpret_cast<const char*>(data_.data()), data_.size()));
  }
  if (!file.Commit() || !written) {
    ShowError(Text(msg::kCannotSaveFile) + " '" + name + "'");
    return;
  }
  modified_ = false;
  fromChip_ = false;
  if (owner_) owner_->BufferSettled();
  marks_.assign(data_.size(), MarkSaved);
  Changed();
}

bool CMemoryBuffer::SaveAs() {
  if (!HasData()) return false;
  const auto chosen = ui_.ChooseFile(SaveDialogOf(kind_));
  if (!chosen) return false;
  path_ = chosen->string();
  WriteImage(path_);
  return true;
}

void CMemoryBuffer::Save() {
  if (!HasData()) return;
  if (!HasFile()) {
    SaveAs();
    return;
  }
  if (fromChip_ && !AskOverwriteWithChipBytes()) {
    SaveAs();
    return;
  }
  WriteImage(path_);
}

bool CMemoryBuffer::AskOverwriteWithChipBytes() {
  MessageBox box;
  box.text = Textf(kind_ == BufferKind::Flash ? msg::kFlashHoldsChipBytesQuestion
                                              : msg::kEepromHoldsChipBytesQuestion,
                   path_);
  box.caption = Text(msg::kInSystemProgrammer);
  box.icon = Icon::Question;
  box.buttons = Buttons::YesNo;
  box.defaultAnswer = Answer::No;
  return ui_.Message(box) == Answer::Yes;
}

void CMemoryBuffer::MarkModified() {
  if (!modified_) {
    modified_ = true;
    Changed();
  }
  if (owner_) owner_->BufferModified();
}

void CMemoryBuffer::IncrementCounter(int address) {
  if (data_.empty()) return;
  int p = std::min(address, Size() - 1);
  for (int step = 0; step < 4 && p >= 0; ++step, --p) {
    data_[static_cast<std::size_t>(p)] = static_cast<uint8_t>(data_[static_cast<std::size_t>(p)] + 1);
    marks_[static_cast<std::size_t>(p)] = MarkEdited;
    if (data_[static_cast<std::size_t>(p)] != 0) break;
  }
  MarkModified();
  Changed();
}

void CMemoryBuffer::WriteNumber(int address, int width, std::uint64_t number) {
  for (int p = address, step = 0; step < width && step < 4; ++step, --p, number >>= 8) {
    if (p < 0 || p >= Size()) continue;
    data_[static_cast<std::size_t>(p)] = static_cast<uint8_t>(number & 0xFF);
    marks_[static_cast<std::size_t>(p)] = MarkEdited;
  }
  MarkModified();
  Changed();
}

}  // namespace volmar
