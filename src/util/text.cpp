/* Numbers as the window and the command line write them. */
#include "util/text.h"

std::string grouped(int number)
{
  std::string digits = std::to_string(number);
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}
