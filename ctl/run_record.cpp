#include "ctl/run_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ctl/run_results.h"

namespace tavrin::ctl {

RunRecord::RunRecord(int fd) : fd_(fd) {
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    // A file opened for appending cannot be rearranged in place.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND)) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        journals_ = at >= 0;
        start_ = at;
    }
}

bool RunRecord::WriteAll(const std::string& text) {
    if (error_) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += static_cast<long long>(text.size());
    // Synced, so the row outlives a crash of the machine too, and a full disk is known now.
    if (journals_ && ::fdatasync(fd_) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool RunRecord::Begin(const std::string& head) {
    std::lock_guard lock(mutex_);
    return !journals_ || WriteAll(head);
}

bool RunRecord::Add(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (!journals_) return error_ == 0;
    const bool ok = WriteAll((rows_ == 0 ? kRunResultsFirstRow : kRunResultsNextRow) + line);
    ++rows_;
    return ok;
}

bool RunRecord::Finish(const std::string& tail, const std::string& whole) {
    std::lock_guard lock(mutex_);
    if (!journals_) return WriteAll(whole);
    if (!WriteAll(tail)) return false;
    // The journal is a whole document now; the sorted one has the same bytes in another order,
    // so it takes no more room than the journal holds.
    if (static_cast<long long>(whole.size()) != written_) return true;
    std::size_t done = 0;
    while (done < whole.size()) {
        const ssize_t n = ::pwrite(fd_, whole.data() + done, whole.size() - done,
                                   static_cast<off_t>(start_ + static_cast<long long>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fdatasync(fd_) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

int RunRecord::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace tavrin::ctl
