/* Numbers as the window and the command line write them. */
#ifndef IKONEL_UTIL_TEXT_H
#define IKONEL_UTIL_TEXT_H

#include <string>

/* 12345 as "12,345". */
std::string grouped(int number);

#endif
