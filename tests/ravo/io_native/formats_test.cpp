// The format table: each extension names one row, and the type words of first bytes lead to the
// rows of their formats.
#include "ravo/io_native/formats.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

// Rows are compared by address, so repeated lookups of one extension must return the same row
// object and not a copy.
TEST(FormatTable, EveryExtensionNamesOneRowAndTypeWordsReachTheirFormats) {
  using ravo::FormatId;
  // An extension listed by two rows would silently shadow the later one: every extension of a
  // row finds that row.
  std::set<const ravo::FormatRow<float> *> rows;
  for (const char *extension : {"asc", "txt", "h", "bmp", "jfif", "rgb", "rgba", "png", "pgm", "pbm", "pnk", "pfm", "exr",
                                "tiff", "nef", "gif", "dcm", "dicom", "nii", "rec", "mnc", "inr", "qrn", "ravo",
                                "ravoz", "pkz", "gz", "raw", "yuv", "off", "ogv", "MPEG"}) {
    const ravo::FormatRow<float> *const row = ravo::find_format<float>(extension);
    ASSERT_NE(row, nullptr) << extension;
    rows.insert(row);
  }
  // The list above holds 32 extensions and 31 distinct rows are expected, so exactly one pair
  // shares a row. A new format needs an extension in that list and a higher count here, or the
  // loop below does not visit its row.
  EXPECT_EQ(rows.size(), 31U);
  for (const ravo::FormatRow<float> *row : rows) {
    std::istringstream words(row->extensions);
    for (std::string w; words >> w;) {
      EXPECT_EQ(ravo::find_format<float>(w.c_str()), row) << w;
      // Rows for another pixel type are objects of another type, so they can be matched by id but
      // not by address.
      EXPECT_EQ(ravo::find_format<unsigned char>(w.c_str())->id, row->id) << w;
    }
  }
  EXPECT_EQ(ravo::find_format<float>("")->id, FormatId::ravo);
  EXPECT_EQ(ravo::find_format<float>("pelk"), nullptr);
  // A known word with something appended must not match by its prefix.
  EXPECT_EQ(ravo::find_format<float>("tif2"), nullptr);

  // The flags say which reader pointers a row must have. The "off" row is found by its type word
  // although it has neither reader, so callers have to test the pointer before calling through it.
  const struct {
    const char *word;
    FormatId id;
    bool reads_images, reads_lists;
  } types[] = {{"pnm", FormatId::pnm, true, false}, {"pfm", FormatId::pfm, true, false},
               {"bmp", FormatId::bmp, true, false}, {"inr", FormatId::inr, true, false},
               {"jpg", FormatId::jpeg, true, false}, {"qrn", FormatId::quernal, true, false},
               {"png", FormatId::png, true, false}, {"tif", FormatId::tiff, true, true},
               {"gif", FormatId::gif, true, true},  {"dcm", FormatId::dicom, true, false},
               {"off", FormatId::off, false, false}};
  for (const auto &t : types) {
    const ravo::FormatRow<float> *const row = ravo::find_format_of_type<float>(t.word);
    ASSERT_NE(row, nullptr) << t.word;
    EXPECT_EQ(row->id, t.id) << t.word;
    EXPECT_EQ(row->load_image != nullptr, t.reads_images) << t.word;
    EXPECT_EQ(row->load_list != nullptr, t.reads_lists) << t.word;
  }
  EXPECT_EQ(ravo::find_format_of_type<float>(nullptr), nullptr);
  // Extensions and type words are separate keys: "ravo" names a row as an extension but is no type
  // word.
  EXPECT_EQ(ravo::find_format_of_type<float>("ravo"), nullptr);
}
