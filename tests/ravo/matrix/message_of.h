// The message of the exception a call raises, shared by the matrix and pointwise tests.
#pragma once
#include "tests/support/messages.h"

using test_support::message_of;
