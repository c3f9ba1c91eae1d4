// Faults in the OS calls under the platform layer, said the same way on every platform. Each lasts
// until platform::ResetSystemCalls().
#pragma once

namespace testing_support {

// Loading a shared library finds nothing.
void FailLibraryLoads();
// Looking up an export finds nothing.
void FailSymbolLookups();
// A status query of a path fails as an I/O error would, whether or not the file is there.
void FailStatusQueries();
// Every name looked up in a folder seems taken.
void MakeEveryNameTaken();
// The nth write from now fails: a full disk when diskFull, else an I/O error.
void FailNthWrite(int n, bool diskFull);
// The next exclusive create finds its name taken just before it, by someone else's new file.
void TakeNameBeforeNextCreate();

// Whether this platform's folders carry POSIX mode bits that the tests can set.
bool HasPosixModes();

}  // namespace testing_support
