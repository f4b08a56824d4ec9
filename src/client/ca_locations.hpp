// The certificate locations that SSL_CERT_FILE and SSL_CERT_DIR name, checked before libcurl
// hands them to the TLS library. That library opens and reads them with blocking calls that
// no time limit interrupts, so a FIFO (or a device) named there would stall every HTTPS
// request for good.
#pragma once

#include <string>

#include "output/error.hpp"

namespace quarn::client {

struct CALocations {
  std::string file;  // SSL_CERT_FILE, empty when unset
  std::string dir;   // SSL_CERT_DIR, empty when unset
};

// The two variables, checked: SSL_CERT_FILE must name a regular file; SSL_CERT_DIR (a list
// separated by colons) must name directories, and every entry of those directories must be a
// regular file or a directory, links followed. Anything else is an error, not skipped: quietly
// dropping the person's choice would verify servers against other authorities than the ones
// they named. A name that does not exist (or cannot be examined) is passed on as before; the
// TLS library fails on it at once.
output::Result<CALocations> CALocationsFromEnvironment();

}  // namespace quarn::client
