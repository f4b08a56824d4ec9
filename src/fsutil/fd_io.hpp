// Descriptor-level helpers shared by the two atomic writers of this folder.
#pragma once

#include <string>
#include <string_view>

namespace quarn::fsutil::detail {

// A fresh temporary file name, ".atomic-<random decimal>.tmp". Callers create it
// exclusively and draw again on a collision.
std::string TempName();

// Writes every byte, retrying short writes and interrupted calls; 0 or the errno value.
int WriteAll(int fd, std::string_view data);

// Appends everything up to end of file to `out`; 0 or the errno value.
int ReadAll(int fd, std::string& out);

}  // namespace quarn::fsutil::detail
