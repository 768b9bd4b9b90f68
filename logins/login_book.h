#pragma once
// The logins tavrinctl and the wall use: pairs from a credentials file, or what the searcher's
// encrypted store remembers per host. Passwords are Secrets (wiped when the book goes); none is
// ever printed.
//
// Credentials file: one pair a line, "ADDRESS USER PASSWORD" (the password is the rest of the
// line, so it may hold spaces), "*" as the address of the default pair, '#' starts a comment
// line, blank lines are skipped. The file must be a regular file of the user's own that neither
// group nor others may read or write (mode 0600 or 0400). A file directly in the directory
// systemd hands a service its credentials in ($CREDENTIALS_DIRECTORY, LoadCredential=) may
// also be root's and readable by its group or through an ACL entry (0440, as newer systemd
// hands them over), as long as no user or group but ours and root's may use it or the
// directory.

#include <map>
#include <string>
#include <vector>

#include "protocol/device_credentials.h"

namespace tavrin::logins {

using tavrin::Login;

class LoginBook {
  public:
    LoginBook() = default;
    LoginBook(LoginBook&&) = default;
    LoginBook& operator=(LoginBook&&) = default;
    LoginBook(const LoginBook&) = delete;
    LoginBook& operator=(const LoginBook&) = delete;

    // false with a one-line error (never holding a line of the file) when the file cannot be
    // read, is open to others or holds a malformed line.
    bool ReadFile(const std::string& path, std::string& error);
    // Every host the store remembers with a password (the first such row of a host counts).
    // A missing or unreadable store gives an empty book.
    void ReadStore(const std::string& databasePath);

    // The pair for address, else the default pair, else nullptr.
    const Login* For(const std::string& address) const;
    void Add(const std::string& address, Login login);  // "*" sets the default pair
    bool empty() const { return byAddress_.empty() && !hasDefault_; }
    // The addresses that have a pair of their own.
    std::vector<std::string> Addresses() const;

  private:
    std::map<std::string, Login> byAddress_;
    Login default_;
    bool hasDefault_ = false;
};

}  // namespace tavrin::logins
