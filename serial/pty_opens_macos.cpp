// macOS tells no opens of a terminal; its hang-up is all the board sees.
#include "serial/pty_opens.h"

namespace pwserial {

PtyOpens::PtyOpens(const std::string& slavePath) {
  (void)slavePath;
}

PtyOpens::~PtyOpens() = default;

bool PtyOpens::TakeOpened() {
  return false;
}

void PtyOpens::Seen(bool clientThere) {
  (void)clientThere;
}

}  // namespace pwserial
