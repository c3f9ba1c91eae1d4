// simcam_session_holder: a second process in a camera session. It opens the simulated module and
// an item, prints "session", and keeps the session until its standard input ends; then it
// downloads the picture, which ends the session, and closes the module. Exit 0 when its own module
// saw no overlap, 1 when it did, 2 when the transfer did not complete.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "modules/simcam/simcam_control.h"

namespace {

Word MarkDone(Word word, Word) {
  *reinterpret_cast<int*>(word) = 1;
  return 0;
}

void ReadToEnd() {
  char chunk[256];
  for (;;) {
    ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got == 0 || (got < 0 && errno != EINTR)) return;
  }
}

}  // namespace

int main() {
  const unsigned char image[] = {0xFF, 0xD8, 0xFF, 0xD9};
  SimcamAddPicture(1, "HELD.JPG", nullptr, image, sizeof image);
  OpenParams params{};
  Word module = MaidEntry(camera::kCommandOpenModule, reinterpret_cast<Word>(&params), 0);
  int32_t child = 0;
  Word source = MaidEntry(camera::kCommandOpenSource, module, reinterpret_cast<Word>(&child));
  int32_t id = 1;
  auto* item = reinterpret_cast<ModuleObject*>(
      MaidEntry(camera::kCommandOpenItem, source, reinterpret_cast<Word>(&id)));
  int done = 0;
  item->completionCallback = &MarkDone;
  item->completionWord = reinterpret_cast<Word>(&done);
  std::printf("session\n");
  std::fflush(stdout);

  ReadToEnd();
  MaidEntry(camera::kCommandSendImageFile, reinterpret_cast<Word>(item), 0);
  for (int idle = 0; idle < 1000 && done == 0; ++idle) MaidEntry(camera::kCommandIdle, module, 0);
  MaidEntry(camera::kCommandCloseModule, module, 0);
  if (done == 0) return 2;
  return SimcamOverlaps() == 0 ? 0 : 1;
}
