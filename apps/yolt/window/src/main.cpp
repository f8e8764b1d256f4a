#include <string>
#include <vector>

#include "yolt/platform/system.hpp"
#include "yolt/window/startup.hpp"

int main(int argc, char** argv) {
  return yolt::window::window_main(std::vector<std::string>(argv, argv + argc), yolt::platform::process_environment());
}
