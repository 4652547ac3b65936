#include "platform/posix/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sb {

int OpenRegularFile(const std::string& name, struct stat& st) {
  // O_NONBLOCK keeps the open of a FIFO without a writer (or of a device that waits) from
  // blocking; fstat then lets nothing but a regular file through, whose reads it does not
  // change, and the flag is cleared.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = EINVAL;
  } else {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error == 0) return fd;
  ::close(fd);  // closed even when close() reports EINTR: never retried
  errno = error;
  return -1;
}

}  // namespace sb
