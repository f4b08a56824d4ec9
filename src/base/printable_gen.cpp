// Build-time generator of the table behind Quote: reads the Unicode Character Database's
// UnicodeData.txt and writes the code points a message may show as they are (letters, marks,
// numbers, punctuation, symbols and the ASCII space) as sorted, merged ranges, one C++
// initializer per range. The program itself then needs no Unicode library, and the table
// follows the Unicode version the build machine has.
//
//   quarn-printable-gen /usr/share/unicode/UnicodeData.txt printable_ranges.inc
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Range {
  unsigned long first;
  unsigned long last;
};

[[noreturn]] void die(const std::string& what) {
  std::cerr << "quarn-printable-gen: " << what << '\n';
  std::exit(1);
}

// The field of a semicolon-separated line.
std::string_view field(std::string_view line, int n) {
  for (int i = 0; i < n; ++i) {
    size_t semi = line.find(';');
    if (semi == std::string_view::npos) return {};
    line.remove_prefix(semi + 1);
  }
  return line.substr(0, line.find(';'));
}

unsigned long codePoint(std::string_view hex, int lineNo) {
  std::string text(hex);
  char* end = nullptr;
  unsigned long cp = std::strtoul(text.c_str(), &end, 16);
  if (text.empty() || *end != '\0' || cp > 0x10FFFF) {
    die("line " + std::to_string(lineNo) + ": bad code point \"" + text + "\"");
  }
  return cp;
}

bool printable(std::string_view category, unsigned long cp) {
  if (cp == 0x20) return true;
  if (category.empty()) return false;
  const char major = category.front();
  return major == 'L' || major == 'M' || major == 'N' || major == 'P' || major == 'S';
}

void add(std::vector<Range>& ranges, unsigned long first, unsigned long last) {
  if (!ranges.empty() && ranges.back().last + 1 == first) {
    ranges.back().last = last;
  } else {
    ranges.push_back({first, last});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: quarn-printable-gen UnicodeData.txt OUTPUT");
  std::ifstream in(argv[1]);
  if (!in) die(std::string("cannot read ") + argv[1]);

  std::vector<Range> ranges;
  // Blocks such as the CJK ideographs are given as two lines, "<Name, First>" and
  // "<Name, Last>", that stand for every code point between them.
  long rangeStart = -1;
  long previous = -1;
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    if (line.empty()) continue;
    const unsigned long cp = codePoint(field(line, 0), lineNo);
    const std::string_view name = field(line, 1);
    const std::string_view category = field(line, 2);
    if (static_cast<long>(cp) <= previous) die("line " + std::to_string(lineNo) + ": not sorted");
    previous = static_cast<long>(cp);
    if (name.ends_with(", First>")) {
      rangeStart = static_cast<long>(cp);
      continue;
    }
    unsigned long first = cp;
    if (name.ends_with(", Last>")) {
      if (rangeStart < 0) die("line " + std::to_string(lineNo) + ": range end without start");
      first = static_cast<unsigned long>(rangeStart);
    } else if (rangeStart >= 0) {
      die("line " + std::to_string(lineNo) + ": range start without end");
    }
    rangeStart = -1;
    if (printable(category, cp)) add(ranges, first, cp);
  }
  // A file that is cut short or not the database at all must not make a table that shows
  // nothing, or everything, as it is.
  if (ranges.empty() || ranges.front().first != 0x20 || ranges.front().last != 0x7E) {
    die(std::string(argv[1]) + " is not the Unicode Character Database");
  }

  std::string out = "// Made by quarn-printable-gen from " + std::string(argv[1]) +
                    ": the code points Quote shows as they are, as sorted {first, last} ranges.\n";
  char buf[64];
  for (const Range& r : ranges) {
    std::snprintf(buf, sizeof buf, "{0x%lx, 0x%lx},\n", r.first, r.last);
    out += buf;
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  if (!(file << out) || !file.flush()) die(std::string("cannot write ") + argv[2]);
  return 0;
}
