// Opening a file that must be a regular one, without waiting for anything else.
#pragma once

#include <sys/stat.h>

#include <string>

namespace sb {

// Opens `name` (a file-system name) for reading, close-on-exec, in blocking mode, and fills
// `st`. Only a regular file is opened: a FIFO without a writer, a device or a folder is
// refused at once rather than waited for (the open itself does not block). Returns the
// descriptor, or -1 with errno set: ENOENT or ENOTDIR when there is no such file, EINVAL when
// it is not a regular file, another value when it could not be opened.
int OpenRegularFile(const std::string& name, struct stat& st);

}  // namespace sb
