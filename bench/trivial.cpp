// The baseline of the start-up benchmark: a C++ program that starts, touches the C++ runtime
// (so it loads libstdc++ as any C++ program does) and exits.
#include <string>

int main(int argc, char** argv) { return std::string(argv[0]).empty() ? argc : 0; }
