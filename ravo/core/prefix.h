// Arguments of the message prefixes "[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::" and
// "[instance(%u,%u,%p)] RavoList<%s>::", for use in printf-style calls.
#pragma once
#include "ravo/core/types.h"

// Pairs each printf prefix with its argument list, for images and for lists; the arguments must
// come in this order, ahead of the message's own.
#define RAVO_IMAGE_PREFIX "[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::"
// Evaluates img several times, so pass an expression without side effects.
#define RAVO_IMAGE_ARGS(img)                                                                       \
  (img).width, (img).height, (img).depth, (img).spectrum, (void *)(img).buffer,                    \
      (img).is_shared ? "" : "non-", ravo::type_name<typename std::remove_cv_t<                     \
                                          std::remove_reference_t<decltype(img)>>::value_type>()
#define RAVO_LIST_PREFIX "[instance(%u,%u,%p)] RavoList<%s>::"
// decltype(*this) is a reference, which must be stripped before value_type can be named.
#define RAVO_LIST_ARGS(list)                                                                       \
  (list).count, (list).capacity, (void *)(list).images,                                            \
      ravo::type_name<typename std::remove_cv_t<std::remove_reference_t<decltype(list)>>::value_type>()
