// Entry points of the maker libraries: C linkage, visible (the libraries
// are built with hidden visibility otherwise).
#pragma once

#define MAKER_EXPORT extern "C" __attribute__((visibility("default")))
