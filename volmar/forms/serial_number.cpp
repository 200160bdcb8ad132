// The project's serial number counter as the window shows and sets it: the
// number the next device gets, where it goes, and the operator's way to
// move it, with a question before numbers would be given twice.
#include <charconv>
#include <cstdio>

#include "volmar/devices/memory_ops_wire.h"
#include "volmar/forms/main_window_core.h"
#include "volmar/production/production_files.h"
#include "volmar/production/serial_counter.h"
#include "volmar/texts/message_keys.h"

namespace volmar {

namespace {

// Memory names in the counter texts are fixed English in every language.
const char* MemoryText(bool flash) { return flash ? "Flash" : "EEPROM"; }

}  // namespace

// EEPROM goes in first, so when both memories count CounterInUse picks EEPROM. A memory counts
// only if its project flag is on and its buffer has data.
std::vector<CQB1Dlg::CounterPlace> CQB1Dlg::NumberedMemories() const {
  const CProject& p = *project_;
  std::vector<CounterPlace> places;
  if (p.autoIncrementEeprom && eeprom_->HasData()) places.push_back({false, p.autoIncAddressEeprom});
  if (p.autoIncrementFlash && flash_->HasData()) places.push_back({true, p.autoIncAddressFlash});
  return places;
}

std::optional<CQB1Dlg::CounterPlace> CQB1Dlg::CounterInUse() const {
  // A project without a path, kUnspecified or empty, has no counter, since counters are found and
  // opened by the project path.
  if (project_->Path() == kUnspecified || project_->Path().empty()) return std::nullopt;
  for (const CounterPlace& place : NumberedMemories()) {
    // A memory whose counter address lies outside its buffer is skipped; the first memory that
    // fits wins.
    if (place.address >= 0 && place.address < (place.flash ? *flash_ : *eeprom_).Size()) return place;
  }
  return std::nullopt;
}

std::string CQB1Dlg::SerialNumberText() const {
  const auto place = CounterInUse();
  // An empty string means there is no counter to show.
  if (!place) return {};
  try {
    const CounterMemory memory = place->flash ? CounterMemory::Flash : CounterMemory::Eeprom;
    std::uint64_t next = 0;
    if (const auto state = SerialCounter::Find(project_->Path(), memory)) {
      next = state->next;
    } else {
      // Not made yet: the first run makes it from the number the image holds.
      const CMemoryBuffer& buffer = place->flash ? *flash_ : *eeprom_;
      // The number is only read here, in the width WidthAt gives for that address; nothing is
      // created or written.
      next = SerialCounter::ValueInImage(buffer.Bytes(), place->address, SerialCounter::WidthAt(place->address));
    }
    return Textf(msg::kSerialNextShown, std::to_string(next), MemoryText(place->flash), place->address);
  } catch (const ProductionError& error) {
    // A ProductionError's text is shown in place of the number.
    return error.what();
  }
}

void CQB1Dlg::SerialNumberSettings() {
  const auto place = CounterInUse();
  // ShowNotice returns void, so this return only ends the command after the notice.
  if (!place) return ShowNotice(ui_, Text(msg::kSerialNoCounter));
  CMemoryBuffer& buffer = place->flash ? *flash_ : *eeprom_;
  try {
    SerialCounter counter =
        SerialCounter::Open(project_->Path(), place->flash ? CounterMemory::Flash : CounterMemory::Eeprom,
                            place->address, buffer.Bytes());
    const CounterState state = counter.Peek();
    const std::string highest =
        state.highestUsed ? std::to_string(*state.highestUsed) : Text(msg::kSerialNoneUsed);
    const auto typed = ui_.AskText(Text(msg::kSerialCaption),
                                   Textf(msg::kSerialSetPrompt, MemoryText(place->flash), state.address, highest),
                                   std::to_string(state.next));
    if (!typed) return;
    std::uint64_t next = 0;
    const char* end = typed->data() + typed->size();
    // The whole text must be a decimal number: "12a" stops at 'a' and is refused, and "-1" fails
    // because next is unsigned.
    const auto parsed = std::from_chars(typed->data(), end, next);
    // The upper bound comes from the counter's width, so the number always fits the bytes it is
    // written into.
    const std::uint64_t largest = SerialCounter::Largest(state.width);
    if (typed->empty() || parsed.ec != std::errc() || parsed.ptr != end || next > largest)
      return ShowNotice(ui_, Textf(msg::kSerialNotANumber, *typed, std::to_string(largest)));
    // WouldRepeat means the new number would hand out again numbers already used, so the operator
    // must confirm before Repeat::Allow sets it.
    if (counter.SetNext(next) == SerialCounter::SetNextResult::WouldRepeat) {
      MessageBox box;
      box.text = Textf(msg::kSerialWouldRepeat, std::to_string(next), highest);
      box.caption = Text(msg::kSerialCaption);
      box.icon = Icon::Warning;
      box.buttons = Buttons::YesNo;
      box.defaultAnswer = Answer::No;
      // Any answer except Yes returns before the counter is forced and before the buffer is
      // written.
      if (ui_.Message(box) != Answer::Yes) return;
      counter.SetNext(next, SerialCounter::Repeat::Allow);
    }
    // The buffer shows the number the next device gets, as after a run.
    buffer.WriteNumber(state.address, state.width, next);
    SetStatusMessage(msg::kSerialSet, std::to_string(next));
  } catch (const ProductionError& error) {
    // A production error stops the run; UpdateControls below still runs.
    StopForProduction(error.what());
  }
  UpdateControls();
}

}  // namespace volmar
