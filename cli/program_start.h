#pragma once
// The first lines of every program's main, in one place and in their order:
//
//   1. core dumps off (protocol/core_dumps.h): before any password or key is read;
//   2. setlocale(LC_ALL, ""): the locale's character set is the hosts' default code page;
//   3. SIGPIPE ignored, for the programs that write to pipes whose reader may go first (a
//      console that ends before reading its password, a reader of diagnostic lines); the
//      write then fails with EPIPE instead of ending the program;
//   4. curl_global_init: before any thread starts (the workers' requests share its state).
//
// The holder is made first thing in main and lives to its end: its destructor calls
// curl_global_cleanup, so it must outlive every worker that may still use libcurl (declare
// whatever owns them after it, or join them before main returns).

namespace tavrin::cli {

enum StartStep : unsigned {
    kCoreDumpsOff = 1U << 0U,
    kLocale = 1U << 1U,
    kIgnoreBrokenPipes = 1U << 2U,
    kCurl = 1U << 3U,
};

class ProgramStart {
  public:
    explicit ProgramStart(unsigned steps);
    ~ProgramStart();
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

  private:
    bool curl_ = false;
};

}  // namespace tavrin::cli
