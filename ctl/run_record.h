#pragma once
// Where run --json writes its results while it runs. Into a regular file (run --json > FILE)
// each host's result goes as it comes, written and synced, so a run that is killed leaves
// what it did for --retry-failed; at the end the rows are put in address order in place (the
// same bytes, rearranged). Anywhere else (a pipe, a terminal) the document goes out whole at
// the end. Thread-safe.

#include <mutex>
#include <string>

namespace tavrin::ctl {

class RunRecord {
  public:
    explicit RunRecord(int fd);

    bool journals() const { return journals_; }
    // The document's head, before any host is acted on; false when it could not be written.
    bool Begin(const std::string& head);
    // One host's row; false when it (or an earlier one) could not be written.
    bool Add(const std::string& line);
    // The tail, then the whole document as it is to stay (rows sorted): in place of the
    // journal when every part of it was written, else (not journaling) written out.
    bool Finish(const std::string& tail, const std::string& whole);
    // errno of the first write that failed, 0 when none did.
    int error() const;

  private:
    bool WriteAll(const std::string& text);  // with mutex_ held

    int fd_;
    bool journals_ = false;
    long long start_ = 0;  // where the document begins in the file
    long long written_ = 0;
    int rows_ = 0;
    int error_ = 0;
    mutable std::mutex mutex_;
};

}  // namespace tavrin::ctl
