// The error of an operation this build does not provide, shared by the placeholder readers and
// writers; NO_NAME stands for the file name when there is none.
#pragma once
#include "ravo/core/exception.h"

#define RAVO_NOT_BUILT(PREFIX, ARGS, OP, FILE_NAME, NO_NAME)                                                           \
  throw RavoIOException(PREFIX OP "(): File '%s': Format not supported in this build.", ARGS,                          \
                        (FILE_NAME) ? (FILE_NAME) : NO_NAME)
