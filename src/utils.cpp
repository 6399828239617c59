#include "utils.hpp"

std::string truncated(std::string str) {
  if (str.size() > cell_width) {
    str.resize(cell_width);
    str.back() = '.';
  }
  return str;
}
