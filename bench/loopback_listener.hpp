// The listening socket of a bench server on loopback: a free port, which is written to
// portFile (whole, by rename) once the socket listens, for the bench that started it to read.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <string>

// The listening socket, or -1 after a message on standard error that names the program.
inline int ListenOnLoopback(const char* program, const std::string& portFile) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 64) != 0) {
    std::perror((std::string(program) + ": listen").c_str());
    return -1;
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string tmp = portFile + ".tmp";
  std::ofstream(tmp) << ntohs(addr.sin_port) << "\n";
  std::rename(tmp.c_str(), portFile.c_str());
  return listener;
}
