// Linear algebra and statistics: -solve, -trisolve, -invert, -eigen, -svd, -mse and -sort.
#include "pelk/dispatcher/values.h"
#include "ravo/core/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pelkd::values {

// Runs matrix commands and statistics on the selected images. The handlers that take an argument
// read it first, report a status line, work through the selection and then consume the argument.
// Solving, inverting and sorting edit each selected image through for_each_selected, the
// decompositions return lists of results through expand_selected, and the error matrix compares
// the selection pair by pair and places its own result in the image list.
void run_solve(Run &r) {
  const int index = image_reference(r, argument(r));
  if (index < 0) invalid_argument(r);
  status(r, "Solve linear system AX = B, with B-vector%s and A-matrix [%d].", selection_text(r), index);
  const Ravo<float> A = referenced_image(r, (unsigned)index);
  for_each_selected(r, [&](Ravo<float> &B) { B.solve(A); });
  consume_argument(r);
}

// Takes the same steps as run_solve; only the solver called on each right-hand side differs, and
// it expects a tridiagonal matrix.
void run_trisolve(Run &r) {
  const int index = image_reference(r, argument(r));
  if (index < 0) invalid_argument(r);
  status(r, "Solve tridiagonal system AX = B, with B-vector%s and tridiagonal A-matrix [%d].", selection_text(r),
         index);
  const Ravo<float> A = referenced_image(r, (unsigned)index);
  for_each_selected(r, [&](Ravo<float> &B) { B.solve_tridiagonal(A); });
  consume_argument(r);
}

void run_invert(Run &r) {
  status(r, "Invert matrix image%s.", selection_text(r));
  for_each_selected(r, [](Ravo<float> &img) { img.invert(true); });
}

// -eigen and -svd: each selected image gives two or three results, inserted after it in place.

void run_eigen(Run &r) {
  const unsigned n = selection_size(r);
  status(r, "Compute eigen-values/vectors of symmetric matri%s or matrix field%s.", n <= 1 ? "x" : "ce",
         selection_text(r));
  expand_selected(r, [](const Ravo<float> &img) {
    // The list gets its two elements first, so that the call has both images to write its results
    // to.
    RavoList<float> results(2);
    img.eigen_symmetric_field(results[0], results[1]);
    return results;
  });
}

void run_svd(Run &r) {
  const unsigned n = selection_size(r);
  status(r, "Compute SVD decomposition%s of matri%s%s.", n >= 2 ? "s" : "", n >= 2 ? "ce" : "x", selection_text(r));
  expand_selected(r, [](const Ravo<float> &img) {
    RavoList<float> results(3);
    img.svd(results[0], results[1], results[2], true, 100, 0.f);
    return results;
  });
}

// Builds a symmetric matrix: each unordered pair is computed once and written to both halves, and
// the diagonal keeps the 0 from the constructor. In get mode the matrix is inserted as a new
// image; otherwise it replaces the first selected image and the other selected ones are erased.
void run_mse(Run &r) {
  const unsigned n = selection_size(r);
  status(r, "Compute the %dx%d matrix of MSE values, from image%s.", (int)n, (int)n, selection_text(r));
  // An empty selection stops here, because the code below reads r.selection[0].
  if (!n) return;
  Ravo<float> mse(n, n, 1, 1, 0.f);
  for (unsigned k = 0; k < n; ++k) check_image_buffer(r, r.images[r.selection[k]]);
  for (unsigned p = 0; p < n; ++p)
    for (unsigned q = p + 1; q < n; ++q) {
      const Ravo<float> &Ip = r.images[r.selection[p]], &Iq = r.images[r.selection[q]];
      // Only the total size is compared, so a 4x1 image and a 2x2 image can be paired, value by
      // value in buffer order.
      if (Ip.size() != Iq.size())
        throw RavoArgumentException("[instance(%u,%u,%u,%u,%p,%sshared)] Ravo<%s>::MSE(): Instance and specified image "
                                    "(%u,%u,%u,%u,%p) have different dimensions.",
                                    Iq.width, Iq.height, Iq.depth, Iq.spectrum, (void *)Iq.buffer,
                                    Iq.is_shared ? "" : "non-", "float", Ip.width, Ip.height, Ip.depth, Ip.spectrum,
                                    (void *)Ip.buffer);
      double sum = 0;
      const std::uint64_t N = Ip.size();
      for (std::uint64_t i = 0; i < N; ++i) {
        const double d = (double)Iq.buffer[i] - (double)Ip.buffer[i];
        sum += d * d;
      }
      // Differences of 1 and 3 give (1 + 9) / 2 = 5. Two empty images have equal sizes and get 0
      // instead of a division by zero.
      const float value = N ? (float)(sum / (double)N) : 0.f;
      mse(q, p) = value;
      mse(p, q) = value;
    }
  if (r.is_get) {
    insert_image(r, mse, "[MSE]");
  } else {
    // The first selected image moves down by the removed images that stood before it.
    unsigned first = r.selection[0];
    // With selected indices 5, 2, 7, one removed image stood before 5, so the kept image ends up
    // at 4.
    for (unsigned k = 1; k < n; ++k)
      if (r.selection[k] < r.selection[0]) --first;
    if (n > 1) erase_images(r, r.images, r.names, r.selection, 1, n - 1);
    check_image_buffer(r, r.images[first]);
    mse.transfer_to(r.images[first]);
    r.names[first].assign(text_image("[MSE]"));
  }
  release_images(r, false);
}

void run_sort(Run &r) {
  const char *const a = argument(r);
  char ordering = '+', axis = 0;
  bool consumed = false;
  if (read_exactly(a, "%c", &ordering)) consumed = true;
  else if (read_exactly(a, "%c,%c", &ordering, &axis) && (axis == 'x' || axis == 'y' || axis == 'z' || axis == 'c'))
    consumed = true;
  // A refused form may already have written its characters, as "-,q" does, so both go back to
  // their defaults. The sort then runs ascending and the argument stays unconsumed.
  if (!consumed || (ordering != '+' && ordering != '-')) {
    ordering = '+';
    axis = 0;
    consumed = false;
  }
  const char *const order = ordering == '+' ? "ascending" : "descending";
  if (axis) status(r, "Sort values of image%s in %s order, according to axis '%c'.", selection_text(r), order, axis);
  else status(r, "Sort values of image%s in %s order.", selection_text(r), order);
  for_each_selected(r, [&](Ravo<float> &img) { img.sort(ordering == '+', axis); });
  if (consumed) consume_argument(r);
}

} // namespace pelkd::values
