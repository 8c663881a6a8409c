// -serialize, -unserialize: a list (and its names) held as one image of bytes; -endian.
#include "pelk/dispatcher/pkz.h"
#include "pelk/dispatcher/toolkit.h"

#include <cstring>

namespace pelkd {
namespace {

// Whether the word names a pixel type.
bool is_type_word(const char *word) { return ravo::visit_pixel_type(word, []<typename>() {}); }

// A float list is serialized as it stands. For another type T the list is first converted to a
// RavoList<T>, so the bytes hold values of that type, and the constexpr test spares floats the
// extra copy.
template <typename T> Ravo<unsigned char> serialize_as(const RavoList<float> &list, bool compressed) {
  if constexpr (std::is_same_v<T, float>) return list.get_serialize(compressed);
  else return RavoList<T>(list, false).get_serialize(compressed);
}

Ravo<unsigned char> serialize(const RavoList<float> &list, const char *type, bool compressed) {
  Ravo<unsigned char> buffer;
  // The visitor calls the lambda with the type that the word names and returns false when it names
  // none; the bytes are then those of a float list.
  if (!ravo::visit_pixel_type(type, [&]<typename T>() { buffer = serialize_as<T>(list, compressed); }))
    buffer = serialize_as<float>(list, compressed);
  return buffer;
}

void run_serialize(Run &r) {
  // Commas and blanks of a quoted argument count as written ("unsigned char,1,0").
  Ravo<char> text = text_image(argument(r));
  restore_escaped(text.buffer);
  const char *const a = text.buffer;
  char type[256] = "float";
  unsigned compressed = 1, with_names = 1;
  const bool read = read_exactly(a, "%255[a-z ]", type) || read_exactly(a, "%255[a-z ],%u", type, &compressed) ||
                    read_exactly(a, "%255[a-z ],%u,%u", type, &compressed, &with_names);
  if (read && is_type_word(type) && compressed <= 1 && with_names <= 1) consume_argument(r);
  else {
    // Back to the defaults, since a rejected argument may have been partly stored. For example
    // "float,5" sets compressed to 5 and then fails the range test. The argument is not consumed
    // here, so it stays in place as the next item.
    std::strcpy(type, "float");
    compressed = with_names = 1;
  }
  const unsigned n = selection_size(r);
  status(r, "Serialize %simage%s viewed as %sbuffer%s of %s values into a single %scompressed image.",
         with_names ? "names " : "", selection_text(r), n <= 1 ? "a " : "", n >= 2 ? "s" : "", type,
         compressed ? "" : "un");
  // An empty selection stops here, before r.selection[0] is used below.
  if (!n) return;

  RavoList<float> list;
  RavoList<char> names;
  for (unsigned k = 0; k < n; ++k) {
    const Ravo<float> &img = selected_image(r, k);
    list.insert(img, ~0U, !img.has_no_pixels());
    names.insert(r.names[r.selection[k]], ~0U, true);
  }
  if (with_names) {
    // Name bytes as unsigned codes, so that every stored type keeps them.
    Ravo<float> codes = encode_names(names);
    // A name byte held as a negative char gets its unsigned code: -23 becomes 233. An empty image
    // gives m = 0, so its buffer is not touched.
    for (std::uint64_t i = 0, m = codes.has_no_pixels() ? 0 : codes.size(); i < m; ++i)
      if (codes.buffer[i] < 0) codes.buffer[i] += 256;
    // The names travel as one extra image at the end of the list, so n images give n + 1 records.
    // run_unserialize passes the whole list to decode_names to get them back.
    list.insert(Ravo<float>());
    swap_records(list.back(), codes);
  }
  const Ravo<unsigned char> bytes = serialize(list, type, compressed != 0);
  Ravo<float> serialized(bytes);
  if (r.is_get) append_result(r, serialized, r.selection[0]);
  else {
    // The result takes over the slot of the first selected image, whose entry in r.names is not
    // changed here; the other selected images go first, together with their names.
    if (n > 1) erase_images(r, r.images, r.names, r.selection, 1, n - 1);
    Ravo<float> &first = r.images[r.selection[0]];
    first.assign();
    swap_records(first, serialized);
  }
  release_images(r, false);
}

void run_unserialize(Run &r) {
  status(r, "Unserialize image%s.", selection_text(r));
  const unsigned n = selection_size(r);
  int added = 0;  // images that earlier steps added ahead of the next selected one
  for (unsigned k = 0; k < n; ++k) {
    // The selection holds positions from before the loop. If images 0 and 2 are selected and image
    // 0 yields 3 images, added becomes 2 and the second round works on index 4. In the get form
    // results go to the end and added stays 0.
    const unsigned index = (unsigned)((int)r.selection[k] + added);
    Ravo<float> &img = r.images[index];
    check_image_buffer(r, img);
    RavoList<float> images = RavoList<float>::get_unserialize(img);
    // An image that yields nothing stays where it is, so produced below is at least 1 and added
    // cannot go negative.
    if (!images.count) continue;
    RavoList<char> names;
    // Without stored names the first image takes the source's name and the later ones take it
    // marked as a copy.
    if (!decode_names(images, names)) {
      for (unsigned i = 0; i < images.count; ++i) {
        Ravo<char> name(r.names[index], false);
        if (i) mark_as_copy(name);
        names.insert(Ravo<char>());
        swap_records(names.back(), name);
      }
    }
    // r.images and r.names run in parallel, so surplus names are cut and lacking ones filled in
    // before both lists are transferred.
    if (names.count > images.count) names.remove(images.count, names.count - 1);
    while (names.count < images.count) append_text(names, "[unnamed]");
    // Counted before transfer_to, so that the shift does not depend on what the transfer leaves in
    // images.
    const unsigned produced = images.count;
    if (r.is_get) {
      images.transfer_to(r.images);
      names.transfer_to(r.names);
    } else {
      r.images.remove(index);
      r.names.remove(index);
      images.transfer_to(r.images, index);
      names.transfer_to(r.names, index);
      added += (int)produced - 1;
    }
  }
  release_images(r, false);
}

void run_endian(Run &r) {
  const char *a = argument(r);
  const bool typed = is_type_word(a);
  const std::string type = typed ? a : "float";
  // A word that names no type is not consumed: float is assumed and the item is left for what
  // follows.
  if (typed) {
    status(r, "Invert data endianness of image%s, with assumed pixel type '%s'.", selection_text(r), type.c_str());
    consume_argument(r);
  } else status(r, "Invert data endianness of image%s.", selection_text(r));
  for_each_selected(r, [&](Ravo<float> &img, unsigned) { img.swap_endianness(type.c_str()); });
}

const Command commands[] = {
    {"-serialize", Match::name, run_serialize},
    {"-unserialize", Match::name, run_unserialize},
    {"-endian", Match::name, run_endian},
};

} // namespace

extern const CommandFamily family_serialization{"serialization", commands, std::size(commands)};

} // namespace pelkd
