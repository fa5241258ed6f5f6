#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/trace_file.h"

namespace wqj5::platform {

Outcome<std::unique_ptr<TraceFile>, std::string> TraceFile::Open(const std::string& path,
                                                                 bool createNew) {
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | (createNew ? O_EXCL : O_TRUNC) | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return Fail(path + ": " + (errno == ELOOP ? "is a symbolic link" : std::strerror(errno)));
  // Held while the file is open: a shared lock that InUse's exclusive one cannot get.
  (void)::flock(fd, LOCK_SH | LOCK_NB);
  return std::unique_ptr<TraceFile>(new TraceFile(fd));
}

bool TraceFile::InUse(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

TraceFile::~TraceFile() { ::close(static_cast<int>(file_)); }

void TraceFile::Write(const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t wrote =
        ::write(static_cast<int>(file_), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A full disk or the like loses the bytes, never the operation.
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace wqj5::platform
