// The message of the exception a call raises, shared by the matrix and pointwise tests.
#pragma once

#include <string>

template <typename E, typename F> std::string message_of(F &&call) {
  try {
    call();
  } catch (const E &e) {
    return e.what();
  }
  return "(no exception)";
}
