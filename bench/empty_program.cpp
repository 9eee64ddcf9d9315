// The start-up floor: a C++ program that does nothing, linked as portaqx is
// (dynamically, with the C++ runtime).
#include <string>

int main(int argc, char**) { return std::string(static_cast<size_t>(argc), 'x').size() > 100 ? 1 : 0; }
