// What the memory operations' files share: memory_ops.cpp with the Run() of
// each operation and the sequence files of the families (memory_ops_avr.cpp,
// memory_ops_at89s.cpp, memory_ops_at25.cpp, memory_ops_at26.cpp,
// memory_ops_at45.cpp). Internal to volmar/devices.
#pragma once

#include "volmar/images/memory_buffer.h"

namespace volmar {

class Ui;

// a / b rounded up; 0 for a divisor that is not positive.
inline long long CeilDiv(long long a, long long b) { return b > 0 ? (a + b - 1) / b : 0; }

// The board stopped answering as the sequence expects: told as a connection
// error (after a refresh of the view where the sequence marked bytes), and the
// operation fails.
int ConnectionFailure(Ui& ui, bool refreshView = false);

// Marks the bytes [from, to) of `buffer`, as far as the buffer reaches.
void SetMarks(CMemoryBuffer& buffer, int from, int to, ByteMark mark);

}  // namespace volmar
